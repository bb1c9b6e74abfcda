// Painting of CTreeListCtrl: only the rows of the page, off screen.
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/CTreeListDC.h"

#include <algorithm>
#include <cmath>

namespace {

// ExtTextOutW with ETO_OPAQUE and no text fills the rectangle without needing a brush. The
// background colour of the DC stays changed afterwards.
void Fill(HDC dc, const RECT& r, COLORREF c)
{
    ::SetBkColor(dc, c);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// LineTo leaves out the end point, which is why vertical grid lines run from bottom - 1 to top - 1
// to cover the full height.
void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
}

// Only even coordinates get a dot, so pieces drawn by neighbouring rows join in one pattern
// whatever the row height. From y 3 to 8 the dots fall on 4 and 6; the end is left out.
void Dots(HDC dc, int x0, int y0, int x1, int y1, COLORREF c)
{
    if (x0 == x1) {
        for (int y = std::min(y0, y1); y < std::max(y0, y1); ++y)
            if ((y & 1) == 0)
                ::SetPixelV(dc, x0, y, c);
    } else {
        for (int x = std::min(x0, x1); x < std::max(x0, x1); ++x)
            if ((x & 1) == 0)
                ::SetPixelV(dc, x, y0, c);
    }
}

// The ratio must lie between 0 and 1 for the result to fit a byte; 100 and 200 at 0.25 give 125.
BYTE Mix(BYTE a, BYTE b, double r) { return static_cast<BYTE>(std::lround((1.0 - r) * a + r * b)); }

} // namespace

// Stripes follow the row number in the list, not the place on the page, so they move with the rows
// when scrolled. An item's own colour is mixed into this base by m_mixRatio. A null item asks for
// the colour of an empty row.
COLORREF CTreeListCtrl::RowColour(CTreeListItem* item, int row) const
{
    const bool off = HasWindow() && !IsWindowEnabled();
    COLORREF c = m_colours[off ? 5 : 1];
    if (m_style & TLC_ALTROWCOLORS)
        c = (row % 2 == 0) ? m_colours[off ? 7 : 3] : m_colours[off ? 6 : 2];
    if (item != nullptr && item->hasOwnColour)
        c = RGB(Mix(GetRValue(c), GetRValue(item->colour), m_mixRatio),
                Mix(GetGValue(c), GetGValue(item->colour), m_mixRatio),
                Mix(GetBValue(c), GetBValue(item->colour), m_mixRatio));
    return c;
}

void CTreeListCtrl::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    // The header area is cut out of the clip before the list paints, so the list does not draw
    // over it.
    const RECT header = m_header.GetRectInParent();
    ::ExcludeClipRect(paint.Get(), header.left, header.top, header.right, header.bottom);
    CTreeListDC dc(paint.Get());
    Paint(dc.Get(), dc.ClipBox());
}

