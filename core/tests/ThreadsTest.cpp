// Worker threads, the time-based progress bar and the language-group check.
#include "core/CThread.h"
#include "core/LanguageGroups.h"
#include "core/ProgressWorker.h"
#include "core/ScopedLock.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct TimedJob {
    RecordingProgress* progress;
    DWORD milliseconds;
    unsigned exitCode;
    int stepsAtEnd = -1;
};

unsigned RunTimedJob(void* parameter)
{
    auto* job = static_cast<TimedJob*>(parameter);
    Sleep(job->milliseconds);
    job->stepsAtEnd = job->progress->steps;
    return job->exitCode;
}

struct AsyncJob {
    ProgressWorker* worker;
    DWORD milliseconds;
    std::thread thread;
};

unsigned StartAsyncJob(void* parameter)
{
    auto* job = static_cast<AsyncJob*>(parameter);
    job->thread = std::thread([job] {
        Sleep(job->milliseconds);
        job->worker->SignalDone(true);
    });
    return 0;
}

} // namespace

TEST(ProgressWorker, BarSlowsDownAndFillsWhenTheJobEnds)
{
    struct Case {
        unsigned exitCode;
        bool success;
    } cases[] = {{0, true}, {5, false}};
    for (const Case& c : cases) {
        RecordingProgress progress;
        ProgressWorker worker(100);
        TimedJob job{&progress, 2000, c.exitCode};
        auto thread = worker.Start(RunTimedJob, &job, &progress);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(thread->Wait(10000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(thread->GetExitCode(code));
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(progress.begun, 100u);
        EXPECT_NEAR(job.stepsAtEnd, 18, 4);   // 18 of 100 after two seconds
        EXPECT_EQ(progress.steps, 100);
        EXPECT_TRUE(progress.ended);
        EXPECT_EQ(progress.endSuccess, c.success);
    }
    ProgressWorker worker(100);
    EXPECT_EQ(worker.Start(RunTimedJob, nullptr, nullptr), nullptr);
}

// The bar of five steps runs out long before the work ends; the end is still
// reported only when the work signals it, with the work's own result.
TEST(ProgressWorker, AsyncModeWaitsForTheRealEnd)
{
    RecordingProgress progress;
    ProgressWorker worker(5);
    AsyncJob job{&worker, 3000, {}};
    const auto started = std::chrono::steady_clock::now();
    auto thread = worker.StartAsync(StartAsyncJob, &job, &progress);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(thread->Wait(15000), WAIT_OBJECT_0);
    job.thread.join();
    EXPECT_TRUE(progress.ended);
    EXPECT_FALSE(progress.endSuccess);
    EXPECT_GE(progress.endedAt - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(progress.steps, 5);
}

TEST(CThread, RunDetachedRunsTheTask)
{
    struct Task : IRunnable {
        win32::Event done;
        DWORD threadId = 0;
        unsigned Run() override
        {
            threadId = GetCurrentThreadId();
            done.Set();
            return 0;
        }
    } task;
    ASSERT_TRUE(task.done.Create(true, false));
    ASSERT_TRUE(CThread::RunDetached(&task));
    ASSERT_EQ(task.done.Wait(5000), WAIT_OBJECT_0);
    EXPECT_NE(task.threadId, GetCurrentThreadId());
}

TEST(ScopedLock, UnlockActsOnceAndOnlyForTheOwner)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    {
        ScopedLock lock(&section, true);
        std::thread([&] { lock.Unlock(); }).join();   // another thread: nothing happens
        std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
        lock.Unlock();
        lock.Unlock();
        std::thread([&] {
            EXPECT_TRUE(TryEnterCriticalSection(&section));
            LeaveCriticalSection(&section);
        }).join();
    }
    ScopedLock none(nullptr, true);
    none.Unlock();
    ScopedLock later(&section, false);
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    }).join();
    DeleteCriticalSection(&section);
}

TEST(LanguageGroups, InstalledAndUnknownLanguages)
{
    // Asked in turns, so that a kept answer given for the wrong language fails.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(IsLanguageGroupInstalled(LANG_ENGLISH, SUBLANG_ENGLISH_US)) << round;
        EXPECT_FALSE(IsLanguageGroupInstalled(0x3F0, 0x3F)) << round;
    }
}
