/*
 * Draws a drop-down list's field, frame and button itself, while the list rows come through
 * reflected WM_DRAWITEM messages. The geometry is taken from COMBOBOXINFO once the control is
 * attached, and the button strip is loaded at the first frame paint. The field shows
 * m_selectedText, a cache that SelectItem, ShowPlaceholder and the drawing of the field item keep
 * up to date. Mouse, drop-down and close-up handlers track the hot and dropped flags, which select
 * the button image.
 */
#include "ui/lists/PlumeComboBox.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

FW_BEGIN_MESSAGE_MAP(PlumeComboBox, fw::ComboBox)
    FW_REFLECT_MEASUREITEM(OnMeasureItem)
    FW_REFLECT_DRAWITEM(OnDrawItem)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(WM_NCPAINT, OnNcPaint)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_REFLECT_COMMAND(CBN_DROPDOWN, OnDropDown)
    FW_REFLECT_COMMAND(CBN_CLOSEUP, OnCloseUp)
FW_END_MESSAGE_MAP()

namespace {

constexpr int kItemHeight = 18;
constexpr COLORREF kEditText = RGB(32, 32, 32);

}  // namespace

PlumeComboBox::PlumeComboBox()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_itemText = colors.GetColor(44);
    m_itemFill = colors.GetColor(45);
    m_selectedItemText = colors.GetColor(46);
    m_selectedItemFill = colors.GetColor(47);
    m_editFocusFill = colors.GetColor(48);
    m_editFill = colors.GetColor(49);
}

bool PlumeComboBox::CreateControl(PlumeRect* r, HWND parent, UINT buttonBitmapId, UINT id)
{
    // With x = 10 and width = 100 the width field becomes 110, the right edge. The caller's
    // structure stays changed even on failure, so passing it in twice would add the offsets again.
    r->width += r->x;
    r->height += r->y;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_HASSTRINGS | CBS_OWNERDRAWFIXED |
                        CBS_DROPDOWNLIST;
    // Keeps PreSubclassWindow from reading the geometry in the middle of the creation; it is read
    // below once the window is complete.
    m_creating = true;
    const bool created = Create(style, RECT{r->x, r->y, r->width, r->height}, parent, id);
    m_creating = false;
    m_bitmapId = buttonBitmapId;
    if (created)
        ReadComboInfo();
    return created;
}

void PlumeComboBox::PreSubclassWindow()
{
    if (!m_creating)
        ReadComboInfo();
}

void PlumeComboBox::AdjustDropButton(RECT& button)
{
    // Example: a system button of left 80, top 2, right 98, bottom 22 becomes left 81 and top 5,
    // then top 6 because 22 is above 21. With a bottom of 21 the top would stay 5.
    button.top += 3;
    button.left = button.right - 17;
    if (button.bottom > 21)
        button.top += 1;
}

void PlumeComboBox::ReadComboInfo()
{
    m_info = COMBOBOXINFO{};
    // GetComboBoxInfo fails unless the size is filled in; on failure the button rectangle is left
    // unadjusted.
    m_info.cbSize = sizeof(m_info);
    if (::GetComboBoxInfo(m_hwnd, &m_info))
        AdjustDropButton(m_info.rcButton);
}

int PlumeComboBox::SelectItem(int index)
{
    const int result = SetCurSel(index);
    m_selectedText = result == CB_ERR ? std::wstring() : GetLBText(index);
    return result;
}

void PlumeComboBox::ShowPlaceholder(const std::wstring& text)
{
    // The selection is cleared before the text is stored. A field drawn with no selection has item
    // number -1, which OnDrawItem skips, so the prompt is not overwritten.
    SetCurSel(-1);
    m_selectedText = text;
    Invalidate();
}

void PlumeComboBox::OnMeasureItem(MEASUREITEMSTRUCT& item)
{
    item.itemHeight = kItemHeight;
}

