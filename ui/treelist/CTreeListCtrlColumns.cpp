// Columns and the style word of CTreeListCtrl.
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Exceptions.h"
#include "ui/scrollbars/PlumeScrollWnd.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>

// Keeps the column records in m_columns, indexed in the order they were inserted, and the
// left-to-right display order in m_order, which may leave columns out. Functions given an index
// from outside go through Column, which throws when it is out of range, while sums of widths walk
// m_order. Fitting measures texts with the control's font and hands the result to the record's
// width limits. Changes to columns or style end in Changed, with true where widths or positions
// may move. The style word is made consistent before it is stored, and the header gets its bits
// from the stored word.
CTreeListColumnInfo& CTreeListCtrl::Column(int column) const
{
    if (column < 0 || column >= GetColumnCount())
        throw fw::InvalidArgumentException("tree-list column index out of range");
    return *m_columns[static_cast<size_t>(column)];
}

BOOL CTreeListCtrl::InsertColumn(LPCWSTR heading, UINT format, int width, int image, int minWidth, int maxWidth,
                                 int imageCell)
{
    auto info = std::make_unique<CTreeListColumnInfo>();
    info->heading = heading != nullptr ? heading : L"";
    info->format = format;
    info->width = width;
    info->image = image;
    info->minWidth = minWidth;
    info->maxWidth = maxWidth;
    info->imageCell = imageCell;
    m_columns.push_back(std::move(info));
    const int index = GetColumnCount() - 1;
    // A column with this bit has an index and a record but no place in m_order, so GetColumnsWidth
    // does not count it. The default format 0x104144 lacks the bit, so such a column is shown.
    if (!(format & 0x10000000))
        m_order.push_back(index);
    // Marking needs bit 0x200000 together with at least one of the two bits in 0x3000000; either
    // part alone is not enough.
    if ((format & 0x200000) && (format & 0x3000000))
        m_marked.push_back(index);
    Changed(true);
    return TRUE;
}

BOOL CTreeListCtrl::SetColumnText(int column, LPCWSTR heading)
{
    Column(column).SetText(heading);
    Changed(false);
    return TRUE;
}

LPCWSTR CTreeListCtrl::GetColumnText(int column) const { return Column(column).heading.c_str(); }

int CTreeListCtrl::GetColumnsWidth() const
{
    int sum = 0;
    for (int c : m_order)
        sum += m_columns[static_cast<size_t>(c)]->width;
    return sum;
}

// Follows the order lines or button, check box, padlock, picture. Top-level items have level 1 and
// get no indent. A level 2 item with tree lines and a check box starts its text at 2 + 16 + 16 +
// 16 = 50. A box or picture takes room only when both the control's style and the item's state ask
// for it.
int CTreeListCtrl::Column0TextOffset(CTreeListItem* item) const
{
    int x = 2;
    if (m_style & TLC_TREE) {
        x += 16 * (item->level - 1);
        if (m_style & (TLC_TREELINES | TLC_BUTTONS))
            x += 16;
    }
    if ((m_style & TLC_CHECKBOX) && (item->state & TLIS_CHECKBOX))
        x += 16;
    if ((m_style & TLC_LOCKBOX) && (item->state & TLIS_LOCKBOX))
        x += 8;
    if ((m_style & TLC_IMAGE) && (item->state & TLIS_OWNIMAGES))
        x += 16;
    // This gap depends on the style alone, so items without a padlock or picture get it too.
    if (m_style & (TLC_LOCKBOX | TLC_IMAGE))
        x += 2;
    return x;
}

int CTreeListCtrl::ContentWidth(CTreeListItem* item, int column, HDC dc) const
{
    LPCWSTR text = item->GetText(column);
    SIZE extent{};
    if (text != nullptr)
        ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
    int w = extent.cx + 8;
    // The offset already includes its starting 2 pixels, which the margin of 8 covers. With an
    // offset of 50 and a text 40 wide, the result is 40 + 8 + 48 = 96.
    if (column == 0)
        w += Column0TextOffset(item) - 2;   // indent, lines, box, padlock, picture
    return w;
}

int CTreeListCtrl::SetColumnWidth(int column, int width, int minWidth, int maxWidth)
{
    CTreeListColumnInfo& info = Column(column);
    // Widths -1 to -4 ask for a fit to the content, with minWidth as the floor; -2 and -4 also
    // measure the heading. Other values go to SetWidthLimits as given.
    if (width <= -1 && width >= -4) {
        fw::InfoContext ic;
        // Without the font selected, the context would measure with its default font and the fit
        // would be wrong.
        const fw::SelectedObject fontInDc(ic.Get(), m_font.Get());
        int widest = minWidth;
        for (CTreeListItem* item = GetVisibleItem(0); item != nullptr; item = NextInDisplayOrder(item))
            widest = std::max(widest, ContentWidth(item, column, ic.Get()));
        if (width == -2 || width == -4) {
            SIZE extent{};
            ::GetTextExtentPoint32W(ic.Get(), info.heading.c_str(), static_cast<int>(info.heading.size()), &extent);
            widest = std::max(widest, static_cast<int>(extent.cx) + 10);
        }
        width = widest;
    }
    info.SetWidthLimits(width, minWidth, maxWidth);
    Changed(true);
    return 0;
}

