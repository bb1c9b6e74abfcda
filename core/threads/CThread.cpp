/*
 * Hands a runnable to a new detached thread and blocks until that thread has signalled its start;
 * from then on the CThread belongs to the thread, which deletes it.
 */
#include "core/threads/CThread.h"

#include "platform/win32/Handle.h"

bool CThread::RunDetached(IRunnable* runnable)
{
    win32::KernelHandle started(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!started)
        return false;
    auto* thread = new CThread(runnable, started.Get());
    // Suspended, so that m_threadId is written before the thread can run and delete the object.
    win32::KernelHandle handle(CreateThread(nullptr, 0, ThreadMain, thread, CREATE_SUSPENDED, &thread->m_threadId));
    if (!handle) {
        delete thread;
        return false;
    }
    ResumeThread(handle.Get());
    WaitForSingleObject(started.Get(), INFINITE);
    return true;
}

DWORD WINAPI CThread::ThreadMain(void* parameter)
{
    auto* self = static_cast<CThread*>(parameter);
    SetEvent(self->m_startEvent);
    try {
        if (self->m_runnable)
            self->m_runnable->Run();
    } catch (...) {
        // A task's exception must not end the process from a thread entry.
    }
    if (self->m_deleteWhenDone)
        delete self;
    return 0;
}
