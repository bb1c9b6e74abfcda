/*
 * Keeps one exception per thread from the moment a handler throws until control is back in a loop,
 * since it must not unwind through Win32 frames. Both loops take a message, give it to PumpMessage
 * and then rethrow what was kept. A message stops at the first stage that claims it, so
 * dispatching comes last.
 */
#include "platform/framework/MessageLoop.h"

#include "platform/framework/Window.h"

namespace fw {

namespace {

thread_local std::exception_ptr t_pending;

bool IsDialogWindow(HWND hwnd)
{
    constexpr ULONG_PTR dialogAtom = 32770;   // WC_DIALOG
    return ::GetClassLongPtrW(hwnd, GCW_ATOM) == dialogAtom;
}

} // namespace

void StorePendingException(std::exception_ptr error) noexcept
{
    if (!t_pending)
        t_pending = std::move(error);
}

bool HasPendingException() noexcept
{
    return static_cast<bool>(t_pending);
}

void RethrowPendingException()
{
    if (t_pending) {
        std::exception_ptr error = std::move(t_pending);
        // The slot is emptied before the throw, so a later handler can store its own exception.
        t_pending = nullptr;
        std::rethrow_exception(error);
    }
}

bool PreTranslate(MSG& msg)
{
    for (HWND hwnd = msg.hwnd; hwnd != nullptr;) {
        if (Window* window = Window::FromHandle(hwnd)) {
            if (window->PreTranslateMessage(msg))
                return true;
        }
        // GetParent returns the owner of a popup, so without this test the walk would go on from a
        // top-level window into its owner.
        if ((::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
        hwnd = ::GetParent(hwnd);
    }
    return false;
}

void PumpMessage(MSG& msg)
{
    if (PreTranslate(msg))
        return;
    if (msg.hwnd != nullptr) {
        HWND top = ::GetAncestor(msg.hwnd, GA_ROOT);
        if (top != nullptr && IsDialogWindow(top) && ::IsDialogMessageW(top, &msg))
            return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

int RunMessageLoop()
{
    RethrowPendingException();
    MSG msg{};
    for (;;) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(msg.wParam);
        // GetMessageW reports an error as -1, which a plain truth test would take for a message.
        if (got == -1)
            return -1;
        PumpMessage(msg);
        RethrowPendingException();
    }
}

bool PumpPendingMessages()
{
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        PumpMessage(msg);
        RethrowPendingException();
    }
    return true;
}

} // namespace fw
