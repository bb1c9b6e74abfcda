/*
 * Gives an existing window skinned scroll bars by wrapping it. Attach builds a frame holding a
 * clipping child and two bars, moves the target into the child and subclasses it with TargetProc.
 * From then on the target's own messages drive the frame: its size calculation places the bars and
 * posts kMsgLayout, and its background erase copies its scroll information to them. Scroll
 * messages that reach the frame go the other way, through ForwardScroll to the target, and a timer
 * picks up changes that neither path shows. m_busy keeps TargetProc from reacting to messages the
 * frame itself causes.
 */
#include "ui/scrollbars/PlumeScrollWnd.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeSkinManager.h"

FW_BEGIN_MESSAGE_MAP(PlumeScrollWnd, fw::Window)
    FW_MESSAGE(PlumeScrollWnd::kMsgLayout, OnLayout)
    FW_ON(WM_SIZE, OnSize)
    FW_ON(WM_VSCROLL, OnVScroll)
    FW_ON(WM_HSCROLL, OnHScroll)
    FW_ON(WM_TIMER, OnTimer)
    FW_ON(WM_PAINT, OnPaint)
FW_END_MESSAGE_MAP()

namespace {

constexpr wchar_t kFrameName[] = L"SkinScrollBarFrame";
constexpr wchar_t kLimitName[] = L"LIMIT";
constexpr DWORD kFrameMark = 0x100;
// The target's own procedure, for the frame's procedure once the frame is gone.
constexpr wchar_t kPreviousProcProp[] = L"PlumeScrollPreviousProc";

SCROLLINFO ReadScrollInfo(HWND hwnd, int bar, bool& ok)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ok = ::GetScrollInfo(hwnd, bar, &info) != FALSE;
    return info;
}

}  // namespace

bool PlumeScrollWnd::Attach(HWND target, HBITMAP skin)
{
    m_skin.Borrow(skin);
    // The skin is nine columns wide and a bar is one column thick: a bitmap 144 pixels wide gives
    // 16.
    m_t = m_skin.GetSize().cx / 9;

    HWND parent = ::GetParent(target);
    // GetWindowRect answers in screen coordinates, but a child window is created in the client
    // coordinates of its parent.
    RECT rect{};
    ::GetWindowRect(target, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // The frame takes over the control id, so GetDlgItem on the parent now finds the frame; the
    // target keeps the same id two levels deeper.
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(target));
    const DWORD targetStyle = static_cast<DWORD>(::GetWindowLongPtrW(target, GWL_STYLE));
    const DWORD targetEx = static_cast<DWORD>(::GetWindowLongPtrW(target, GWL_EXSTYLE));
    DWORD style = WS_CHILD | kFrameMark;
    DWORD ex = 0;
    if (targetStyle & WS_VISIBLE)
        style |= WS_VISIBLE;
    // The frame wears the target's border; the target fills the frame's
    // client area without one.
    if (targetStyle & WS_BORDER)
        style |= WS_BORDER;
    if (targetEx & WS_EX_CLIENTEDGE)
        ex |= WS_EX_CLIENTEDGE;

    // Every window is made before the target is touched, so the early returns have nothing to undo
    // there.
    if (!Create(nullptr, kFrameName, style, rect, parent, id, ex))
        return false;
    if (!m_limit.Create(nullptr, kLimitName, WS_CHILD | WS_VISIBLE, RECT{}, m_hwnd, kIdLimit) ||
        !m_horizontal.Create(WS_CHILD | SBS_HORZ, RECT{}, m_hwnd, kIdHorizontalBar) ||
        !m_vertical.Create(WS_CHILD | SBS_VERT, RECT{}, m_hwnd, kIdVerticalBar))
        return false;
    m_horizontal.SetSkin(skin);
    m_vertical.SetSkin(skin);
    // Notifications of the target still reach the window it was placed in.
    for (UINT msg : {UINT(WM_COMMAND), UINT(WM_NOTIFY)})
        m_limit.AddHandler(msg, [this, msg](WPARAM wParam, LPARAM lParam) {
            // GetParent is the frame's parent here, not the clipping child's, so the message skips
            // both wrapping windows.
            return ::SendMessageW(GetParent(), msg, wParam, lParam);
        });

    ::SetWindowLongPtrW(target, GWL_STYLE, targetStyle & ~DWORD(WS_BORDER));
    ::SetWindowLongPtrW(target, GWL_EXSTYLE, targetEx & ~DWORD(WS_EX_CLIENTEDGE));
    ::SetParent(target, m_limit.Hwnd());
    ::SetWindowLongPtrW(target, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // TargetProc recognises its frame by the user data together with m_target, so both are set
    // before the procedure is exchanged. The target's user-data slot belongs to the frame while it
    // is attached.
    m_target = target;
    m_targetProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlumeScrollWnd::TargetProc)));
    ::SetPropW(target, kPreviousProcProp, reinterpret_cast<HANDLE>(m_targetProc));
    // Set only when nothing can fail any more. Until then AttachSkinScrollBarsWithBitmap deletes a
    // failed frame, and a delete from PostNcDestroy would be a second one.
    m_ownsSelf = true;
    // SWP_FRAMECHANGED forces a WM_NCCALCSIZE, which runs TargetCalcSize and so places the bars
    // for the first time.
    const RECT client = GetClientRect();
    ::SetWindowPos(target, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_FRAMECHANGED);
    SetTimer(kSyncTimer, 100);
    return true;
}

