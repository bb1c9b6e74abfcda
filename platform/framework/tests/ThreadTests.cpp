#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "platform/framework/threads/UiThread.h"
#include "platform/framework/windows/Window.h"
#include "platform/framework/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(Threads, WorkerResultReachesTheUiThread)
{
    fw::ThreadQueue queue;
    ASSERT_TRUE(queue.IsValid());
    const DWORD uiThread = ::GetCurrentThreadId();
    int received = 0;
    DWORD ranOn = 0;
    DWORD answeredOn = 0;
    fw::WorkerThread worker([&] {
        int result = 6 * 7;
        // A question answered on the UI thread while the worker waits.
        answeredOn = queue.Call([] { return ::GetCurrentThreadId(); }).get();
        queue.Post([&, result] {
            received = result;
            ranOn = ::GetCurrentThreadId();
            ::PostQuitMessage(3);
        });
    });
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(fw::RunMessageLoop(), 3);
    worker.Join();
    EXPECT_EQ(received, 42);
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(answeredOn, uiThread);
}

TEST(Threads, WorkerExceptionComesOutOfJoin)
{
    fw::WorkerThread worker([] { throw std::runtime_error("worker failed"); });
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Wait(10000));
    EXPECT_THROW(worker.Join(), std::runtime_error);
    worker.Join();   // reported once
}

TEST(Threads, UiThreadRunsItsOwnWindowsAndLoop)
{
    fw::UiThread thread;
    HWND made = nullptr;
    fw::Window window;
    ASSERT_TRUE(thread.Start([&] {
        ASSERT_TRUE(window.Create(nullptr, L"ui", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
        made = window.Hwnd();
    }));
    DWORD owner = thread.Call([&] { return ::GetWindowThreadProcessId(window.Hwnd(), nullptr); }).get();
    EXPECT_EQ(owner, thread.ThreadId());
    EXPECT_NE(owner, ::GetCurrentThreadId());
    // A call that throws reports through its future.
    auto failing = thread.Call([]() -> int { throw std::domain_error("call failed"); });
    EXPECT_THROW(failing.get(), std::domain_error);
    thread.Post([&] { window.DestroyWindow(); });
    EXPECT_TRUE(thread.PostQuit(9));
    EXPECT_EQ(thread.Join(), 9);
    EXPECT_FALSE(::IsWindow(made));
    EXPECT_FALSE(thread.Post([] {}));   // its queue is gone
}

TEST(Threads, CallsLeftInADroppedQueueReportBrokenPromise)
{
    std::future<int> pending;
    {
        fw::ThreadQueue queue;
        std::thread([&] { pending = queue.Call([] { return 1; }); }).join();
    }
    EXPECT_THROW(pending.get(), std::future_error);
}

// A call on the queue's own thread runs at once: its future would never be
// ready while that thread waits for it.
TEST(Threads, ACallFromTheQueuesOwnThreadRunsAtOnce)
{
    fw::ThreadQueue queue;
    auto future = queue.Call([] { return ::GetCurrentThreadId(); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get(), ::GetCurrentThreadId());
}

// The UI thread joins a worker that is waiting for the UI thread: the join
// answers the worker's call instead of deadlocking (and so does the
// destructor).
TEST(Threads, JoiningAWorkerThatWaitsForTheUiThreadAnswersIt)
{
    Watchdog watchdog("joining a worker that waits for the UI thread", 20000);
    fw::ThreadQueue queue;
    int answer = 0;
    fw::WorkerThread worker([&] { answer = queue.Call([] { return 42; }).get(); });
    ASSERT_TRUE(worker.Start());
    worker.Join();
    EXPECT_EQ(answer, 42);
    {
        fw::WorkerThread dropped([&] { answer = queue.Call([] { return 43; }).get(); });
        ASSERT_TRUE(dropped.Start());
    }
    EXPECT_EQ(answer, 43);
}

TEST(Threads, CallsRacingTheEndOfTheQueueAllComplete)
{
    // Workers keep calling while the queue goes away: each call must end with
    // its result or a broken promise, never be lost with its future unready.
    for (int round = 0; round < 20; ++round) {
        auto queue = std::make_unique<fw::ThreadQueue>();
        const HWND target = queue->Target();
        std::mutex lock;
        std::vector<std::future<int>> futures;
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&] {
                while (!stop) {
                    auto future = fw::ThreadQueue::CallOn(target, [] { return 1; });
                    std::lock_guard guard(lock);
                    futures.push_back(std::move(future));
                }
            });
        ::Sleep(5);
        queue.reset();
        stop = true;
        for (std::thread& worker : workers)
            worker.join();
        fw::PumpPendingMessages();
        for (std::future<int>& future : futures)
            ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "round " << round;
    }
}

// A call the worker queued before the UI thread began to wait (the UI
// thread had already looked at its queue) still wakes the wait: the join
// answers it at once instead of sleeping through the time limit.
TEST(Threads, AJoinAnswersACallQueuedBeforeItBegan)
{
    Watchdog watchdog("a join with a call queued before it", 30000);
    fw::ThreadQueue queue;
    std::atomic<bool> answered{false};
    fw::WorkerThread worker([&] { answered = queue.Call([] { return true; }).get(); });
    ASSERT_TRUE(worker.Start());
    MSG msg{};
    const ULONGLONG end = ::GetTickCount64() + 20000;
    while (!::PeekMessageW(&msg, queue.Target(), 0, 0, PM_NOREMOVE) && ::GetTickCount64() < end)
        ::Sleep(5);
    ::GetQueueStatus(QS_ALLINPUT);   // the call is now old news to this thread
    const ULONGLONG start = ::GetTickCount64();
    const bool joined = worker.Wait(5000);
    const ULONGLONG took = ::GetTickCount64() - start;
    if (!joined)
        fw::PumpPendingMessages();   // lets the worker end, so the test fails instead of hanging
    EXPECT_TRUE(joined);
    EXPECT_LT(took, 1000u);
    worker.Join();
    EXPECT_TRUE(answered);
}

// Any process may post any message to the queue's window: none of them runs
// what it carries, and the queue's own calls still run once each.
TEST(Threads, MessagesFromOutsideRunNothingTheyCarry)
{
    fw::ThreadQueue queue;
    int runs = 0;
    ASSERT_TRUE(queue.Post([&] { ++runs; }));
    for (UINT msg = WM_USER; msg < WM_USER + 0x1000; ++msg)
        ASSERT_TRUE(::PostMessageW(queue.Target(), msg, 0x1234, 0x5678));
    fw::PumpPendingMessages();
    EXPECT_EQ(runs, 1);
    auto answer = queue.Call([] { return 5; });
    EXPECT_EQ(answer.get(), 5);
}

// The queue's window is destroyed while its object still stands, so the
// object sees its own WM_DESTROY.
TEST(Threads, AQueueDestroysItsWindowBeforeItsObject)
{
    static HWND s_target = nullptr;
    static int s_destroys = 0, s_boundAtDestroy = 0;
    s_destroys = s_boundAtDestroy = 0;
    auto watch = [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && message->hwnd == s_target && message->message == WM_DESTROY) {
            ++s_destroys;
            s_boundAtDestroy += fw::Window::FromHandle(message->hwnd) != nullptr;
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    };
    const HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, watch, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    {
        fw::ThreadQueue queue;
        s_target = queue.Target();
    }
    ::UnhookWindowsHookEx(hook);
    EXPECT_FALSE(::IsWindow(s_target));
    EXPECT_EQ(s_destroys, 1);
    EXPECT_EQ(s_boundAtDestroy, 1);
}

} // namespace
