/*
 * Paints the list header by hand in three steps: WM_ERASEBKGND lays a flat background, WM_PAINT
 * draws the items with their text, and WM_NCPAINT draws the strip after the last item. Items and
 * strip share one helper for pen and brush. The colours are copied in the constructor, so an
 * existing header keeps them.
 */
#include "ui/lists/PlumeListBoxHeader.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

namespace {

// Items and the strip after them are drawn as rectangles in these colours:
// the pen and brush, selected until this goes away (selections first).
struct BorderAndFill {
    fw::Pen pen;
    fw::Brush brush;
    // Declared after the pen and brush because members are destroyed in reverse order, and GDI
    // does not delete a pen or brush still selected into a DC.
    fw::SelectedObject penInDc;
    fw::SelectedObject brushInDc;
};

void SelectBorderAndFill(fw::Dc& dc, BorderAndFill& look, COLORREF border, COLORREF fill)
{
    look.pen.Create(PS_SOLID, 1, border);
    look.brush.CreateSolid(fill);
    look.penInDc = dc.SelectObject(look.pen);
    look.brushInDc = dc.SelectObject(look.brush);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(PlumeListBoxHeader, fw::Header)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(WM_NCPAINT, OnNcPaint)
FW_END_MESSAGE_MAP()

PlumeListBoxHeader::PlumeListBoxHeader()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_border = colors.GetColor(13);
    m_text = colors.GetColor(11);
    m_fill = colors.GetColor(12);
    m_background = colors.GetColor(4);
}

bool PlumeListBoxHeader::OnEraseBkgnd(HDC target)
{
    fw::Dc dc(target);
    dc.FillSolidRect(GetClientRect(), m_background);
    return true;
}

void PlumeListBoxHeader::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    BorderAndFill look;
    SelectBorderAndFill(dc, look, m_border, m_fill);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(0));
    dc.SetTextColor(m_text);
    dc.SetBkMode(TRANSPARENT);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        // One element more than cchTextMax and zeroed, so the text stays terminated at full length
        // and is empty if nothing is read.
        wchar_t text[257] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        GetItem(i, item);
        RECT r{};
        GetItemRect(i, r);
        // Rectangle leaves out the right and bottom edge of its bounds. An item from 0 to 100 is
        // drawn to 101, so its right border falls on column 100, where the next item's left border
        // goes.
        dc.Rectangle(RECT{r.left, r.top, r.right + 1, r.bottom});
        RECT textRect{r.left + 4, r.top, r.right - 2, r.bottom};
        dc.DrawText(text, textRect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
}

// The strip right of the last item; an empty header is one strip.
LRESULT PlumeListBoxHeader::OnNcPaint(WPARAM, LPARAM)
{
    fw::ClientDc dc(m_hwnd);
    const RECT client = GetClientRect();
    int left = client.left;
    if (const int count = GetItemCount(); count > 0) {
        RECT last{};
        GetItemRect(count - 1, last);
        left = last.right;
    }
    BorderAndFill look;
    SelectBorderAndFill(dc, look, m_border, m_fill);
    dc.Rectangle(RECT{left, client.top, client.right, client.bottom});
    return 0;
}
