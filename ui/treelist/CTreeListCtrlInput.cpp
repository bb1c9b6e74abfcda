// Hit testing, mouse, focus and keyboard of CTreeListCtrl.
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>

// The y coordinate picks a row of the page, then the columns are walked in display order until one
// spans x. Flags and column come back as 0 when nothing is hit, but cell is written only with an
// item, so a caller must initialise it. Part positions must match those in PaintColumn0, or clicks
// miss what is drawn.
CTreeListItem* CTreeListCtrl::HitTest(int x, int y, UINT* hitFlags, int* column, RECT* cell)
{
    UINT flags = 0;
    int col = 0;
    CTreeListItem* found = nullptr;
    RECT foundCell{};
    if (HasWindow() && y >= m_itemArea.top && y < m_itemArea.bottom) {
        const int first = GetScrollPosition(SB_VERT);
        // Rows count from the scroll position. With the area top at 20, a row height of 18 and
        // first 5, y 60 gives 5 + 40 / 18 = 7.
        const int row = first + (y - m_itemArea.top) / m_itemHeight;
        const int lastRow = first + (m_itemArea.bottom - m_itemArea.top) / m_itemHeight + 1;
        CTreeListItem* item = row <= lastRow ? GetVisibleItem(row) : nullptr;
        if (item != nullptr) {
            const int top = m_itemArea.top + (row - first) * m_itemHeight;
            int left = m_itemArea.left - GetScrollPosition(SB_HORZ);
            for (int c : m_order) {
                const int w = m_columns[static_cast<size_t>(c)]->width;
                if (w == 0)
                    continue;
                if (x >= left && x < left + w) {
                    col = c;
                    found = item;
                    const RECT r{left, top, left + w, top + m_itemHeight};
                    if (c != 0) {
                        flags = TLHT_ONTEXT;
                        foundCell = r;
                        break;
                    }
                    const int cy = top + m_itemHeight / 2 - 1;
                    int p = left + 2;
                    // At left 0 an item of level 3 gives p = 2 + 32 = 34 and a button centre of
                    // 41, so x 37 to 45 hits the button and the next part starts at 50.
                    if (m_style & TLC_TREE) {
                        p += 16 * (item->level - 1);
                        if (m_style & (TLC_TREELINES | TLC_BUTTONS)) {
                            const int cx = p + 7;
                            // A childless item still answers as having a button until
                            // TLIS_EXPANDEDONCE is set, so a first expansion can be asked for.
                            if ((item->firstChild != nullptr || !item->GetState(TLIS_EXPANDEDONCE)) && x >= cx - 4 &&
                                x <= cx + 4 && y >= cy - 4 && y <= cy + 4)
                                flags |= TLHT_ONBUTTON;
                            p += 16;
                        }
                    }
                    // A box takes up width only when both the control style and the item state ask
                    // for it; testing just one would shift the parts to its right.
                    if ((m_style & TLC_CHECKBOX) && (item->state & TLIS_CHECKBOX)) {
                        if (x >= p && x < p + 16)
                            flags |= TLHT_ONCHECKBOX;
                        p += 16;
                    }
                    if ((m_style & TLC_LOCKBOX) && (item->state & TLIS_LOCKBOX)) {
                        if (x >= p && x < p + 8)
                            flags |= TLHT_ONLOCKBOX;
                        p += 8;
                    }
                    if ((m_style & TLC_IMAGE) && (item->state & TLIS_OWNIMAGES)) {
                        if (x >= p && x < p + 16)
                            flags |= TLHT_ONIMAGE;
                        p += 16;
                    }
                    if (m_style & (TLC_LOCKBOX | TLC_IMAGE))
                        p += 2;
                    // The text needs at least one pixel left in the column. Its cell starts at p,
                    // so a tip is placed over the text and not over the boxes.
                    if (r.right - p >= 1 && x >= p) {
                        flags |= TLHT_ONTEXT;
                        foundCell = RECT{p, r.top, r.right, r.bottom};
                    }
                    if (flags == 0)
                        flags = TLHT_ONITEM;
                    break;
                }
                left += w;
            }
        }
    }
    if (hitFlags != nullptr)
        *hitFlags = flags;
    if (column != nullptr)
        *column = col;
    if (cell != nullptr && found != nullptr)
        *cell = foundCell;
    return found;
}

