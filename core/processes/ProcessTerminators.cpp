/*
 * Ends processes by pid, by executable name or by full path, going from polite to forceful.
 * CloseOrTerminateProcess posts WM_CLOSE, waits, terminates through its own handle and finally
 * falls back to TerminateProcessById, which can retry with the debug privilege.
 * KillProcessesByModulePath applies that sequence to each match in a process snapshot.
 */
#include "core/processes/ProcessTerminators.h"

#include "platform/win32/Process.h"
#include "platform/win32/Token.h"

#include <string>

namespace {
constexpr DWORD kEndWaitMs = 5000;
constexpr DWORD kPauseAfterKillMs = 500;

const wchar_t* FileNamePart(const wchar_t* path)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

// Opens the process for termination with SeDebugPrivilege switched on for
// this one open.
bool OpenWithDebugPrivilege(DWORD pid, win32::Process& process)
{
    win32::Token token;
    // ERROR_NO_TOKEN means the thread is not impersonating, so the process token is the one in
    // effect; other errors give up.
    if (!token.OpenThread(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY)) {
        if (GetLastError() != ERROR_NO_TOKEN || !token.OpenProcess(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY))
            return false;
    }
    if (!token.EnablePrivilege(L"SeDebugPrivilege"))
        return false;
    // Windows reports success even when the account does not hold the privilege; just the last
    // error tells.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        token.RestorePrivilege();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const bool opened = process.Open(PROCESS_TERMINATE, FALSE, pid);
    // Restoring the privilege may change the last error, so the result of the open is carried
    // across it.
    const DWORD error = GetLastError();
    token.RestorePrivilege();
    SetLastError(error);
    return opened;
}
} // namespace

BOOL CALLBACK PostCloseToProcessWindows(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

bool TerminateProcessById(DWORD pid)
{
    win32::Process process;
    if (!process.Open(PROCESS_TERMINATE, FALSE, pid)) {
        // The privilege helps against denied access alone; a pid that does not exist fails at
        // once.
        if (GetLastError() != ERROR_ACCESS_DENIED || !OpenWithDebugPrivilege(pid, process))
            return false;
    }
    return process.Terminate(static_cast<UINT>(-1));
}

HANDLE FindProcessByExeName(const wchar_t* name, DWORD& pid)
{
    win32::ToolhelpSnapshot processes;
    if (!name || !processes.Create(TH32CS_SNAPPROCESS))
        return nullptr;
    PROCESSENTRY32W entry{};
    for (bool more = processes.FirstProcess(entry); more; more = processes.NextProcess(entry)) {
        if (_wcsicmp(FileNamePart(entry.szExeFile), name) != 0)
            continue;
        win32::Process process;
        // A match that cannot be opened ends the search; later processes of the same name are not
        // tried. pid is written only on success.
        if (!process.Open(SYNCHRONIZE | PROCESS_TERMINATE, TRUE, entry.th32ProcessID))
            return nullptr;
        pid = entry.th32ProcessID;
        // Detach hands the handle to the caller, so the wrapper does not close it on return.
        return process.Detach();
    }
    return nullptr;
}

bool CloseOrTerminateProcess(const wchar_t* name, DWORD pid)
{
    win32::Process process;
    // A non-zero pid wins and name is then ignored. With 0 the lookup fills in pid, which the
    // window search and the last attempt below need.
    if (pid)
        process.Open(SYNCHRONIZE | PROCESS_TERMINATE, TRUE, pid);
    else
        process = win32::Process(FindProcessByExeName(name, pid));
    if (!process.IsValid())
        return false;
    EnumWindows(PostCloseToProcessWindows, static_cast<LPARAM>(pid));
    if (process.Wait(kEndWaitMs) == WAIT_OBJECT_0)
        return true;
    if (process.Terminate(0))
        return true;
    // The failed handle is given up, and the pid is opened afresh with termination rights alone.
    process.Close();
    return TerminateProcessById(pid);
}

void KillProcessesByModulePath(const wchar_t* path)
{
    win32::ToolhelpSnapshot processes;
    if (!path || !processes.Create(TH32CS_SNAPPROCESS))
        return;
    PROCESSENTRY32W entry{};
    for (bool more = processes.FirstProcess(entry); more; more = processes.NextProcess(entry)) {
        win32::Process process;
        if (!process.Open(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, TRUE, entry.th32ProcessID))
            continue;
        // The shell is skipped by file name, whatever folder it runs from.
        if (_wcsicmp(FileNamePart(entry.szExeFile), L"explorer.exe") == 0)
            continue;
        win32::ToolhelpSnapshot modules;
        MODULEENTRY32W module{};
        if (!modules.Create(TH32CS_SNAPMODULE, entry.th32ProcessID) || !modules.FirstModule(module))
            continue;
        // Full paths are compared as text without regard to case, so a short 8.3 spelling does not
        // match a long one.
        if (_wcsicmp(module.szExePath, path) != 0)
            continue;
        process.Close();
        CloseOrTerminateProcess(entry.szExeFile, entry.th32ProcessID);
        Sleep(kPauseAfterKillMs);
    }
}
