/*
 * Runs a message loop or a single function on a second thread and carries what it throws back to
 * the thread that joins. Start hands the object itself to the static Entry, which writes the
 * results into its fields; Join reads them after the thread handle is signalled. So the object
 * must outlive its thread, and both destructors wait for that.
 */
#include "platform/framework/threads/UiThread.h"

#include "platform/framework/windows/MessageLoop.h"

#include <process.h>

namespace fw {

UiThread::~UiThread()
{
    if (!m_thread)
        return;
    PostQuit(0);
    WaitDispatching(m_thread.Get());
}

bool UiThread::Start(std::function<void()> init)
{
    if (m_thread) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    m_init = std::move(init);
    m_error = nullptr;
    m_ready.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_ready)
        return false;
    unsigned id = 0;
    m_thread.Reset(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &UiThread::Entry, this, 0, &id)));
    if (!m_thread)
        return false;
    m_threadId = id;
    // The thread's handle is in the wait too, so a thread that ends without setting the event
    // cannot leave Start blocked.
    HANDLE waits[] = {m_ready.Get(), m_thread.Get()};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return true;
}

unsigned __stdcall UiThread::Entry(void* param)
{
    auto* self = static_cast<UiThread*>(param);
    try {
        // Lives inside the try block: it is destroyed on this thread, and on a throw before the
        // catch clause runs, so posts made from then on return false.
        ThreadQueue queue;
        self->m_target = queue.Target();
        ::SetEvent(self->m_ready.Get());
        // Start may already have returned here, so what m_init throws comes out of Join, not
        // Start.
        if (self->m_init)
            self->m_init();
        self->m_exitCode = RunMessageLoop();
        self->m_target = nullptr;
    } catch (...) {
        self->m_target = nullptr;
        self->m_error = std::current_exception();
        ::SetEvent(self->m_ready.Get());
    }
    return 0;
}

bool UiThread::PostQuit(int exitCode) const
{
    return Post([exitCode] { ::PostQuitMessage(exitCode); });
}

int UiThread::Join()
{
    if (m_thread) {
        WaitDispatching(m_thread.Get());
        m_thread.Reset();
    }
    if (m_error) {
        std::exception_ptr error = std::move(m_error);
        m_error = nullptr;
        std::rethrow_exception(error);
    }
    return m_exitCode;
}

WorkerThread::~WorkerThread()
{
    Wait(INFINITE);
}

bool WorkerThread::Start()
{
    if (m_thread) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    m_error = nullptr;
    m_thread.Reset(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &WorkerThread::Entry, this, 0, nullptr)));
    return static_cast<bool>(m_thread);
}

unsigned __stdcall WorkerThread::Entry(void* param)
{
    auto* self = static_cast<WorkerThread*>(param);
    try {
        self->m_run();
    } catch (...) {
        self->m_error = std::current_exception();
    }
    return 0;
}

bool WorkerThread::Wait(DWORD ms) const
{
    return !m_thread || WaitDispatching(m_thread.Get(), ms) == WAIT_OBJECT_0;
}

void WorkerThread::Join()
{
    Wait(INFINITE);
    if (m_error) {
        std::exception_ptr error = std::move(m_error);
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

} // namespace fw