void PlumeScrollWnd::PostNcDestroy()
{
    // A target taken out of the frame before the frame's end lives on: it
    // must not call into the deleted frame.
    if (m_target && ::IsWindow(m_target))
        ReleaseTarget();
    // Must stay the last step, as no member may be used afterwards.
    if (m_ownsSelf)
        delete this;
}

void PlumeScrollWnd::ReleaseTarget()
{
    // The old procedure goes back only while TargetProc is the outermost one; otherwise the later
    // subclass would be cut out of the chain.
    if (::GetWindowLongPtrW(m_target, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&PlumeScrollWnd::TargetProc)) {
        ::SetWindowLongPtrW(m_target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_targetProc));
        ::RemovePropW(m_target, kPreviousProcProp);
    }
    // Otherwise the target was subclassed again over the frame's procedure,
    // which stays in its chain and passes on through the property.
    if (::GetWindowLongPtrW(m_target, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        ::SetWindowLongPtrW(m_target, GWLP_USERDATA, 0);
    m_target = nullptr;
}

// Lets the target's own procedure handle each message first and then adjusts the frame to the
// outcome. Without a matching frame it passes the message to the procedure kept in the window
// property, or to DefWindowProcW when there is none.
LRESULT CALLBACK PlumeScrollWnd::TargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* frame = reinterpret_cast<PlumeScrollWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!frame || frame->m_target != hwnd) {
        // Released by a frame that has ended: the target's own procedure.
        if (auto previous = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kPreviousProcProp))) {
            // WM_NCDESTROY is the last message a window gets, so the property has to be removed
            // now; its value is already in previous.
            if (msg == WM_NCDESTROY)
                ::RemovePropW(hwnd, kPreviousProcProp);
            return ::CallWindowProcW(previous, hwnd, msg, wParam, lParam);
        }
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    const WNDPROC previous = frame->m_targetProc;
    // On entry rgrc[0] is the proposed window rectangle, and the target's procedure overwrites it
    // with the client rectangle. TargetCalcSize needs both.
    RECT windowRect{};
    if (msg == WM_NCCALCSIZE && wParam)
        windowRect = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
    const LRESULT result = ::CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    // The target's own handling may have destroyed the whole window tree, and
    // the frame (which deletes itself) with it.
    if (reinterpret_cast<PlumeScrollWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)) != frame)
        return result;
    if (msg == WM_NCDESTROY) {
        // Clears m_target, so PostNcDestroy leaves the dying window alone. The property is removed
        // again below because ReleaseTarget keeps it when another subclass lies on top.
        frame->ReleaseTarget();
        ::RemovePropW(hwnd, kPreviousProcProp);
        return result;
    }
    if (frame->m_busy)
        return result;
    if (msg == WM_NCCALCSIZE && wParam)
        frame->TargetCalcSize(windowRect, reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]);
    else if (msg == WM_ERASEBKGND)
        frame->TargetErase();
    return result;
}

