#pragma once
// The message loops of the framework. Every loop (the main loop, each modal
// loop, the dispatching waits) hands its messages to PumpMessage and
// rethrows, after the Win32 call has returned, an exception a handler threw.
// Everything here is per thread.
#include <windows.h>

#include <exception>
#include <functional>

namespace fw {

// Offers the message to PreTranslateMessage of the target window's object and
// of each parent up to and including its top-level window. True: stop it.
bool PreTranslate(MSG& msg);

// A thread message (no window) goes to its ThreadMessageHandler. A window's
// message: PreTranslate, then the MessageFilters, then IsDialogMessage of
// the target's top-level dialog, then TranslateMessage and DispatchMessage.
void PumpMessage(MSG& msg);

// Runs until WM_QUIT; returns its exit code. Rethrows an exception that a
// handler threw while this loop dispatched.
int RunMessageLoop();

// Handles messages already queued, without waiting; false once WM_QUIT was
// seen (it is posted again for the outer loop).
bool PumpPendingMessages();

// Waits for the next message, running the IdleHandlers once the queue is
// empty; GetMessage's result.
BOOL GetMessageWithIdle(MSG& msg);

// Waits for `handle` (or `ms`) while dispatching this thread's messages, so
// that a worker waiting for this thread is answered. A WM_QUIT seen meanwhile
// is posted again afterwards. Returns the wait's result; never ends early
// for a handler's exception, which stays for the loop around the wait.
DWORD WaitDispatching(HANDLE handle, DWORD ms = INFINITE);

// Sees every window message of this thread's loops after PreTranslate
// (accelerator tables); true stops the message. Lives as long as the object.
class MessageFilter {
public:
    explicit MessageFilter(std::function<bool(MSG&)> filter);
    MessageFilter(const MessageFilter&) = delete;
    MessageFilter& operator=(const MessageFilter&) = delete;
    ~MessageFilter();

    // TranslateAccelerator with `table` for messages of `window` and its children.
    static std::function<bool(MSG&)> Accelerators(HWND window, HACCEL table);

private:
    friend void PumpMessage(MSG&);
    std::function<bool(MSG&)> m_filter;
    MessageFilter* m_next;
};

// Handles thread message `msg` (PostThreadMessage) in every loop of this
// thread, nested modal loops included. Lives as long as the object.
class ThreadMessageHandler {
public:
    ThreadMessageHandler(UINT msg, std::function<void(WPARAM, LPARAM)> handler);
    ThreadMessageHandler(const ThreadMessageHandler&) = delete;
    ThreadMessageHandler& operator=(const ThreadMessageHandler&) = delete;
    ~ThreadMessageHandler();

private:
    friend void PumpMessage(MSG&);
    UINT m_msg;
    std::function<void(WPARAM, LPARAM)> m_handler;
    ThreadMessageHandler* m_next;
};

// Runs when a loop of this thread finds its queue empty; returns true to be
// called again before the loop waits. Lives as long as the object.
class IdleHandler {
public:
    explicit IdleHandler(std::function<bool()> handler);
    IdleHandler(const IdleHandler&) = delete;
    IdleHandler& operator=(const IdleHandler&) = delete;
    ~IdleHandler();

private:
    friend BOOL GetMessageWithIdle(MSG&);
    std::function<bool()> m_handler;
    IdleHandler* m_next;
};

class Window;

// While one lives on the thread, an exception thrown by a handler is kept
// for the framework call that rethrows it (the loops, Create, DoModal).
// A scope about one window (Create, DoModal) keeps only what that window,
// its children and the windows it owns threw; another window's exception is
// reported where it happened, never rethrown by an unrelated call. With no
// scope (a DLL's window under another program's loop), the window procedure
// reports it to the exception reporter at once and forgets it. What a scope
// kept and did not rethrow by its end is reported then.
class RethrowScope {
public:
    RethrowScope() noexcept;
    explicit RethrowScope(const Window& subject) noexcept;
    RethrowScope(const RethrowScope&) = delete;
    RethrowScope& operator=(const RethrowScope&) = delete;
    ~RethrowScope();

    // The exception of window `origin` (nullptr: no window's) belongs here.
    bool Covers(HWND origin) const noexcept;

private:
    const Window* m_subject = nullptr;
    RethrowScope* m_outer = nullptr;
};

// Called on the thread that caught the exception; never throws out (what it
// throws is dropped). The default writes the message to the debugger.
void SetExceptionReporter(std::function<void(std::exception_ptr)> reporter);

// Called by window procedures and hooks: keeps the exception for the
// innermost RethrowScope of the thread when it covers `origin` (the window
// whose handler threw; nullptr for thread messages, idle work and hooks) and
// holds none yet, else reports it at once.
void StorePendingException(std::exception_ptr error, HWND origin = nullptr) noexcept;
// The innermost scope holds an exception.
bool HasPendingException() noexcept;
// Throws the exception the innermost scope holds, if any, and forgets it.
void RethrowPendingException();

} // namespace fw
