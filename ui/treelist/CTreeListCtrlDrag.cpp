// Item drag and drop of CTreeListCtrl: the source runs the drag and asks the
// control under the pointer; the target asks its parent. Nothing moves here:
// the parents act on TLN_DROPPED.
#include "platform/framework/windows/RuntimeClass.h"
#include "resources/skin/SkinIds.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A drag runs through ArmDrag, repeated DragMove and one EndDrag on the source, which calls
// DragEnter, DragOver, DragLeave and Drop on the target; both can be the same control. The
// source's m_dropTarget is set only once that control has accepted DragEnter. The target keeps the
// highlight, the hover item and two timers, which DragOver sets and DragLeave clears. OnTimer uses
// them to expand or scroll under a resting pointer. A negative answer from a parent refuses the
// step it was asked about.
constexpr UINT_PTR kTimerHoverExpand = 1;
constexpr UINT_PTR kTimerAutoScroll = 2;

} // namespace

CTreeListCtrl* CTreeListCtrl::TreeListAt(POINT screen)
{
    return fw::FromHandleAs<CTreeListCtrl>(::WindowFromPoint(screen));
}

// Takes the capture but shows nothing yet; the drag windows wait until DragMove sees the pointer
// leave the start area.
void CTreeListCtrl::ArmDrag(POINT point)
{
    if (!(m_style & TLC_DRAGITEMS) || NotifyDrag(TLN_BEGINDRAGTRACK, this, nullptr) < 0)
        return;
    m_flags |= kFlagDragging | kFlagCaptured;
    m_dragStart = point;
    m_dragOffset = POINT{-160, -160};
    m_dragLeftStart = false;
    ::SetCapture(m_hwnd);
}

