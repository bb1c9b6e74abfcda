// Worker threads, the time-based progress bar and the language-group check.
#include "core/language/LanguageGroups.h"
#include "core/threads/ProgressWorker.h"
#include "core/threads/ScopedLock.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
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

unsigned StartNothing(void*)
{
    return 1;
}

// Holds the next thread that starts in this program at its thread-attach
// callback, before its own routine runs, until released: a start of
// ProgressWorker stays "busy" exactly that long.
struct StartGate {
    std::atomic<bool> armed{false};
    win32::Event held;
    win32::Event release;
};
StartGate g_startGate;

void NTAPI HoldStartingThread(PVOID, DWORD reason, PVOID)
{
    bool expected = true;
    if (reason != DLL_THREAD_ATTACH || !g_startGate.armed.compare_exchange_strong(expected, false))
        return;
    g_startGate.held.Set();
    g_startGate.release.Wait();
}

struct ThreadRecord {
    ProgressWorker* worker;
    std::atomic<DWORD> ranOn{0};
};

unsigned RecordThreadAndEnd(void* parameter)
{
    auto* record = static_cast<ThreadRecord*>(parameter);
    record->ranOn = ::GetCurrentThreadId();
    record->worker->SignalDone(false);
    return 0;
}

} // namespace

// Run for every thread that starts, as the runtime's own TLS callbacks are.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK zentavo_threads_test_gate =
    HoldStartingThread;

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

// No SignalDone ever comes for work that never started: the worker must not
// wait for one, or the progress dialog over it stays open for good.
TEST(ProgressWorker, AsyncRoutineThatStartsNothingEndsTheRunAsFailed)
{
    RecordingProgress progress;
    ProgressWorker worker(5);
    auto thread = worker.StartAsync(StartNothing, nullptr, &progress);
    ASSERT_NE(thread, nullptr);
    const DWORD waited = thread->Wait(5000);
    if (waited != WAIT_OBJECT_0) {
        worker.SignalDone(true);   // the watchdog's end, so that the test goes on
        thread->Wait(10000);
    }
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the worker waited for an end that never comes";
    DWORD code = 0;
    EXPECT_TRUE(thread->GetExitCode(code));
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_TRUE(progress.ended);
    EXPECT_FALSE(progress.endSuccess);

    // The worker can run again.
    AsyncJob job{&worker, 200, {}};
    auto again = worker.StartAsync(StartAsyncJob, &job, &progress);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Wait(10000), WAIT_OBJECT_0);
    job.thread.join();
    EXPECT_TRUE(again->GetExitCode(code));
    EXPECT_EQ(code, 0u);
}

// A start refused while another one is under way leaves that one as it
// was: an asynchronous start stays asynchronous, its routine runs on the
// worker thread itself.
TEST(ProgressWorker, RefusedStartLeavesTheStartUnderWayAlone)
{
    ASSERT_TRUE(g_startGate.held.Create(true, false));
    ASSERT_TRUE(g_startGate.release.Create(true, false));
    RecordingProgress progress;
    ProgressWorker worker(5);
    ThreadRecord record{&worker};
    std::unique_ptr<win32::Thread> started;
    std::thread launcher([&] {
        g_startGate.armed = true;
        started = worker.StartAsync(RecordThreadAndEnd, &record, &progress);
    });
    const bool held = g_startGate.held.Wait(5000) == WAIT_OBJECT_0;
    g_startGate.armed = false;
    if (held) {
        TimedJob job{&progress, 0, 0};
        EXPECT_EQ(worker.Start(RunTimedJob, &job, &progress), nullptr);
        EXPECT_EQ(worker.StartAsync(RecordThreadAndEnd, &record, &progress), nullptr);
    }
    g_startGate.release.Set();
    launcher.join();
    ASSERT_TRUE(held) << "the starting worker was not held";
    ASSERT_NE(started, nullptr);
    ASSERT_EQ(started->Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(record.ranOn, started->Id()) << "the routine ran on a job thread: the refused Start changed the mode";
    EXPECT_TRUE(progress.ended);
    EXPECT_TRUE(progress.endSuccess);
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