void PlumeScrollWnd::TargetCalcSize(const RECT& windowRect, RECT& client)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_target, GWL_STYLE));
    const bool left = (::GetWindowLongPtrW(m_target, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR) != 0;
    const bool vertical = (style & WS_VSCROLL) != 0;
    const bool horizontal = (style & WS_HSCROLL) != 0;
    // The client area grows until exactly one skinned bar fits beside it. With system bars of 17
    // and m_t of 16, a target 200 wide has a client width of 183, which becomes 184 and leaves 16.
    const int grow = ::GetSystemMetrics(SM_CXVSCROLL) - m_t;
    if (vertical) {
        if (left)
            client.left -= grow;
        else
            client.right += grow;
    }
    if (horizontal)
        client.bottom += grow;

    // Made relative to the target's window, which fills the frame's client area, so the results
    // serve as frame coordinates. For a 200 x 100 target with both bars and m_t 16, the vertical
    // bar gets (184, 0, 200, 84) and the horizontal one (0, 84, 184, 100).
    RECT c = client;
    ::OffsetRect(&c, -windowRect.left, -windowRect.top);
    const RECT v = left ? RECT{c.left - m_t, 0, c.left, c.bottom} : RECT{c.right, 0, c.right + m_t, c.bottom};
    const RECT h{left ? c.left : 0, c.bottom, c.right, c.bottom + m_t};
    m_corner = vertical && horizontal ? (left ? 1 : 2) : 0;
    auto place = [](PlumeScrollBar& bar, const RECT& r, bool show) {
        ::SetWindowPos(bar.Hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    };
    place(m_vertical, v, vertical);
    place(m_horizontal, h, horizontal);
    // Posted rather than sent, because OnLayout moves the target, which is still in the middle of
    // its own size calculation.
    PostMessage(kMsgLayout, style & (WS_VSCROLL | WS_HSCROLL), left ? 1 : 0);
}

void PlumeScrollWnd::TargetErase()
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_target, GWL_STYLE));
    auto follow = [this](PlumeScrollBar& bar, int direction) {
        bool ok = false;
        SCROLLINFO info = ReadScrollInfo(m_target, direction, ok);
        if (!ok)
            return;
        ::SetScrollInfo(bar.Hwnd(), SB_CTL, &info, TRUE);
        // A bar is disabled when everything fits: nMax 99 with a page of 100 disables it, a page
        // of 99 leaves it enabled.
        bar.EnableWindow(info.nMax >= static_cast<int>(info.nPage));
    };
    if (style & WS_VSCROLL)
        follow(m_vertical, SB_VERT);
    if (style & WS_HSCROLL)
        follow(m_horizontal, SB_HORZ);
}

