#pragma once
// Runs an IRunnable on a thread of its own. Used by the progress dialog to
// run its task.
#include <windows.h>

class IRunnable {
public:
    virtual unsigned Run() = 0;
    virtual ~IRunnable() = default;
};

class CThread : public IRunnable {
public:
    // Returns once the new thread runs. The thread runs detached and deletes
    // its CThread when the task returns; the runnable stays the caller's.
    // False when no thread could be created.
    static bool RunDetached(IRunnable* runnable);

    unsigned Run() override { return 0; }
    DWORD GetThreadId() const { return m_threadId; }

private:
    CThread(IRunnable* runnable, HANDLE startEvent) : m_startEvent(startEvent), m_runnable(runnable) {}
    static DWORD WINAPI ThreadMain(void* parameter);

    DWORD m_threadId = 0;
    HANDLE m_startEvent;
    IRunnable* m_runnable;
    bool m_deleteWhenDone = true;
};
