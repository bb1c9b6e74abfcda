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

} // namespace
