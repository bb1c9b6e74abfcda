#pragma once
// Binds a Window object to the next window its thread creates, from a WH_CBT
// hook, before WM_NCCREATE reaches the window. One per Create call; nests.
#include <windows.h>

namespace fw {

class Window;

class CreationHook {
public:
    CreationHook(Window& window, HWND parent);
    CreationHook(const CreationHook&) = delete;
    CreationHook& operator=(const CreationHook&) = delete;
    ~CreationHook();

    bool Installed() const noexcept { return m_hook != nullptr; }

    // A window still being created on this thread, child of `parent` with
    // control id `id`: the parent's WM_MEASUREITEM can arrive before the
    // child is reachable by GetDlgItem.
    static Window* FindCreating(HWND parent, UINT id) noexcept;

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);

    Window& m_window;
    HWND m_parent;
    CreationHook* m_outer;
    HHOOK m_hook = nullptr;
};

} // namespace fw
