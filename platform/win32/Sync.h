/*
 * Creates, opens, signals and waits on events and mutexes, which threads share directly or
 * processes share by name. An object must hold a handle from Create or Open before it is used, and
 * taking a new one closes the old.
 */
#pragma once
// Events and mutexes. Each method makes one API call, returns bool and
// leaves the cause in GetLastError().
#include "platform/win32/Handle.h"

#include <string>

namespace win32 {

class Event {
public:
    bool Create(bool manualReset, bool initialState, const wchar_t* name = nullptr)
    {
        // If the named event already exists, it is opened and manualReset and initialState are
        // ignored.
        m_handle.Reset(::CreateEventW(nullptr, manualReset, initialState, name));
        return m_handle.IsValid();
    }
    bool Set() { return ::SetEvent(m_handle.Get()) != FALSE; }
    bool Reset() { return ::ResetEvent(m_handle.Get()) != FALSE; }
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds = INFINITE) const { return ::WaitForSingleObject(m_handle.Get(), milliseconds); }
    HANDLE Get() const { return m_handle.Get(); }
    bool IsValid() const { return m_handle.IsValid(); }

private:
    KernelHandle m_handle;
};

class Mutex {
public:
    // alreadyExisted tells whether the named mutex was there before (ERROR_ALREADY_EXISTS).
    bool Create(const wchar_t* name, bool initialOwner = false, bool* alreadyExisted = nullptr,
                SECURITY_ATTRIBUTES* security = nullptr)
    {
        // On a mutex that already exists initialOwner has no effect; the caller must Wait to own
        // it.
        m_handle.Reset(::CreateMutexW(security, initialOwner, name));
        const DWORD error = ::GetLastError();
        if (alreadyExisted)
            *alreadyExisted = m_handle.IsValid() && error == ERROR_ALREADY_EXISTS;
        ::SetLastError(error);
        return m_handle.IsValid();
    }
    // Unlike Create, this fails when no mutex of that name exists. The default rights cover
    // waiting and releasing.
    bool Open(const wchar_t* name, DWORD access = SYNCHRONIZE | MUTEX_MODIFY_STATE)
    {
        m_handle.Reset(::OpenMutexW(access, FALSE, name));
        return m_handle.IsValid();
    }
    // Besides the usual results this can give WAIT_ABANDONED: the caller then owns the mutex, but
    // its last owner ended without releasing it.
    DWORD Wait(DWORD milliseconds = INFINITE) const { return ::WaitForSingleObject(m_handle.Get(), milliseconds); }
    // Must be called by the owning thread, once for each successful wait.
    bool Release() { return ::ReleaseMutex(m_handle.Get()) != FALSE; }
    void Close() { m_handle.Reset(); }
    HANDLE Get() const { return m_handle.Get(); }
    bool IsValid() const { return m_handle.IsValid(); }

private:
    KernelHandle m_handle;
};

} // namespace win32
