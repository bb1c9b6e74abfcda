/*
 * Ties a C++ window object to its HWND while the Win32 creation call is still running. The
 * constructor installs a thread hook and pushes itself on a per-thread stack; HookProc serves the
 * top entry, and the destructor pops it, so hooks must end in reverse order of their construction.
 */
#include "platform/framework/windows/CreationHook.h"

#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Window.h"

namespace fw {

namespace {

thread_local CreationHook* t_innermost = nullptr;

bool IsImeWindow(HWND hwnd)
{
    wchar_t name[8] = {};
    ::GetClassNameW(hwnd, name, 8);
    return ::lstrcmpiW(name, L"IME") == 0;
}

} // namespace

CreationHook::CreationHook(Window& window, HWND parent)
    : m_window(window), m_parent(parent), m_outer(t_innermost)
{
    m_hook = ::SetWindowsHookExW(WH_CBT, &CreationHook::HookProc, nullptr, ::GetCurrentThreadId());
    if (m_hook != nullptr)
        t_innermost = this;
}

CreationHook::~CreationHook()
{
    if (m_hook != nullptr) {
        ::UnhookWindowsHookEx(m_hook);
        t_innermost = m_outer;
    }
}

Window* CreationHook::FindCreating(HWND parent, UINT id) noexcept
{
    for (CreationHook* hook = t_innermost; hook != nullptr; hook = hook->m_outer) {
        HWND hwnd = hook->m_window.Hwnd();
        if (hwnd != nullptr && hook->m_parent == parent &&
            static_cast<UINT>(::GetDlgCtrlID(hwnd)) == id)
            return &hook->m_window;
    }
    return nullptr;
}

LRESULT CALLBACK CreationHook::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    CreationHook* hook = t_innermost;
    // Nested hooks call this procedure once per installed hook; the null test keeps an object that
    // already has its window from being bound again.
    if (code == HCBT_CREATEWND && hook != nullptr && hook->m_window.Hwnd() == nullptr) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        const auto* cbt = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        if (cbt->lpcs->hwndParent == hook->m_parent && !IsImeWindow(hwnd)) {
            Window& window = hook->m_window;
            if (!window.Bind(hwnd))
                return 1;   // refuse the window: it could not be routed to its object
            try {
                window.PreSubclassWindow();
            } catch (...) {
                // A C++ exception must not cross the Win32 frames around the hook, so it is
                // stored, and the nonzero result makes the creation fail.
                StorePendingException(std::current_exception());
                window.Unbind();
                return 1;
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace fw
