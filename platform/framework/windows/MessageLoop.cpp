/*
 * Pumps a thread's messages and carries exceptions from handlers past Win32 frames to a loop that
 * can throw them. Filters, thread message handlers and idle handlers sit in per-thread linked
 * lists, newest first, whose nodes are the registered objects themselves, so they must be
 * destroyed on the thread that made them. A caught exception goes to StorePendingException, which
 * fills the single slot t_pending or reports at once. RunMessageLoop and PumpPendingMessages open
 * a RethrowScope and empty that slot after each pumped message.
 */
#include "platform/framework/windows/MessageLoop.h"

#include "platform/framework/windows/Window.h"

#include <mutex>
#include <string>

namespace fw {

namespace {

thread_local std::exception_ptr t_pending;
thread_local const RethrowScope* t_pendingScope = nullptr;   // the scope that holds t_pending
thread_local RethrowScope* t_innermostScope = nullptr;
thread_local MessageFilter* t_filters = nullptr;
thread_local ThreadMessageHandler* t_threadHandlers = nullptr;
thread_local IdleHandler* t_idleHandlers = nullptr;

std::mutex g_reporterLock;
std::function<void(std::exception_ptr)> g_reporter;

bool IsDialogWindow(HWND hwnd)
{
    constexpr ULONG_PTR dialogAtom = 32770;   // WC_DIALOG
    return ::GetClassLongPtrW(hwnd, GCW_ATOM) == dialogAtom;
}

void DebuggerReport(std::exception_ptr error)
{
    std::string text = "exception in a window procedure";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text += ": ";
        text += e.what();
    } catch (...) {
    }
    text += "\n";
    ::OutputDebugStringA(text.c_str());
}

} // namespace

namespace {

void Report(std::exception_ptr error) noexcept
{
    try {
        std::function<void(std::exception_ptr)> reporter;
        {
            // The copy is called outside the lock, so a reporter may itself call
            // SetExceptionReporter without a deadlock.
            std::lock_guard lock(g_reporterLock);
            reporter = g_reporter;
        }
        if (reporter)
            reporter(error);
        else
            DebuggerReport(error);
    } catch (...) {
    }
}

} // namespace

RethrowScope::RethrowScope() noexcept : m_outer(t_innermostScope)
{
    t_innermostScope = this;
}

RethrowScope::RethrowScope(const Window& subject) noexcept : m_subject(&subject), m_outer(t_innermostScope)
{
    t_innermostScope = this;
}

RethrowScope::~RethrowScope()
{
    t_innermostScope = m_outer;
    if (t_pendingScope == this) {
        std::exception_ptr error = std::move(t_pending);
        t_pending = nullptr;
        t_pendingScope = nullptr;
        if (error)
            Report(error);
    }
}