LRESULT PlumeScrollWnd::OnLayout(WPARAM bits, LPARAM leftScroll)
{
    // The posted message can arrive after the target has been released.
    if (!m_target)
        return 0;
    m_busy = true;
    RECT r = GetClientRect();
    int x = 0;
    if (bits & WS_HSCROLL)
        r.bottom -= m_t;
    if (bits & WS_VSCROLL) {
        if (leftScroll) {
            r.left += m_t;
            // The target's own left bar is pushed out past the clipping child's edge, so its
            // client area starts at the child's left side.
            x = -m_t;
        } else {
            r.right -= m_t;
        }
    }
    m_limit.MoveWindow(r, true);
    ::SetWindowPos(m_target, nullptr, x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_busy = false;
    Invalidate();
    return 0;
}

void PlumeScrollWnd::OnSize(UINT, int cx, int cy)
{
    // WM_SIZE can come before the child windows exist or with an empty size. The target gets the
    // frame's full client size, not the clipping child's, so that its own bars fall outside the
    // visible part; the resize then leads to a new layout.
    if (cx != 0 && cy != 0 && m_limit.Hwnd() && m_target)
        ::SetWindowPos(m_target, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlumeScrollWnd::ForwardScroll(UINT msg, int direction, PlumeScrollBar& bar, UINT code, UINT position)
{
    if (!m_target)
        return;
    m_busy = true;
    ::SendMessageW(m_target, msg, MAKEWPARAM(code, position), 0);
    m_busy = false;
    // The target decides where it really ends up, so its position is read back into the bar. This
    // is left out while the thumb is being dragged.
    if (code != SB_THUMBTRACK)
        SyncBar(bar, direction, false);
}

void PlumeScrollWnd::OnVScroll(UINT code, UINT position, HWND)
{
    ForwardScroll(WM_VSCROLL, SB_VERT, m_vertical, code, position);
}

void PlumeScrollWnd::OnHScroll(UINT code, UINT position, HWND)
{
    ForwardScroll(WM_HSCROLL, SB_HORZ, m_horizontal, code, position);
}

void PlumeScrollWnd::SyncBar(PlumeScrollBar& bar, int direction, bool onlyWhenChanged)
{
    bool ok = false;
    SCROLLINFO info = ReadScrollInfo(m_target, direction, ok);
    if (!ok)
        return;
    const PlumeScrollRange& r = bar.Range();
    // An unchanged range is not written again, which spares the bar a redraw on each timer tick.
    if (onlyWhenChanged && r.nMin == info.nMin && r.nMax == info.nMax && r.nPos == info.nPos &&
        r.nPage == static_cast<int>(info.nPage))
        return;
    ::SetScrollInfo(bar.Hwnd(), SB_CTL, &info, TRUE);
}

void PlumeScrollWnd::OnTimer(UINT_PTR id)
{
    if (id != kSyncTimer || !m_target)
        return;
    if (m_vertical.IsWindowVisible())
        SyncBar(m_vertical, SB_VERT, true);
    if (m_horizontal.IsWindowVisible())
        SyncBar(m_horizontal, SB_HORZ, true);
}

void PlumeScrollWnd::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (m_corner == 0 || !m_skin.IsValid())
        return;
    const RECT r = GetClientRect();
    // The corner pieces are in the ninth column, one per row of three. With a 144 x 48 skin, a
    // bottom right corner is copied from (128, 0) and a bottom left one from (128, 16).
    const int row = m_corner == 2 ? 0 : 1;
    const int x = m_corner == 2 ? r.right - m_t : r.left;
    fw::MemoryDc source(dc);
    const auto skinInSource = source.SelectObject(m_skin);
    dc.BitBlt(x, r.bottom - m_t, m_t, m_t, source, 8 * m_t, row * (m_skin.GetSize().cy / 3));
}

PlumeScrollWnd* AttachSkinScrollBarsWithBitmap(HWND target, HBITMAP skin)
{
    // The frame needs a parent to take the target's place in.
    if (!::IsWindow(target) || !::GetParent(target))
        return nullptr;
    auto* frame = new PlumeScrollWnd;
    if (!frame->Attach(target, skin)) {
        delete frame;
        return nullptr;
    }
    return frame;
}

PlumeScrollWnd* AttachSkinScrollBars(HWND target)
{
    return AttachSkinScrollBarsWithBitmap(target, GetPlumeSkinManager()->GetScrollBarBitmap());
}