void PlumeComboBox::DrawText(HDC target, const std::wstring& text, RECT rect, COLORREF color) const
{
    fw::Dc dc(target);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(5));
    dc.SetTextColor(color);
    dc.SetBkMode(TRANSPARENT);
    rect.left += 1;
    dc.DrawText(text, rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void PlumeComboBox::OnDrawItem(DRAWITEMSTRUCT& item)
{
    const int index = static_cast<int>(item.itemID);
    // The field of a list without a selection arrives as item -1, for which there is no text to
    // fetch.
    if (index < 0 || index >= GetCount())
        return;
    const std::wstring text = GetLBText(index);
    COLORREF textColor = m_itemText;
    COLORREF fill = m_itemFill;
    // The field is tested before the selected state, which it can carry too. Storing the text here
    // is how a choice made by the user reaches the cache.
    if (item.itemState & ODS_COMBOBOXEDIT) {
        m_selectedText = text;
        textColor = kEditText;
        fill = ::GetFocus() == m_hwnd ? m_editFocusFill : m_editFill;
    } else if (item.itemState & ODS_SELECTED) {
        textColor = m_selectedItemText;
        fill = m_selectedItemFill;
    }
    fw::Dc dc(item.hDC);
    if (item.itemState & ODS_DISABLED)
        textColor = ::GetSysColor(COLOR_GRAYTEXT);
    else
        dc.FillSolidRect(item.rcItem, fill);
    DrawText(item.hDC, text, item.rcItem, textColor);
}

// The control is drawn by its frame painting and DrawItem only.
void PlumeComboBox::OnPaint()
{
    ::ValidateRect(m_hwnd, nullptr);
    OnNcPaint(1, 0);
}

LRESULT PlumeComboBox::OnNcPaint(WPARAM, LPARAM)
{
    if (!m_imageLoaded) {
        // Set before the load is tried, so a bitmap that cannot be loaded is not asked for at
        // every paint.
        m_imageLoaded = true;
        m_button.Attach(LoadSkinBitmap(m_bitmapId));
        if (!m_button.IsValid())
            m_bitmapId = 0;
        const SIZE size = m_button.GetSize();
        m_imageHeight = size.cy;
        // The strip holds three images side by side: 39 wide gives 13 each. In a button from 81 to
        // 98 the image then starts at 81 + (17 - 13) / 2 = 83.
        m_imageWidth = size.cx / 3;
        const RECT& b = m_info.rcButton;
        m_imageOrigin = POINT{b.left + (b.right - b.left - m_imageWidth) / 2, b.top};
    }
    fw::ClientDc dc(m_hwnd);
    fw::Pen outline;
    outline.Create(PS_SOLID, 1, RGB(48, 48, 80));
    const auto outlineInDc = dc.SelectObject(outline);
    const auto ltgrayBrushInDc = dc.SelectObject(::GetStockObject(LTGRAY_BRUSH));
    dc.RoundRect(GetClientRect(), 5, 5);
    fw::Pen itemPen;
    itemPen.Create(PS_SOLID, 1, RGB(240, 240, 240));
    const auto itemPenInDc = dc.SelectObject(itemPen);
    const auto nullBrushInDc = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    // One pixel larger on each side, so the outline lies around the field and the fill below does
    // not cover it.
    RECT item = m_info.rcItem;
    ::InflateRect(&item, 1, 1);
    dc.Rectangle(item);
    const bool focused = ::GetFocus() == m_hwnd;
    dc.FillSolidRect(m_info.rcItem, focused ? m_editFocusFill : m_editFill);
    DrawText(dc, m_selectedText, m_info.rcItem, kEditText);
    // Dropped takes precedence over mouse over.
    DrawButtonImage(m_dropped ? 2 : (m_hot ? 1 : 0));
    return 0;
}

void PlumeComboBox::DrawButtonImage(int image)
{
    if (!m_button.IsValid())
        return;
    fw::ClientDc dc(m_hwnd);
    fw::MemoryDc source(dc);
    const auto buttonInSource = source.SelectObject(m_button);
    // The image number picks the column: image 2 at a width of 13 is copied from x = 26.
    dc.BitBlt(m_imageOrigin.x, m_imageOrigin.y, m_imageWidth, m_imageHeight, source, image * m_imageWidth, 0);
}

void PlumeComboBox::OnMouseMove(UINT, POINT pt)
{
    const int x = pt.x - m_info.rcButton.left;
    const int y = pt.y - m_info.rcButton.top;
    // The hot area has the size of one image but is measured from the button rectangle's corner;
    // both are zero-sized until the first frame paint has loaded the strip.
    const bool inside = x >= 0 && x <= m_imageWidth && y >= 0 && y <= m_imageHeight;
    // The capture keeps mouse moves coming after the pointer leaves the window; without it the
    // button could stay hot. While the list is dropped the flag changes but image 2 stays on
    // screen.
    if (!m_hot && inside) {
        ::SetCapture(m_hwnd);
        m_hot = true;
        if (!m_dropped)
            DrawButtonImage(1);
    } else if (m_hot && !inside) {
        ::ReleaseCapture();
        m_hot = false;
        if (!m_dropped)
            DrawButtonImage(0);
    }
    Default();
}

void PlumeComboBox::OnDropDown()
{
    m_dropped = true;
    // Gives the mouse up for the time the list is open; m_hot stays set until OnCloseUp.
    if (m_hot)
        ::ReleaseCapture();
    DrawButtonImage(2);
}

void PlumeComboBox::OnCloseUp()
{
    m_dropped = false;
    // Cleared even if the pointer is still over the button; the next move inside sets it and takes
    // the capture again.
    m_hot = false;
    DrawButtonImage(0);
}