bool RethrowScope::Covers(HWND origin) const noexcept
{
    if (m_subject == nullptr || origin == nullptr)
        return true;
    // The subject itself, a child of it or a window it owns, at any depth.
    // Objects are compared by address only: the subject may be gone.
    HWND hwnd = origin;
    // From a child the walk goes to its parent, from any other window to its owner. A button in a
    // dialog owned by the subject matches at depth 2: button, dialog, subject. The bound keeps the
    // walk finite.
    for (int depth = 0; hwnd != nullptr && depth < 64; ++depth) {
        if (Window::FromHandle(hwnd) == m_subject)
            return true;
        hwnd = (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0 ? ::GetAncestor(hwnd, GA_PARENT)
                                                                      : ::GetWindow(hwnd, GW_OWNER);
    }
    return false;
}

void SetExceptionReporter(std::function<void(std::exception_ptr)> reporter)
{
    std::lock_guard lock(g_reporterLock);
    g_reporter = std::move(reporter);
}

void StorePendingException(std::exception_ptr error, HWND origin) noexcept
{
    RethrowScope* scope = t_innermostScope;
    // The first exception wins: with one already held, even for an outer scope, a second is
    // reported instead of replacing it. Only the innermost scope is asked; outer scopes that would
    // cover the origin are not tried.
    if (scope != nullptr && !t_pending && scope->Covers(origin)) {
        t_pending = std::move(error);
        t_pendingScope = scope;
        return;
    }
    Report(error);
}

bool HasPendingException() noexcept
{
    // An exception held for an outer scope stays hidden from a nested loop until that scope is
    // innermost again.
    return t_pending && t_pendingScope == t_innermostScope;
}

void RethrowPendingException()
{
    if (HasPendingException()) {
        std::exception_ptr error = std::move(t_pending);
        t_pending = nullptr;
        t_pendingScope = nullptr;
        std::rethrow_exception(error);
    }
}

MessageFilter::MessageFilter(std::function<bool(MSG&)> filter) : m_filter(std::move(filter)), m_next(t_filters)
{
    t_filters = this;
}

MessageFilter::~MessageFilter()
{
    // Follows the links rather than popping the head, so registrations may end in any order.
    for (MessageFilter** link = &t_filters; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

std::function<bool(MSG&)> MessageFilter::Accelerators(HWND window, HACCEL table)
{
    return [window, table](MSG& msg) {
        if (msg.hwnd != window && !::IsChild(window, msg.hwnd))
            return false;
        return ::TranslateAcceleratorW(window, table, &msg) != 0;
    };
}

ThreadMessageHandler::ThreadMessageHandler(UINT msg, std::function<void(WPARAM, LPARAM)> handler)
    : m_msg(msg), m_handler(std::move(handler)), m_next(t_threadHandlers)
{
    t_threadHandlers = this;
}

ThreadMessageHandler::~ThreadMessageHandler()
{
    for (ThreadMessageHandler** link = &t_threadHandlers; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

IdleHandler::IdleHandler(std::function<bool()> handler) : m_handler(std::move(handler)), m_next(t_idleHandlers)
{
    t_idleHandlers = this;
}

IdleHandler::~IdleHandler()
{
    for (IdleHandler** link = &t_idleHandlers; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

bool PreTranslate(MSG& msg)
{
    for (HWND hwnd = msg.hwnd; hwnd != nullptr;) {
        if (Window* window = Window::FromHandle(hwnd)) {
            if (window->PreTranslateMessage(msg))
                return true;
        }
        // GetParent would return the owner of a popup, so the walk stops at the first window
        // without WS_CHILD.
        if ((::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
        hwnd = ::GetParent(hwnd);
    }
    return false;
}

void PumpMessage(MSG& msg)
{
    if (msg.hwnd == nullptr) {
        for (ThreadMessageHandler* h = t_threadHandlers; h != nullptr; h = h->m_next) {
            if (h->m_msg == msg.message) {
                try {
                    auto handler = h->m_handler;   // the handler may end its registration
                    handler(msg.wParam, msg.lParam);
                } catch (...) {
                    StorePendingException(std::current_exception());
                }
                // Just the newest handler for this message runs, and h is not read again, since
                // the handler may have destroyed it. A thread message with no handler goes on to
                // the filters.
                return;
            }
        }
    }
    if (PreTranslate(msg))
        return;
    for (MessageFilter* f = t_filters; f != nullptr; f = f->m_next) {
        if (f->m_filter(msg))
            return;
    }
    if (msg.hwnd != nullptr) {
        HWND top = ::GetAncestor(msg.hwnd, GA_ROOT);
        // IsDialogMessageW translates and dispatches what it handles, so a true result must end
        // here or the message would be delivered twice.
        if (top != nullptr && IsDialogWindow(top) && ::IsDialogMessageW(top, &msg))
            return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

BOOL GetMessageWithIdle(MSG& msg)
{
    bool more = t_idleHandlers != nullptr;
    // Peeks without removing, so GetMessageW below still gets the message. If a lone handler
    // returns true on its first call and false on its second, it runs twice, then the wait begins.
    while (more && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        more = false;
        for (IdleHandler* h = t_idleHandlers; h != nullptr;) {
            IdleHandler* next = h->m_next;
            try {
                auto handler = h->m_handler;
                // The call stands left of the ||, or a true from an earlier handler would skip it.
                more = handler() || more;
            } catch (...) {
                StorePendingException(std::current_exception());
            }
            h = next;
        }
        if (HasPendingException())
            break;
    }
    return ::GetMessageW(&msg, nullptr, 0, 0);
}

int RunMessageLoop()
{
    RethrowScope scope;
    RethrowPendingException();
    MSG msg{};
    for (;;) {
        BOOL got = GetMessageWithIdle(msg);
        if (got == 0)
            return static_cast<int>(msg.wParam);
        if (got == -1)
            return -1;
        PumpMessage(msg);
        RethrowPendingException();
    }
}

bool PumpPendingMessages()
{
    RethrowScope scope;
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

DWORD WaitDispatching(HANDLE handle, DWORD ms)
{
    bool quit = false;
    WPARAM quitCode = 0;
    // A destructor posts the quit, so it also happens when an exception leaves PumpMessage, as one
    // from a filter can.
    struct QuitAgain {
        bool& quit;
        WPARAM& code;
        ~QuitAgain()
        {
            if (quit)
                ::PostQuitMessage(static_cast<int>(code));
        }
    } again{quit, quitCode};
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        DWORD left = INFINITE;
        if (ms != INFINITE) {
            const ULONGLONG spent = ::GetTickCount64() - start;
            // With ms 500 and 120 spent, 380 is left; at 600 spent it is 0, not a wrapped
            // subtraction.
            left = spent >= ms ? 0 : static_cast<DWORD>(ms - spent);
        }
        // MWMO_INPUTAVAILABLE: messages already in the queue (seen by an
        // earlier peek) wake the wait too, not only those that arrive now.
        const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // With one handle, index 1 means messages; a signalled handle, a timeout and a failure go
        // to the caller.
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                // Posting WM_QUIT again here would make the next peek return it at once and the
                // loop spin, so it is left to the destructor.
                continue;
            }
            PumpMessage(msg);
        }
    }
}

} // namespace fw