void CTreeListCtrl::Paint(HDC dc, const RECT& clip)
{
    const bool off = !IsWindowEnabled();
    const RECT client = GetClientRect();
    const int hpos = GetScrollPosition(SB_HORZ);
    Fill(dc, clip, m_colours[(m_style & TLC_BKGNDCOLOR) ? (off ? 4 : 0) : (off ? 5 : 1)]);
    if (m_style & TLC_BKGNDIMAGE) {
        const fw::Bitmap& tile = off ? m_tileDisabled : m_tile;
        const SIZE size = tile.GetSize();
        if (size.cx > 0 && size.cy > 0) {
            fw::MemoryDc memory(dc);
            const auto tileInMemory = memory.SelectObject(tile);
            // The tiles start left of the area so that the picture scrolls sideways with the
            // columns: hpos 130 and a tile 50 wide start at -30.
            for (int y = 0; y < client.bottom; y += size.cy)
                for (int x = -(hpos % size.cx); x < client.right; x += size.cx)
                    ::BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
        }
    }
    fw::Pen grid;
    // PaintRow and Line use the pen and font currently selected, so callers of PaintRow set these
    // up first.
    grid.Create(PS_SOLID, 1, m_colours[18]);
    const fw::SelectedObject gridInDc(dc, grid);
    const fw::SelectedObject fontInDc(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    const int first = GetScrollPosition(SB_VERT);
    // One more row covers the one cut off at the bottom: 100 pixels at height 18 give 5 whole
    // rows, plus 1.
    const int lastRow = first + (m_itemArea.bottom - m_itemArea.top) / m_itemHeight + 1;
    const int width = GetColumnsWidth();
    int y = m_itemArea.top;
    int row = first;
    CTreeListItem* item = GetVisibleItem(first);
    for (; item != nullptr && row <= lastRow; ++row, y += m_itemHeight) {
        const RECT rowRect{m_itemArea.left - hpos, y, m_itemArea.left - hpos + width, y + m_itemHeight};
        PaintRow(dc, item, row, rowRect);
        item = NextInDisplayOrder(item);
    }
    // The horizontal lines of PaintRow skip column 0, so the last item row is closed here when the
    // empty rows bring no grid of their own.
    if ((m_style & TLC_HGRID) && !(m_style & (TLC_HGRIDEMPTY | TLC_VGRIDEMPTY)) && row > first)
        Line(dc, m_itemArea.left - hpos, y - 1, m_itemArea.left - hpos + width, y - 1);
    // y and row run on from the items, so the stripes continue without a break.
    for (; y < m_itemArea.bottom; ++row, y += m_itemHeight) {
        const RECT rowRect{m_itemArea.left - hpos, y, m_itemArea.left - hpos + width, y + m_itemHeight};
        if (!(m_style & TLC_BKGNDIMAGE))
            Fill(dc, rowRect, RowColour(nullptr, row));
        int x = rowRect.left;
        for (int c : m_order) {
            const int w = m_columns[static_cast<size_t>(c)]->width;
            if (w == 0)
                continue;
            if ((m_style & TLC_HGRIDEMPTY) && (c != 0 || (m_style & TLC_FIRSTCOLUMNGRID)))
                Line(dc, x, rowRect.bottom - 1, x + w, rowRect.bottom - 1);
            if (m_style & TLC_VGRIDEMPTY)
                Line(dc, x + w - 1, rowRect.bottom - 1, x + w - 1, rowRect.top - 1);
            x += w;
        }
        if ((m_style & TLC_HGRIDEMPTY) && (m_style & TLC_HGRIDEXTEND))
            Line(dc, rowRect.right, rowRect.bottom - 1, client.right, rowRect.bottom - 1);
    }
}

// Layers go from back to front: row colour, selection, cells with their grid lines, then the focus
// frame. Filling later would cover what is already drawn.
void CTreeListCtrl::PaintRow(HDC dc, CTreeListItem* item, int row, const RECT& rowRect)
{
    const bool focused = (m_flags & kFlagFocused) != 0;
    const bool off = !IsWindowEnabled();
    if (!(m_style & TLC_BKGNDIMAGE) && !m_paintingPicture)
        Fill(dc, rowRect, RowColour(item, row));
    RECT highlight = rowRect;
    if (m_style & TLC_HGRID)
        highlight.bottom -= 1;
    if (m_style & TLC_VGRID)
        highlight.right -= 1;
    const bool firstSelected = item == GetSelectedItem();
    if (m_paintingPicture) {
        if (item->IsSelected())
            Fill(dc, rowRect, m_colours[focused ? 8 : 11]);
    } else if (item->IsSelected() && (m_style & TLC_FULLROWSELECT)) {
        // In a multiple selection the first selected item has colour 9 and the others 8; a single
        // selection uses 9. Without focus the fill needs TLC_SHOWSELALWAYS.
        if (focused)
            Fill(dc, highlight, m_colours[firstSelected || !(m_style & TLC_MULTISELECT) ? 9 : 8]);
        else if (m_style & TLC_SHOWSELALWAYS)
            Fill(dc, highlight, m_colours[11]);
    }
    int x = rowRect.left;
    for (int c : m_order) {
        const CTreeListColumnInfo& info = *m_columns[static_cast<size_t>(c)];
        if (info.width == 0)
            continue;
        const RECT cell{x, rowRect.top, x + info.width, rowRect.bottom};
        if (c == 0)
            PaintColumn0(dc, item, cell, firstSelected);
        else
            PaintTextCell(dc, item, c, cell, firstSelected);
        if (m_style & TLC_HGRID && c != 0)
            Line(dc, cell.left, cell.bottom - 1, cell.right, cell.bottom - 1);
        if (m_style & TLC_VGRID)
            Line(dc, cell.right - 1, cell.bottom - 1, cell.right - 1, cell.top - 1);
        x += info.width;
    }
    if (item == m_focusItem && focused) {
        ::SetBkColor(dc, m_colours[(m_style & (TLC_BKGNDIMAGE | TLC_BKGNDCOLOR)) ? (off ? 4 : 0) : (off ? 5 : 1)]);
        ::SetTextColor(dc, m_colours[16]);
        ::DrawFocusRect(dc, &highlight);
    }
    if (m_style & TLC_HGRIDEXTEND) {
        const RECT client = GetClientRect();
        Line(dc, rowRect.right, rowRect.bottom - 1, client.right, rowRect.bottom - 1);
    }
}

// x moves right past the indentation, boxes and picture by the same amounts as p in HitTest, and
// both must be changed together. Clipping keeps these parts inside a narrow column; it is undone
// before the text, which has its own rectangle.
void CTreeListCtrl::PaintColumn0(HDC dc, CTreeListItem* item, const RECT& cell, bool firstSelected)
{
    const int save = ::SaveDC(dc);
    ::IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
    const int T = cell.top;
    const int B = cell.bottom;
    const int cy = T + (B - T) / 2 - 1;
    const COLORREF lines = m_colours[19];
    // the rows a drag points at show their boxes and picture blended
    const UINT drawStyle = ILD_TRANSPARENT | (item == m_dropHighlight || item == m_hoverItem ? ILD_FOCUS : 0);
    int x = cell.left + 2;
    if (m_style & TLC_TREE) {
        // An ancestor with a following sibling has its vertical line running through this row. x
        // advances for each level even when no line is drawn, to keep the indentation.
        for (int l = 1; l < item->level; ++l, x += 16) {
            CTreeListItem* a = GetAncestorAtLevel(item, l);
            if (a->nextSibling != nullptr && (l != 1 || (m_style & TLC_ROOTLINES)) && (m_style & TLC_TREELINES))
                Dots(dc, x + 7, T, x + 7, B, lines);
        }
        if (m_style & (TLC_TREELINES | TLC_BUTTONS)) {
            const int cx = x + 7;
            if (m_style & TLC_TREELINES) {
                // Below the top level the line comes down from above, and its lower half is drawn
                // only when a sibling follows. Top items join up only with TLC_ROOTLINES and at
                // least one sibling.
                const bool top = item->level == 1;
                if (!top) {
                    Dots(dc, cx, T, cx, cy, lines);
                    Dots(dc, cx, cy, x + 16, cy, lines);
                    if (item->nextSibling != nullptr)
                        Dots(dc, cx, cy, cx, B, lines);
                } else if ((m_style & TLC_ROOTLINES) && (item->previousSibling || item->nextSibling)) {
                    Dots(dc, cx, cy, x + 16, cy, lines);
                    if (item->previousSibling != nullptr)
                        Dots(dc, cx, T, cx, cy, lines);
                    if (item->nextSibling != nullptr)
                        Dots(dc, cx, cy, cx, B, lines);
                } else {
                    Dots(dc, cx, cy, x + 16, cy, lines);
                }
            }
            if ((m_style & TLC_BUTTONS) && item->firstChild != nullptr) {
                // The box covers cx - 4 to cx + 4, nine pixels, as the right and bottom edges are
                // left out; HitTest accepts the same area. A collapsed item gets an upright bar
                // over the minus, which makes a plus.
                const RECT box{cx - 4, cy - 4, cx + 5, cy + 5};
                Fill(dc, box, IsWindowEnabled() ? RGB(255, 255, 255) : 0xD0D0D0);
                HBRUSH frame = ::CreateSolidBrush(lines);
                ::FrameRect(dc, &box, frame);
                ::DeleteObject(frame);
                Fill(dc, RECT{cx - 2, cy, cx + 3, cy + 1}, RGB(0, 0, 0));
                if (!item->IsExpanded())
                    Fill(dc, RECT{cx, cy - 2, cx + 1, cy + 3}, RGB(0, 0, 0));
            }
            x += 16;
        }
    }
    const int top = T + (B - T - 16) / 2;
    if ((m_style & TLC_CHECKBOX) && (item->state & TLIS_CHECKBOX)) {
        ::ImageList_Draw(m_checkImages.Get(), item->GetCheck(), dc, x, top, drawStyle);
        x += 16;
    }
    if ((m_style & TLC_LOCKBOX) && (item->state & TLIS_LOCKBOX)) {
        ::ImageList_Draw(m_lockImages.Get(), item->GetLock(), dc, x, top, drawStyle);
        x += 8;
    }
    if ((m_style & TLC_IMAGE) && (item->state & TLIS_OWNIMAGES)) {
        int image = item->images[0];
        if (m_style & TLC_TREE) {
            const bool open = item->IsExpanded() && item->firstChild != nullptr;
            // Entries 0 and 1 are for closed and open, 2 and 3 for the same when selected. The
            // latter go to the first selected item only, and outside a tree the open state is
            // ignored.
            image = firstSelected ? item->images[open ? 3 : 2] : item->images[open ? 1 : 0];
        } else if (firstSelected) {
            image = item->images[2];
        }
        if (m_itemImages != nullptr && m_itemImages->Get() != nullptr)
            ::ImageList_Draw(m_itemImages->Get(), image, dc, x, top, drawStyle);
        // The room is used even when no image list is set, so the text stays where HitTest expects
        // it.
        x += 16;
    }
    if (m_style & (TLC_LOCKBOX | TLC_IMAGE))
        x += 2;
    ::RestoreDC(dc, save);
    PaintTextCell(dc, item, 0, RECT{x, cell.top, cell.right, cell.bottom}, firstSelected);
    if (m_style & TLC_FIRSTCOLUMNGRID)
        Line(dc, cell.left, B - 1, cell.right - 1, B - 1);
}

// The order of the tests is the priority: drop target, then selection with focus, then selection
// without it. The background stops one pixel short to leave the bottom for the grid line.
void CTreeListCtrl::PaintTextCell(HDC dc, CTreeListItem* item, int column, const RECT& cell, bool firstSelected)
{
    const CTreeListColumnInfo& info = *m_columns[static_cast<size_t>(column)];
    const bool focused = (m_flags & kFlagFocused) != 0;
    const RECT back{cell.left, cell.top, cell.right, cell.bottom - 1};
    COLORREF text = m_colours[16];
    if (item == m_dropHighlight) {
        Fill(dc, back, m_colours[10]);
        text = m_colours[14];
    } else if (item->IsSelected() && focused) {
        if ((m_style & TLC_MULTISELECT) && !firstSelected) {
            Fill(dc, back, m_colours[8]);
            text = m_colours[12];
        } else if ((m_style & TLC_FOCUSCELL) && column == m_focusColumn) {
            Fill(dc, back, m_colours[10]);
            text = m_colours[14];
        } else {
            Fill(dc, back, m_colours[9]);
            text = m_colours[13];
        }
    } else if (item->IsSelected() && (m_style & TLC_SHOWSELALWAYS)) {
        text = m_colours[15];
        if (!(m_style & TLC_FULLROWSELECT))
            Fill(dc, back, m_colours[11]);
    }
    // An image column shows no text. The picture is centred, in a width of 40 at offset 12, and
    // left out below 16.
    if (info.imageCell != 0 && column != 0) {
        if (m_subItemImages != nullptr && m_subItemImages->Get() != nullptr && cell.right - cell.left >= 16)
            ::ImageList_Draw(m_subItemImages->Get(), item->GetSubItemImage(column), dc,
                             cell.left + (cell.right - cell.left - 16) / 2, cell.top + (cell.bottom - cell.top - 16) / 2,
                             ILD_TRANSPARENT);
        return;
    }
    LPCWSTR s = item->GetText(column);
    if (s == nullptr)
        return;
    RECT r{cell.left + 2, cell.top, cell.right - 3, cell.bottom};
    ::SetTextColor(dc, text);
    // DrawTextW takes a writable buffer, so it works on a copy of the item's text.
    std::wstring copy = s;
    ::DrawTextW(dc, copy.data(), static_cast<int>(copy.size()), &r, info.CellDrawFlags());
}

// Rows are shifted so that the point where the drag began lands in the centre of the square
// picture.
void CTreeListCtrl::PaintDragPicture(HDC dc, int size)
{
    const int centre = size / 2;
    const int first = GetScrollPosition(SB_VERT);
    const int headerHeight = m_header.GetHeight();
    const int left = -GetScrollPosition(SB_HORZ) - m_dragStart.x + centre;
    const int width = GetColumnsWidth();
    auto top = [&](int row) { return headerHeight + (row - first) * m_itemHeight - m_dragStart.y + centre; };
    int row = first;
    // The first row is the topmost one starting at or below 0. It may lie above the page, so the
    // search goes up, then down. With header 20, row height 18, first 0, start y 150 and centre
    // 50, top(0) is -80 and row 5 at 10 is chosen.
    while (row > 0 && top(row - 1) >= 0)
        --row;
    while (top(row) < 0)
        ++row;
    fw::Pen grid;
    grid.Create(PS_SOLID, 1, m_colours[18]);
    const fw::SelectedObject gridInDc(dc, grid);
    const fw::SelectedObject fontInDc(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    // PaintRow reads this flag; left set, it would paint the normal list without row colours.
    m_paintingPicture = true;
    CTreeListItem* item = GetVisibleItem(row);
    for (int n = 0; n < size / m_itemHeight + 2 && item != nullptr; ++n, ++row) {
        const RECT rowRect{left, top(row), left + width, top(row) + m_itemHeight};
        PaintRow(dc, item, row, rowRect);
        item = NextInDisplayOrder(item);
    }
    m_paintingPicture = false;
}

void CTreeListCtrl::PaintDragRow(HDC dc, const RECT& client)
{
    // The background is filled before the item is tested, so an empty selection leaves a plain
    // surface.
    Fill(dc, client, m_colours[0]);
    CTreeListItem* item = GetSelectedItem();
    if (item == nullptr)
        return;
    fw::Pen grid;
    grid.Create(PS_SOLID, 1, m_colours[18]);
    const fw::SelectedObject gridInDc(dc, grid);
    const fw::SelectedObject fontInDc(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    m_paintingPicture = true;
    PaintRow(dc, item, GetItemRow(item), RECT{client.left, client.top, client.left + GetColumnsWidth(), client.bottom});
    m_paintingPicture = false;
}
