#pragma once
// UiThread: a thread with its own message queue and loop, for windows that
// must not share the main loop. WorkerThread: runs one function, joinable.
// Both catch what their function throws and rethrow it from Join.
#include "platform/framework/threads/ThreadQueue.h"
#include "platform/win32/Handle.h"

#include <atomic>
#include <exception>
#include <functional>

namespace fw {

class UiThread {
public:
    UiThread() noexcept = default;
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;
    // Asks the loop to quit and waits (dispatching, as Join); never throws.
    ~UiThread();

    // Starts the thread; it runs `init` (windows made there belong to it),
    // then its message loop until PostQuit or WM_QUIT. Returns once the
    // thread can take posts; false when it could not start.
    bool Start(std::function<void()> init = {});
    bool Post(std::function<void()> fn) const { return ThreadQueue::PostTo(m_target.load(), std::move(fn)); }
    template <class F>
    auto Call(F&& f) const
    {
        return ThreadQueue::CallOn(m_target.load(), std::forward<F>(f));
    }
    bool PostQuit(int exitCode = 0) const;
    // Waits for the thread, dispatching the calling thread's messages (the
    // thread may be waiting for a call to this one); returns the loop's exit
    // code; rethrows an exception thrown by `init` or by a handler of the
    // thread's windows.
    int Join();
    DWORD ThreadId() const noexcept { return m_threadId; }

private:
    static unsigned __stdcall Entry(void* self);

    std::function<void()> m_init;
    win32::KernelHandle m_thread;
    win32::KernelHandle m_ready;
    std::atomic<HWND> m_target{nullptr};
    DWORD m_threadId = 0;
    int m_exitCode = 0;
    std::exception_ptr m_error;
};

class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> run) : m_run(std::move(run)) {}
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Waits for the thread as Join does; never throws.
    ~WorkerThread();

    bool Start();
    // True once the thread has ended (or never started). Dispatches the
    // calling thread's messages while it waits, so that a worker waiting for
    // a call to this thread is answered.
    bool Wait(DWORD ms = INFINITE) const;
    // Waits, then rethrows what the function threw.
    void Join();
    HANDLE Handle() const noexcept { return m_thread.Get(); }

private:
    static unsigned __stdcall Entry(void* self);

    std::function<void()> m_run;
    win32::KernelHandle m_thread;
    std::exception_ptr m_error;
};

} // namespace fw
