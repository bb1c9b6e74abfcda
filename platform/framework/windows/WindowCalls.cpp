// The plain Win32 calls of Window: one API call each.
#include "platform/framework/windows/Window.h"

namespace fw {

LRESULT Window::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    // Returns once the window procedure has run. A handler may delete this object meanwhile, so no
    // member is read after the call.
    return ::SendMessageW(m_hwnd, msg, wParam, lParam);
}

bool Window::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hwnd, msg, wParam, lParam) != FALSE;
}

HWND Window::GetTopLevelParent() const
{
    // Follows parents, not owners: an owned dialog is its own root here, while GetParent would
    // return its owner.
    return ::GetAncestor(m_hwnd, GA_ROOT);
}

std::wstring Window::GetWindowText() const
{
    // The length leaves out the terminating null, so one is added: "abc" reports 3, gets a buffer
    // of 4 and is cut back to the 3 characters copied. The reported length may exceed the real
    // one, so the copied count decides.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(m_hwnd)) + 1, L'\0');
    int n = ::GetWindowTextW(m_hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

bool Window::SetWindowText(const std::wstring& text)
{
    return ::SetWindowTextW(m_hwnd, text.c_str()) != FALSE;
}

RECT Window::GetClientRect() const
{
    RECT rect{};
    ::GetClientRect(m_hwnd, &rect);
    return rect;
}

RECT Window::GetWindowRect() const
{
    RECT rect{};
    ::GetWindowRect(m_hwnd, &rect);
    return rect;
}

RECT Window::GetRectInParent() const
{
    // Both corners are mapped in one call so that they count as a rectangle, which keeps left and
    // right in order under a mirrored parent. With no parent or owner the result stays in screen
    // coordinates.
    RECT rect = GetWindowRect();
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(m_hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Window::MoveWindow(const RECT& rect, bool repaint)
{
    return ::MoveWindow(m_hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        repaint ? TRUE : FALSE) != FALSE;
}

bool Window::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return ::SetWindowPos(m_hwnd, insertAfter, x, y, cx, cy, flags) != FALSE;
}

bool Window::ShowWindow(int cmd)
{
    // The result tells whether the window was visible before, not whether the call worked.
    return ::ShowWindow(m_hwnd, cmd) != FALSE;
}

bool Window::EnableWindow(bool enable)
{
    return ::EnableWindow(m_hwnd, enable ? TRUE : FALSE) != FALSE;
}

bool Window::Invalidate(bool erase)
{
    return ::InvalidateRect(m_hwnd, nullptr, erase ? TRUE : FALSE) != FALSE;
}

bool Window::UpdateWindow()
{
    return ::UpdateWindow(m_hwnd) != FALSE;
}

HWND Window::SetFocus()
{
    return ::SetFocus(m_hwnd);
}

DWORD Window::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_STYLE));
}

DWORD Window::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
}

// Bits are removed before others are added, so a bit in both masks ends up set. A changed frame
// style shows only after SetWindowPos with SWP_FRAMECHANGED.
void Window::ModifyStyle(DWORD remove, DWORD add)
{
    ::SetWindowLongPtrW(m_hwnd, GWL_STYLE, static_cast<LONG_PTR>((GetStyle() & ~remove) | add));
}

void Window::ModifyStyleEx(DWORD remove, DWORD add)
{
    ::SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>((GetExStyle() & ~remove) | add));
}

void Window::SetFont(HFONT font, bool redraw)
{
    ::SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
}

HFONT Window::GetFont() const
{
    return reinterpret_cast<HFONT>(::SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT ms)
{
    return ::SetTimer(m_hwnd, id, ms, nullptr);
}

bool Window::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hwnd, id) != FALSE;
}

POINT Window::ScreenToClient(POINT pt) const
{
    ::ScreenToClient(m_hwnd, &pt);
    return pt;
}

POINT Window::ClientToScreen(POINT pt) const
{
    ::ClientToScreen(m_hwnd, &pt);
    return pt;
}

bool Window::CenterWindow(HWND alternate)
{
    const bool child = (GetStyle() & WS_CHILD) != 0;
    HWND center = alternate;
    if (center == nullptr)
        center = child ? ::GetParent(m_hwnd) : ::GetWindow(m_hwnd, GW_OWNER);
    RECT me = GetWindowRect();
    const int w = me.right - me.left;
    const int h = me.bottom - me.top;
    RECT area{};
    RECT bounds{};
    if (child) {
        HWND parent = ::GetParent(m_hwnd);
        ::GetClientRect(parent, &bounds);
        area = bounds;
        // A child is positioned in its parent's client coordinates, so another window's rectangle
        // is mapped there first.
        if (center != nullptr && center != parent) {
            ::GetWindowRect(center, &area);
            ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&area), 2);
        }
    } else {
        HMONITOR monitor = ::MonitorFromWindow(center != nullptr ? center : m_hwnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        ::GetMonitorInfoW(monitor, &info);
        bounds = info.rcWork;
        area = bounds;
        // A hidden or minimized window gives no useful place to centre on; the work area of its
        // monitor is used instead.
        if (center != nullptr && ::IsWindowVisible(center) && !::IsIconic(center))
            ::GetWindowRect(center, &area);
    }
    int x = (area.left + area.right - w) / 2;
    int y = (area.top + area.bottom - h) / 2;
    if (!child) {
        if (x + w > bounds.right)
            x = bounds.right - w;
        if (y + h > bounds.bottom)
            y = bounds.bottom - h;
        // Left and top are checked last, so a window too large for the work area keeps its
        // top-left corner visible: with a work area from 0 to 1000 and a width of 1200, x goes
        // from -100 to -200, then to 0.
        if (x < bounds.left)
            x = bounds.left;
        if (y < bounds.top)
            y = bounds.top;
    }
    return ::SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

} // namespace fw