HCURSOR CTreeListCtrl::CursorForPart(UINT flags) const
{
    if (flags & TLHT_ONBUTTON)
        return m_cursors[0];
    if (flags & TLHT_ONCHECKBOX)
        return m_cursors[1];
    if (flags & TLHT_ONLOCKBOX)
        return m_cursors[2];
    return nullptr;
}

bool CTreeListCtrl::OnSetCursor(HWND, UINT hitTest, UINT)
{
    if (hitTest != HTCLIENT)
        return Default() != 0;
    POINT p{};
    ::GetCursorPos(&p);
    p = ScreenToClient(p);
    UINT flags = 0;
    HitTest(p.x, p.y, &flags, nullptr, nullptr);
    HCURSOR c = CursorForPart(flags);
    ::SetCursor(c != nullptr ? c : ::LoadCursorW(nullptr, IDC_ARROW));
    return true;
}

void CTreeListCtrl::OnLButtonDown(UINT flags, POINT point)
{
    SetFocus();
    UINT hit = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point.x, point.y, &hit, &column, nullptr);
    // While an editor is open, a click on text of the same item moves the editor to the clicked
    // column and leaves the selection alone. Text of another item settles the open edit first,
    // then counts as a normal click.
    if (m_editItem != nullptr && item != nullptr && (hit & TLHT_ONTEXT)) {
        if (item == m_editItem) {
            EditItem(item, column);
            return;
        }
        CommitOrReopen();
    }
    if (item != nullptr) {
        if ((m_style & TLC_TREE) && (hit & TLHT_ONBUTTON)) {
            // Expand takes no column, so m_focusColumn holds the clicked one during the call and
            // is put back afterwards; toggling a branch does not move the focus column.
            const int saved = m_focusColumn;
            m_focusColumn = column;
            Expand(item, item->IsExpanded() ? TLE_COLLAPSE : TLE_EXPAND);
            m_focusColumn = saved;
            ::SetCursor(m_cursors[0]);
        } else if (hit & TLHT_ONCHECKBOX) {
            HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            SetCheck(item, item->GetCheck() != 1);
            ::SetCursor(m_cursors[1] != nullptr ? m_cursors[1] : old);
        } else if (hit & TLHT_ONLOCKBOX) {
            SetLock(item, item->GetLock() != 1);
            ::SetCursor(m_cursors[2]);
        } else if (item->IsSelected() && !((flags & MK_CONTROL) && (m_style & TLC_MULTISELECT))) {
            // A click on an item already selected keeps the other selected items, so several can
            // be dragged together. Ctrl in a multiple selection goes to SelectItem instead.
            RemoveFromSelection(item);
            AddToSelection(item);
            m_focusItem = item;
            m_focusColumn = column;
            EnsureVisible(item, column);
        } else {
            SelectItem(item, column, (flags & MK_CONTROL) == 0);
        }
    } else {
        SelectItem(nullptr, 0, TRUE);
    }
    RecalcLayout();
    Invalidate();
    // Selection is tested again because the click may have changed it. Presses on the button or
    // the boxes are left out, so operating them does not begin a drag.
    if (item != nullptr && item->IsSelected() && !(hit & (TLHT_ONBUTTON | TLHT_ONCHECKBOX | TLHT_ONLOCKBOX)))
        ArmDrag(point);
}

void CTreeListCtrl::OnLButtonDblClk(UINT, POINT point)
{
    UINT hit = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point.x, point.y, &hit, &column, nullptr);
    if (HCURSOR c = CursorForPart(hit))
        ::SetCursor(c);
    // Text and picture toggle an item that has children or has not been expanded yet. Double
    // clicks on the button and boxes are turned into presses by PreTranslateMessage.
    if (item != nullptr && (m_style & TLC_TREE) && (hit & (TLHT_ONIMAGE | TLHT_ONTEXT)) &&
        (item->firstChild != nullptr || !item->GetState(TLIS_EXPANDEDONCE))) {
        const int saved = m_focusColumn;
        m_focusColumn = column;
        Expand(item, TLE_TOGGLE);
        m_focusColumn = saved;
    }
    RecalcLayout();
    Invalidate();
}

