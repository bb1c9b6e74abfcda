/*
 * Moves a progress bar from a worker thread while a routine's work goes on, holding the caller
 * back only until that thread has started. Launch stores the run's settings in members, and
 * WorkerMain picks the body from them: one polls a separate job thread, the other an event set by
 * SignalDone. Once the wait ends, Finish fills the bar before EndProgress reports the result.
 */
#include "core/threads/ProgressWorker.h"

#include "core/progress/IProgress.h"

#include <cmath>

std::unique_ptr<win32::Thread> ProgressWorker::Start(Routine routine, void* parameter, IProgress* progress)
{
    return Launch(routine, parameter, progress, false);
}

std::unique_ptr<win32::Thread> ProgressWorker::StartAsync(Routine routine, void* parameter, IProgress* progress)
{
    return Launch(routine, parameter, progress, true);
}

std::unique_ptr<win32::Thread> ProgressWorker::Launch(Routine routine, void* parameter, IProgress* progress,
                                                      bool async)
{
    // Busy first: a start that is refused changes nothing of the one under way.
    bool expected = false;
    if (!progress || !m_busy.compare_exchange_strong(expected, true))
        return nullptr;
    // Must exist before the routine runs, since the work may call SignalDone before the routine
    // has even returned.
    if (async && !m_doneEvent.Create(true, false)) {
        m_busy = false;
        return nullptr;
    }
    m_failed = false;
    m_asyncMode = async;
    m_routine = routine;
    m_parameter = parameter;
    m_progress = progress;
    auto worker = std::make_unique<win32::Thread>();
    if (!m_startEvent.Create(true, false) || !worker->Create(WorkerMain, this, true)) {
        m_busy = false;
        return nullptr;
    }
    worker->Resume();
    m_startEvent.Wait();
    // Busy covers the start only: the returned thread may still be working when this clears.
    m_busy = false;
    return worker;
}

void ProgressWorker::SignalDone(bool failed)
{
    // Stored before the event is set, because RunAsyncBody reads it once its wait ends.
    m_failed = failed;
    m_doneEvent.Set();
}

DWORD WINAPI ProgressWorker::WorkerMain(void* self)
{
    auto* worker = static_cast<ProgressWorker*>(self);
    return worker->m_asyncMode ? worker->RunAsyncBody() : worker->RunThreadBody();
}

DWORD WINAPI ProgressWorker::JobMain(void* self)
{
    auto* worker = static_cast<ProgressWorker*>(self);
    return worker->m_routine ? worker->m_routine(worker->m_parameter) : 0;
}

DWORD ProgressWorker::RunThreadBody()
{
    win32::Thread job;
    const bool started = job.Create(JobMain, this, true);
    if (started)
        job.Resume();
    m_startEvent.Set();
    m_progress->BeginProgress(m_steps);
    double remaining = m_steps, fraction = 0;
    while (started && job.Wait(0) == WAIT_TIMEOUT) {
        Tick(remaining, fraction);
        Sleep(m_tickMs);
    }
    Finish(remaining);
    // Stays -1 when no job thread could be created, so EndProgress then gets false.
    DWORD exitCode = static_cast<DWORD>(-1);
    if (started)
        job.GetExitCode(exitCode);
    m_progress->EndProgress(exitCode == 0);
    return exitCode;
}

DWORD ProgressWorker::RunAsyncBody()
{
    m_startEvent.Set();
    m_progress->BeginProgress(m_steps);
    // A routine that could not start its work answers not 0: no SignalDone
    // will come, so the run ends here as failed.
    if (m_routine && m_routine(m_parameter) != 0) {
        m_progress->EndProgress(FALSE);
        return static_cast<DWORD>(-1);
    }
    double remaining = m_steps, fraction = 0;
    // The bar slows down as it fills but the wait lasts until the work reports its end.
    while (m_doneEvent.Wait(0) == WAIT_TIMEOUT) {
        Tick(remaining, fraction);
        Sleep(m_tickMs);
    }
    Finish(remaining);
    m_progress->EndProgress(!m_failed);
    return 0;
}

void ProgressWorker::Tick(double& remaining, double& fraction)
{
    // Adds the unfilled share of the bar; a whole 1 makes a step. With 100 steps the first tick
    // adds 1.0 and steps at once; the next two add 0.99 each, so the second step comes at the
    // third tick, with 0.98 carried over.
    fraction += remaining / m_steps;
    if (fraction >= 1.0) {
        m_progress->StepProgress(1);
        remaining = remaining >= 1.0 ? remaining - 1.0 : 0.0;
        fraction -= 1.0;
    }
}

void ProgressWorker::Finish(double remaining)
{
    const auto total = static_cast<long long>(std::llround(remaining));
    for (long long slice = 0; slice < 10; ++slice) {
        // Differences of rounded-down totals lose nothing to the division: a total of 4 gives one
        // step each in slices 2, 4, 7 and 9.
        const long long step = (slice + 1) * total / 10 - slice * total / 10;
        if (step > 0)
            m_progress->StepProgress(static_cast<int>(step));
        Sleep(50);
    }
}
