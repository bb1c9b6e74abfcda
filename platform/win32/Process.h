/*
 * Opens, waits for and ends processes, and walks the system's process and module lists. A process
 * must be adopted or opened before the calls on it mean anything, and a snapshot created before it
 * is walked. The walk's results go into an entry the caller owns.
 */
#pragma once
// A process handle and a Toolhelp snapshot. Each method makes one API call,
// returns bool and leaves the cause in GetLastError().
#include "platform/win32/Handle.h"

#include <tlhelp32.h>

namespace win32 {

class Process {
public:
    Process() = default;
    explicit Process(HANDLE handle) : m_handle(handle) {}

    bool Open(DWORD access, bool inherit, DWORD pid)
    {
        // The new handle is obtained first, then the old one is closed, so a failed open leaves
        // the object empty.
        m_handle.Reset(::OpenProcess(access, inherit, pid));
        return m_handle.IsValid();
    }
    bool Terminate(UINT exitCode) { return ::TerminateProcess(m_handle.Get(), exitCode) != FALSE; }
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds) const { return ::WaitForSingleObject(m_handle.Get(), milliseconds); }
    // A process still running yields STILL_ACTIVE (259), so call Wait first for a final code.
    bool GetExitCode(DWORD& code) const { return ::GetExitCodeProcess(m_handle.Get(), &code) != FALSE; }
    void Close() { m_handle.Reset(); }
    HANDLE Get() const { return m_handle.Get(); }
    HANDLE Detach() { return m_handle.Detach(); }
    bool IsValid() const { return m_handle.IsValid(); }

private:
    KernelHandle m_handle;
};

// CreateToolhelp32Snapshot; INVALID_HANDLE_VALUE when it fails.
class ToolhelpSnapshot {
public:
    bool Create(DWORD flags, DWORD pid = 0)
    {
        m_handle.Reset(::CreateToolhelp32Snapshot(flags, pid));
        return m_handle.IsValid();
    }
    bool FirstProcess(PROCESSENTRY32W& entry) const
    {
        // Toolhelp rejects an entry whose dwSize is not set.
        entry.dwSize = sizeof(entry);
        return ::Process32FirstW(m_handle.Get(), &entry) != FALSE;
    }
    bool NextProcess(PROCESSENTRY32W& entry) const
    {
        entry.dwSize = sizeof(entry);
        return ::Process32NextW(m_handle.Get(), &entry) != FALSE;
    }
    bool FirstModule(MODULEENTRY32W& entry) const
    {
        entry.dwSize = sizeof(entry);
        return ::Module32FirstW(m_handle.Get(), &entry) != FALSE;
    }
    bool IsValid() const { return m_handle.IsValid(); }

private:
    // The file traits fit because a failed snapshot is INVALID_HANDLE_VALUE, which the kernel
    // traits would take as valid.
    FileHandle m_handle;
};

} // namespace win32