void CTreeListCtrl::OnRButtonDown(UINT flags, POINT point)
{
    SetFocus();
    UINT hit = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point.x, point.y, &hit, &column, nullptr);
    if (item != nullptr) {
        if (!(hit & TLHT_ONBUTTON))
            SelectItem(item, column, (flags & MK_CONTROL) == 0);
    } else {
        CancelEdit();
        SelectItem(nullptr, 0, TRUE);
    }
    RecalcLayout();
    Invalidate();
}

// The casts to short keep the sign: a point left of or above the client area, as can arrive while
// the mouse is captured, has negative coordinates. A low word of 0xFFFB must become -5, not 65531.
static POINT PointOf(LPARAM lParam)
{
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LRESULT CTreeListCtrl::OnLButtonDownRaw(WPARAM wParam, LPARAM lParam)
{
    OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
    return 0;
}

LRESULT CTreeListCtrl::OnLButtonDblClkRaw(WPARAM wParam, LPARAM lParam)
{
    OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
    return 0;
}

LRESULT CTreeListCtrl::OnRButtonDownRaw(WPARAM wParam, LPARAM lParam)
{
    OnRButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
    return 0;
}

void CTreeListCtrl::OnLButtonUp(UINT, POINT point)
{
    if (m_flags & kFlagDragging) {
        EndDrag(point, true);
        return;
    }
    UINT hit = 0;
    HitTest(point.x, point.y, &hit, nullptr, nullptr);
    if (HCURSOR c = CursorForPart(hit))
        ::SetCursor(c);
}

void CTreeListCtrl::OnMouseMove(UINT flags, POINT point)
{
    if (m_flags & kFlagDragging) {
        DragMove(point);
        return;
    }
    UINT hit = 0;
    int column = 0;
    RECT cell{};
    CTreeListItem* item = HitTest(point.x, point.y, &hit, &column, &cell);
    const bool buttons = (flags & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    if (item != nullptr && (m_flags & kFlagFocused) && !buttons && (hit & TLHT_ONTEXT) && item->GetText(column))
        m_tip.ShowTip(cell, item->GetText(column), Column(column).CellDrawFlags());
    else
        m_tip.HideTip();
    if (HCURSOR c = CursorForPart(hit))
        ::SetCursor(c);
}

static bool IsSelfOrChild(HWND self, HWND other)
{
    return other != nullptr && (other == self || ::IsChild(self, other));
}

void CTreeListCtrl::OnSetFocus(HWND other)
{
    m_tip.HideTip();
    // Focus coming back from the control itself or a child window leaves kFlagFocused as it was;
    // it is set only when focus arrives from elsewhere.
    if (!IsSelfOrChild(m_hwnd, other))
        m_flags |= kFlagFocused;
    Invalidate();
}

void CTreeListCtrl::OnKillFocus(HWND other)
{
    OnFocusLeft(other);
    Invalidate();
}

LRESULT CTreeListCtrl::OnCancelMode(WPARAM, LPARAM)
{
    // The drag is closed with false, so it ends without a drop. Capture is released only if still
    // held here, so that another window's capture is not disturbed.
    if (m_flags & kFlagDragging) {
        POINT p{};
        ::GetCursorPos(&p);
        EndDrag(ScreenToClient(p), false);
    }
    if (::GetCapture() == m_hwnd)
        ::ReleaseCapture();
    return Default();
}

// Input that could change the list or start a command during a drag. Mouse moves and the left
// button release are not listed, since they drive and finish it.
static bool IsDragSwallowed(UINT message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_RBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

// The order decides who gets the input: a drag swallows first, then an open editor, then the
// list's own keys. Keys for child windows fail the handle test and go to the base class.
bool CTreeListCtrl::PreTranslateMessage(MSG& msg)
{
    if ((m_flags & kFlagDragging) && IsDragSwallowed(msg.message))
        return true;
    if (m_editItem != nullptr && PreTranslateEditInput(msg))
        return true;
    if (msg.hwnd == m_hwnd && msg.message == WM_KEYDOWN)
        return HandleKey(static_cast<UINT>(msg.wParam));
    if (msg.hwnd == m_hwnd && (msg.message == WM_LBUTTONDBLCLK)) {
        UINT hit = 0;
        const POINT p = PointOf(msg.lParam);
        HitTest(p.x, p.y, &hit, nullptr, nullptr);
        // Two quick clicks on a box would otherwise arrive as one press and one double click; as
        // two presses they toggle it twice.
        if (hit & (TLHT_ONBUTTON | TLHT_ONCHECKBOX | TLHT_ONLOCKBOX))
            msg.message = WM_LBUTTONDOWN;
    }
    return fw::Window::PreTranslateMessage(msg);
}

// True means the key is used up, false lets the message go on to normal dispatch.
bool CTreeListCtrl::HandleKey(UINT key)
{
    if (m_order.empty())
        return true;
    const bool tree = (m_style & TLC_TREE) != 0;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    CTreeListItem* f = m_focusItem;
    int c = m_focusColumn;
    auto inOrder = [&](int col) { return std::find(m_order.begin(), m_order.end(), col) != m_order.end(); };
    auto select = [&](CTreeListItem* item) {
        if (item != nullptr)
            SelectItem(item, c, TRUE);
    };
    const int rows = GetVisibleCount();
    // rows of a page: those that fit whole, at least one
    const int page = PageRows();
    switch (key) {
    case VK_SPACE:
        if (!tree)
            return false;
        if (f != nullptr)
            Expand(f, TLE_TOGGLE);
        return true;
    case VK_ADD:
    case VK_SUBTRACT:
        if (!tree)
            return false;
        if (f != nullptr)
            Expand(f, key == VK_ADD ? TLE_EXPAND : TLE_COLLAPSE);
        return true;
    case VK_LEFT:
    case VK_RIGHT: {
        if (shift && tree) {
            if (f != nullptr)
                Expand(f, key == VK_LEFT ? TLE_COLLAPSE : TLE_EXPAND);
            return true;
        }
        // Left and right follow the display order, not the column number. With m_order 0, 2, 1 and
        // column 2, right gives 1 and left gives 0. At either end the column stays, and one
        // missing from the order restarts at the front.
        auto it = std::find(m_order.begin(), m_order.end(), c);
        if (key == VK_LEFT)
            c = (it == m_order.end() || it == m_order.begin()) ? m_order.front() : *(it - 1);
        else
            c = it == m_order.end() ? m_order.front() : (it + 1 == m_order.end() ? *it : *(it + 1));
        select(f != nullptr ? f : GetVisibleItem(0));
        return true;
    }
    default:
        break;
    }
    if (!inOrder(c))
        c = 0;
    switch (key) {
    case VK_HOME:
        select(GetVisibleItem(0));
        return true;
    case VK_END:
        select(GetVisibleItem(rows - 1));
        return true;
    case VK_UP:
        select(f != nullptr ? PreviousInDisplayOrder(f) : GetVisibleItem(0));
        return true;
    case VK_DOWN:
        select(f != nullptr ? NextInDisplayOrder(f) : GetVisibleItem(0));
        return true;
    // A focus above the page is scrolled into view and kept. Otherwise the top row is selected,
    // and only when the focus is already there does the list move a page: with first 20 and page
    // 10, row 25 goes to 20, then to 10.
    case VK_PRIOR: {
        const int first = GetScrollPosition(SB_VERT);
        const int fRow = f != nullptr ? GetItemRow(f) : -1;
        if (f != nullptr && fRow < first) {
            EnsureVisible(f, c);
            select(f);
            return true;
        }
        CTreeListItem* item = GetVisibleItem(first);
        if (item == f && f != nullptr) {
            const int target = std::max(0, first - page);
            ScrollTo(SB_VERT, target);
            item = GetVisibleItem(target);
        }
        select(item);
        return true;
    }
    // Page down mirrors this at the last whole row. With 25 rows, a page of 10 and first 0, the
    // focus goes from 3 to 9, then 19, then 24, where rows - 1 stops it.
    case VK_NEXT: {
        const int first = GetScrollPosition(SB_VERT);
        const int lastShown = std::min(first + page - 1, rows - 1);
        CTreeListItem* item = GetVisibleItem(lastShown);
        const int fRow = f != nullptr ? GetItemRow(f) : -1;
        if (f != nullptr && fRow > lastShown) {
            EnsureVisible(f, c);
            item = f;
        } else if (item == f && f != nullptr) {
            const int target = std::min(lastShown + page, rows - 1);
            ScrollTo(SB_VERT, std::max(0, target - (page - 1)));
            item = GetVisibleItem(target);
        }
        select(item);
        return true;
    }
    default:
        return false;
    }
}
