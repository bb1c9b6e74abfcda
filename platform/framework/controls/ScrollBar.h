/*
 * Wraps a stand-alone scroll bar control. SB_CTL in the calls selects the control itself, not the
 * bars on a window's border.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class ScrollBar : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return Window::Create(WC_SCROLLBARW, L"", style, rect, parent, id);
    }
    bool GetScrollInfo(SCROLLINFO& info, UINT mask = SIF_ALL) const
    {
        // The API checks cbSize, so it is filled in here and callers need not set it; mask chooses
        // which fields are returned.
        info.cbSize = sizeof(info);
        info.fMask = mask;
        return ::GetScrollInfo(m_hwnd, SB_CTL, &info) != FALSE;
    }
    int SetScrollInfo(SCROLLINFO& info, bool redraw = true)
    {
        // Unlike GetScrollInfo, this leaves fMask to the caller, who must name the valid fields.
        // The result is the resulting scroll position.
        info.cbSize = sizeof(info);
        return ::SetScrollInfo(m_hwnd, SB_CTL, &info, redraw ? TRUE : FALSE);
    }
    int GetScrollPos() const { return ::GetScrollPos(m_hwnd, SB_CTL); }
    int SetScrollPos(int pos, bool redraw = true) { return ::SetScrollPos(m_hwnd, SB_CTL, pos, redraw ? TRUE : FALSE); }
    bool SetScrollRange(int minPos, int maxPos, bool redraw = true)
    {
        return ::SetScrollRange(m_hwnd, SB_CTL, minPos, maxPos, redraw ? TRUE : FALSE) != FALSE;
    }
};

} // namespace fw
