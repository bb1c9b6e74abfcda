#pragma once
// An access token and one privilege switched on for a while. Each method
// makes one API call, returns bool and leaves the cause in GetLastError().
#include "platform/win32/Handle.h"

namespace win32 {

class Token {
public:
    bool OpenThread(DWORD access, bool openAsSelf = false)
    {
        return ::OpenThreadToken(::GetCurrentThread(), access, openAsSelf, m_handle.Receive()) != FALSE;
    }
    bool OpenProcess(DWORD access)
    {
        return ::OpenProcessToken(::GetCurrentProcess(), access, m_handle.Receive()) != FALSE;
    }
    // Enables one privilege and keeps its earlier state for RestorePrivilege.
    // Succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks it.
    bool EnablePrivilege(const wchar_t* name)
    {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        if (!::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
            return false;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD size = sizeof(m_previous);
        m_havePrevious = ::AdjustTokenPrivileges(m_handle.Get(), FALSE, &privileges, sizeof(privileges),
                                                 &m_previous, &size) != FALSE;
        return m_havePrevious;
    }
    bool RestorePrivilege()
    {
        if (!m_havePrevious)
            return true;
        m_havePrevious = false;
        return ::AdjustTokenPrivileges(m_handle.Get(), FALSE, &m_previous, sizeof(m_previous), nullptr, nullptr)
               != FALSE;
    }
    HANDLE Get() const { return m_handle.Get(); }

private:
    KernelHandle m_handle;
    TOKEN_PRIVILEGES m_previous{};
    bool m_havePrevious = false;
};

} // namespace win32
