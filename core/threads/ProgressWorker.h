#pragma once
// Runs a job on a worker thread while a second thread moves an IProgress bar
// on a time base: fast at first, ever slower, never full before the job
// ends; at the end the rest of the bar fills within half a second and
// EndProgress tells whether the job succeeded.
#include "platform/win32/Sync.h"
#include "platform/win32/Thread.h"

#include <atomic>
#include <memory>

class IProgress;

class ProgressWorker {
public:
    using Routine = unsigned (*)(void* parameter);

    explicit ProgressWorker(unsigned steps) : m_steps(steps ? steps : 1) {}
    ProgressWorker(const ProgressWorker&) = delete;
    ProgressWorker& operator=(const ProgressWorker&) = delete;

    // Runs routine(parameter) on a job thread; EndProgress gets whether it
    // returned 0, and the worker thread ends with the job's exit code.
    // NULL without a progress object or while another start is under way.
    // The caller waits for the returned thread and keeps this object alive
    // until then.
    std::unique_ptr<win32::Thread> Start(Routine routine, void* parameter, IProgress* progress);
    // routine only starts the work and answers 0 when it did; the bar runs
    // until SignalDone, from any thread, tells that the work has ended and
    // how. A routine that answers not 0 started nothing: the worker ends at
    // once with EndProgress(FALSE) and exit code -1.
    std::unique_ptr<win32::Thread> StartAsync(Routine routine, void* parameter, IProgress* progress);
    void SignalDone(bool failed);

    unsigned GetTickMs() const { return m_tickMs; }
    // The bar's length of the next start.
    void SetSteps(unsigned steps) { m_steps = steps ? steps : 1; }

private:
    static DWORD WINAPI WorkerMain(void* self);
    static DWORD WINAPI JobMain(void* self);
    std::unique_ptr<win32::Thread> Launch(Routine routine, void* parameter, IProgress* progress, bool async);
    DWORD RunThreadBody();
    DWORD RunAsyncBody();
    void Tick(double& remaining, double& fraction);
    void Finish(double remaining);

    win32::Event m_startEvent;
    std::atomic<bool> m_busy{false};
    Routine m_routine = nullptr;
    void* m_parameter = nullptr;
    IProgress* m_progress = nullptr;
    unsigned m_steps;
    unsigned m_tickMs = 100;
    win32::Event m_doneEvent;
    std::atomic<bool> m_failed{false};
    bool m_asyncMode = false;
};
