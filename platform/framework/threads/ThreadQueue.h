#pragma once
// ThreadQueue: runs functions on the thread that made it, from that thread's
// message loop, posted from any thread. Call returns a future for the
// result, so a worker can wait while the UI thread answers.
#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace fw {

class Window;

class ThreadQueue {
public:
    // On the thread whose loop runs the calls (it creates a message-only window).
    ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    // On the same thread. Destroys its window, then drops the calls still
    // queued; their futures report std::future_error (broken_promise).
    ~ThreadQueue();

    bool IsValid() const noexcept { return m_target != nullptr; }
    HWND Target() const noexcept { return m_target; }

    // Any thread. False when the queue is gone (`fn` is then dropped). An
    // exception thrown by `fn` comes out of the queue thread's loop.
    bool Post(std::function<void()> fn) const { return PostTo(m_target, std::move(fn)); }
    static bool PostTo(HWND target, std::function<void()> fn);

    // Any thread. The future holds the result or the exception of `f`. On
    // the queue's own thread `f` runs at once (a posted call could never
    // run while that thread waits for its future).
    template <class F>
    auto Call(F&& f) const -> std::future<std::invoke_result_t<F>>
    {
        return CallOn(m_target, std::forward<F>(f));
    }
    template <class F>
    static auto CallOn(HWND target, F&& f) -> std::future<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto future = task->get_future();
        if (target != nullptr && ::GetWindowThreadProcessId(target, nullptr) == ::GetCurrentThreadId())
            (*task)();
        else
            PostTo(target, [task] { (*task)(); });
        return future;
    }

private:
    class Sink;
    std::unique_ptr<Sink> m_sink;
    HWND m_target = nullptr;
};

} // namespace fw