void CTreeListCtrl::DragMove(POINT point)
{
    const POINT screen = ClientToScreen(point);
    if (!m_dragWnd) {
        // The drag starts once either axis exceeds the system distance. With a distance of 4, a
        // move of 4 pixels is still a click and 5 is a drag.
        if (std::abs(point.x - m_dragStart.x) <= ::GetSystemMetrics(SM_CXDRAG) &&
            std::abs(point.y - m_dragStart.y) <= ::GetSystemMetrics(SM_CYDRAG))
            return;
        m_dragLeftStart = true;
        auto picture = std::make_unique<CTLCDragWnd>();
        const int x = screen.x + m_dragOffset.x;
        const int y = screen.y + m_dragOffset.y;
        // The picture is kept only when its window could be created; otherwise the drag goes on
        // without one.
        if (picture->Create(x, y, x + CTLCDragWnd::kSize, y + CTLCDragWnd::kSize, this)) {
            picture->Show();
            m_dragWnd = std::move(picture);
        }
        auto marker = std::make_unique<CTLCDropWnd>();
        if (marker->Create(this))
            m_dropWnd = std::move(marker);
    }
    if (m_dragWnd) {
        // A layered picture is placed by m_dragOffset, up and left of the pointer by 160 each. One
        // that is not layered goes 20 right and 4 down, clear of the pointer.
        const POINT at = m_dragWnd->IsLayered() ? POINT{screen.x + m_dragOffset.x, screen.y + m_dragOffset.y}
                                                : POINT{screen.x + 20, screen.y + 4};
        m_dragWnd->SetWindowPos(HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    CTreeListCtrl* under = TreeListAt(screen);
    HCURSOR cursor = m_dropCursors[1];
    if (under != nullptr) {
        // The old target is told first, so its highlight and timers are gone before another
        // control is asked.
        if (m_dropTarget != nullptr && m_dropTarget != under) {
            m_dropTarget->DragLeave(this);
            m_dropTarget = nullptr;
        }
        // After a refusal m_dropTarget stays null, so the control is asked again on the next move.
        if (m_dropTarget == nullptr && under->DragEnter(this))
            m_dropTarget = under;
        if (m_dropTarget != nullptr) {
            CTreeListItem* item = nullptr;
            const int result = m_dropTarget->DragOver(this, screen, &item);
            if (result == 2 || result == 3) {
                ::SetCursor(m_dropCursors[0]);
                if (m_dropWnd) {
                    const POINT inTarget = m_dropTarget->ScreenToClient(screen);
                    const RECT area = m_dropTarget->GetItemArea();
                    const int h = m_dropTarget->GetItemHeight();
                    // Over an item the row comes from its index less the scroll position. Over
                    // empty space the pointer is rounded down to a row: with the area at 20, rows
                    // of 16 and y = 75, 55 / 16 * 16 = 48 gives a top of 68. The marker then goes
                    // to the middle of that row, at 76.
                    const int rowTop = item != nullptr
                                           ? area.top + (m_dropTarget->GetItemRow(item) -
                                                         m_dropTarget->GetScrollPosition(SB_VERT)) * h
                                           : area.top + (inTarget.y - area.top) / h * h;
                    const POINT edge = m_dropTarget->ClientToScreen(POINT{0, rowTop + h / 2});
                    m_dropWnd->MoveTo(edge.x, edge.y);
                }
                // Leaves early because the code below would set another cursor and hide the
                // marker.
                return;
            }
            cursor = result == 1 ? ::LoadCursorW(nullptr, IDC_ARROW) : m_dropCursors[1];
        }
    } else if (m_dropTarget != nullptr) {
        m_dropTarget->DragLeave(this);
        m_dropTarget = nullptr;
    }
    ::SetCursor(cursor);
    HideWindowNoActivate(m_dropWnd.get());
}

void CTreeListCtrl::DestroyDragWindows()
{
    HideWindowNoActivate(m_dragWnd.get());
    HideWindowNoActivate(m_dropWnd.get());
    m_dragWnd.reset();
    m_dropWnd.reset();
}

void CTreeListCtrl::EndDrag(POINT point, bool drop)
{
    if (drop) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; code run by that
        // message must not find the control still marked as captured.
        m_flags &= ~kFlagCaptured;
        if (::GetCapture() == m_hwnd)
            ::ReleaseCapture();
    }
    // Must precede TreeListAt, so that the window found at the pointer cannot be one of the drag
    // windows.
    DestroyDragWindows();
    const POINT screen = ClientToScreen(point);
    // Stays null for a cancelled drag and for a press that never left the start area, so a plain
    // click drops nothing.
    CTreeListCtrl* under = drop && m_dragLeftStart ? TreeListAt(screen) : nullptr;
    // a target the pointer left without a move in between is told so
    if (m_dropTarget != nullptr && m_dropTarget != under)
        m_dropTarget->DragLeave(this);
    // The source's drag state is cleared before Drop, because Drop notifies a parent whose handler
    // can run code that looks at this control.
    m_dropTarget = nullptr;
    m_flags &= ~kFlagDragging;
    if (under != nullptr)
        under->Drop(this, screen);
    if (!drop && (m_flags & kFlagCaptured)) {
        m_flags &= ~kFlagCaptured;
        if (::GetCapture() == m_hwnd)
            ::ReleaseCapture();
    }
    Invalidate();
}

BOOL CTreeListCtrl::DragEnter(CTreeListCtrl* source)
{
    return (m_style & TLC_DROPTARGET) && NotifyDrag(TLN_BEGINDRAG, source, nullptr) >= 0 ? TRUE : FALSE;
}

BOOL CTreeListCtrl::DragLeave(CTreeListCtrl* source)
{
    NotifyDrag(TLN_ENDDRAG, source, nullptr);
    // The state is cleared even when there is no window; only the timers and the repaint need one.
    m_dropHighlight = nullptr;
    m_hoverItem = nullptr;
    m_hoverRow = -1;
    if (HasWindow()) {
        KillTimer(kTimerHoverExpand);
        KillTimer(kTimerAutoScroll);
        Invalidate();
    }
    return TRUE;
}

int CTreeListCtrl::DragOver(CTreeListCtrl* source, POINT screen, CTreeListItem** out)
{
    const POINT p = ScreenToClient(screen);
    CTreeListItem* item = HitTest(p.x, p.y, nullptr, nullptr, nullptr);
    if (out != nullptr)
        *out = item;
    int result = 0;
    if (source != this) {
        if (item != nullptr)
            result = NotifyDrag(TLN_DRAGOVER, source, item) < 0 ? 0 : 2;
        else
            result = (m_style & TLC_DROPEMPTY) ? 3 : 0;
    } else if (m_style & TLC_DROPSELF) {
        CTreeListItem* first = GetSelectedItem();
        if (item != nullptr) {
            // Finds out whether the item lies inside a dragged subtree. With a selected item of
            // level 2 and the pointer on a descendant of level 4, the ancestor at level 2 is
            // selected, so the result is neutral and the parent is not asked.
            CTreeListItem* ancestor = first != nullptr ? GetAncestorAtLevel(item, first->level) : nullptr;
            const bool dragged =
                item->IsSelected() || (ancestor != nullptr && ancestor->IsSelected());
            result = dragged ? 1 : (NotifyDrag(TLN_DRAGOVER, source, item) < 0 ? 0 : 2);
        } else if (m_style & TLC_DROPEMPTY) {
            // With a top-level item selected first, empty space in its own control is neutral.
            result = first != nullptr && first->level == 1 ? 1 : 3;
        } else {
            result = 1;
        }
    } else {
        result = 1;
    }
    // A hover timer that is still running finds m_hoverItem null and expands nothing.
    if (result == 1 || result == 3) {
        m_dropHighlight = nullptr;
        m_hoverItem = nullptr;
        m_hoverRow = -1;
        Invalidate();
        return result;
    }
    m_dropHighlight = result == 2 ? item : nullptr;
    m_hoverItem = item;
    m_hoverRow = item != nullptr ? GetItemRow(item) : -1;
    if (m_style & TLC_TREE) {
        // Setting a timer again under the same id restarts it, so each move puts expansion off
        // until the pointer has rested. A refused row uses the shorter times of 100 and 500 ms.
        SetTimer(kTimerAutoScroll, result == 0 ? 100 : 200);
        SetTimer(kTimerHoverExpand, result == 0 ? 500 : 1000);
    }
    Invalidate();
    return result;
}

int CTreeListCtrl::Drop(CTreeListCtrl* source, POINT screen)
{
    CTreeListItem* item = nullptr;
    // The final point is judged afresh. DragLeave then clears the hover pointers and timers before
    // TLN_DROPPED, whose handler may move or delete items.
    const int result = DragOver(source, screen, &item);
    DragLeave(source);
    if (result == 2 || result == 3)
        NotifyDrag(TLN_DROPPED, source, item);
    return 0;
}

void CTreeListCtrl::OnTimer(UINT_PTR id)
{
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const POINT p = ScreenToClient(cursor);
    CTreeListItem* under = HitTest(p.x, p.y, nullptr, nullptr, nullptr);
    if (id == kTimerHoverExpand) {
        KillTimer(kTimerHoverExpand);
        // The pointer must still be on the item DragOver recorded. An item without children
        // qualifies too until TLIS_EXPANDEDONCE is set.
        if (under != nullptr && under == m_hoverItem && !under->IsExpanded() &&
            (under->firstChild != nullptr || !under->GetState(TLIS_EXPANDEDONCE))) {
            Expand(under, TLE_EXPAND);
            RecalcLayout();
            Invalidate();
        }
        return;
    }
    if (id != kTimerAutoScroll)
        return;
    const int row = under != nullptr ? GetItemRow(under) : -1;
    const int first = GetScrollPosition(SB_VERT);
    // Counts whole rows: 170 pixels of 16 give 10. With row 5 first, row 5 scrolls up and a partly
    // shown row 15 scrolls down; row 0 never scrolls up.
    const int page = (m_itemArea.bottom - m_itemArea.top) / m_itemHeight;
    bool scrolled = false;
    if (row > 0 && row == first) {
        OnVScroll(SB_LINEUP, 0, nullptr);
        scrolled = true;
    } else if (row >= 0 && row >= first + page) {
        OnVScroll(SB_LINEDOWN, 0, nullptr);
        scrolled = true;
    }
    // The timer keeps running only while it scrolls; the next DragOver on an item can start it
    // again.
    if (!scrolled) {
        KillTimer(kTimerAutoScroll);
        return;
    }
    KillTimer(kTimerHoverExpand);
    // The rows moved under a resting pointer, so the hover item is looked up again.
    m_hoverItem = HitTest(p.x, p.y, nullptr, nullptr, nullptr);
    m_hoverRow = m_hoverItem != nullptr ? GetItemRow(m_hoverItem) : -1;
    HideWindowNoActivate(m_dropWnd.get());
}