int CTreeListCtrl::FitLastColumn(BOOL allowForScrollBar)
{
    if (m_columns.empty() || !HasWindow())
        return 0;
    // Taken before the skinned bars are attached; the check for allowForScrollBar measures again
    // afterwards.
    const RECT before = ItemRectFromWindow(m_skinBarWidth);
    if (m_skinBarWidth == 0) {
        if (PlumeScrollWnd* frame = AttachSkinScrollBars(m_hwnd))
            m_skinBarWidth = frame->GetBarThickness();
    }
    const int last = GetColumnCount() - 1;
    // Gives the last column what the others leave over. With widths 100, 80 and 50 in an area of
    // 300, it becomes 50 + 300 - 230 = 120.
    int width = m_columns.back()->width + (before.right - before.left) - GetColumnsWidth();
    if (allowForScrollBar) {
        const RECT again = ItemRectFromWindow(m_skinBarWidth);
        const RECT client = GetClientRect();
        // The bar's width is taken off only while the item area still spans the whole client
        // width, so it is not subtracted twice.
        if (again.right - again.left >= client.right - client.left)
            width -= m_skinBarWidth;
    }
    // The lower bound of 0 also keeps a small negative result such as -2 from being read by
    // SetColumnWidth as a request to fit the content.
    SetColumnWidth(last, std::max(width, 0), 0, 0);
    return 0;
}

void CTreeListCtrl::SetHeaderColors(COLORREF first, COLORREF second) { m_header.SetColors(first, second); }

// The style rules. Each bit that only means something together with another
// is dropped without it:
//  - lines, root lines and buttons belong to tree mode (TLC_TREE);
//  - root lines need tree lines;
//  - the empty-row grid needs the grid of its direction (TLC_HGRIDEMPTY needs
//    TLC_HGRID, TLC_VGRIDEMPTY needs TLC_VGRID), and with both grids set the
//    empty rows get both lines or none;
//  - the first-column grid and the extended grid need a horizontal grid;
//  - header click, header drag and the header flag 0x400000 need the header;
//  - dropping on itself or on empty space needs TLC_DROPTARGET.
UINT CTreeListCtrl::NormalizeStyle(UINT s)
{
    // Order matters: this may clear TLC_TREELINES, and the next test must see that to drop
    // TLC_ROOTLINES as well.
    if (!(s & TLC_TREE))
        s &= ~(TLC_TREELINES | TLC_ROOTLINES | TLC_BUTTONS);
    if (!(s & TLC_TREELINES))
        s &= ~TLC_ROOTLINES;
    if (!(s & TLC_HGRID))
        s &= ~TLC_HGRIDEMPTY;
    if (!(s & TLC_VGRID))
        s &= ~TLC_VGRIDEMPTY;
    if ((s & TLC_HGRID) && (s & TLC_VGRID) && (s & (TLC_HGRIDEMPTY | TLC_VGRIDEMPTY)) != (TLC_HGRIDEMPTY | TLC_VGRIDEMPTY))
        s &= ~(TLC_HGRIDEMPTY | TLC_VGRIDEMPTY);
    if (!(s & (TLC_HGRID | TLC_HGRIDEMPTY)))
        s &= ~(TLC_FIRSTCOLUMNGRID | TLC_HGRIDEXTEND);
    if (!(s & TLC_HEADER))
        s &= ~(TLC_HEADERCLICK | TLC_HEADERDRAG | TLC_HEADERFLAG8);
    if (!(s & TLC_DROPTARGET))
        s &= ~(TLC_DROPSELF | TLC_DROPEMPTY);
    return s;
}

// Packs the control's header bits into the low four bits; a header that can be dragged but not
// clicked gives 0x1 | 0x4 = 0x5.
UINT CTreeListCtrl::HeaderStyleOf(UINT style)
{
    UINT header = 0;
    if (style & TLC_HEADER)
        header |= 0x1;
    if (style & TLC_HEADERCLICK)
        header |= 0x2;
    if (style & TLC_HEADERDRAG)
        header |= 0x4;
    if (style & TLC_HEADERFLAG8)
        header |= 0x8;
    return header;
}

UINT CTreeListCtrl::SetStyle(UINT style)
{
    const UINT old = m_style;
    m_style = NormalizeStyle(style);
    m_header.SetStyle(HeaderStyleOf(m_style));
    Changed(true);
    return old;
}
