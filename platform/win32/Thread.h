#pragma once
// A thread created with CreateThread. The object owns the handle; the thread
// itself is not stopped when the object goes. Each method makes one API call,
// returns bool and leaves the cause in GetLastError().
#include "platform/win32/Handle.h"

namespace win32 {

class Thread {
public:
    using Routine = DWORD(WINAPI*)(void*);

    bool Create(Routine routine, void* parameter, bool suspended)
    {
        m_handle.Reset(::CreateThread(nullptr, 0, routine, parameter, suspended ? CREATE_SUSPENDED : 0, &m_id));
        return m_handle.IsValid();
    }
    bool Resume() { return ::ResumeThread(m_handle.Get()) != static_cast<DWORD>(-1); }
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds = INFINITE) const { return ::WaitForSingleObject(m_handle.Get(), milliseconds); }
    bool GetExitCode(DWORD& code) const { return ::GetExitCodeThread(m_handle.Get(), &code) != FALSE; }
    HANDLE Get() const { return m_handle.Get(); }
    DWORD Id() const { return m_id; }
    bool IsValid() const { return m_handle.IsValid(); }

private:
    KernelHandle m_handle;
    DWORD m_id = 0;
};

} // namespace win32
