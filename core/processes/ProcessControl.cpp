/*
 * Launching starts a program, waits until it is ready for input and, when asked, keeps its handle
 * and pid in m_tracked, which EndTrackedProcesses empties, at the latest from the destructor.
 * Lookup by path walks a process snapshot, narrows it by file name and then compares the path of
 * the first module. Both ways of ending programs go through CloseProcessById.
 */
#include "core/processes/ProcessControl.h"

#include "core/processes/Kernel32Optional.h"
#include "core/processes/ProcessTerminators.h"
#include "platform/win32/Process.h"

#include <shellapi.h>

namespace {
constexpr DWORD kIdleWaitMs = 120000;
constexpr DWORD kEndWaitMs = 5000;

// "C:\a\b.exe" gives "b.exe"; a name without a backslash comes back whole.
std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Brings long and 8.3 spellings of one file to the same form for comparing. A result of 0 means
// failure and one of MAX_PATH or more means the buffer was too small; both give the path
// unchanged.
std::wstring ShortPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

bool StartWithCreateProcess(const wchar_t* file, const wchar_t* parameters, HANDLE& process, DWORD& pid)
{
    const bool haveFile = file && file[0];
    const bool haveParameters = parameters && parameters[0];
    std::wstring commandLine;
    const wchar_t* application = nullptr;
    // The quotes keep a path with spaces together as the first argument: C:\a b\x.exe with /s
    // becomes "C:\a b\x.exe" /s.
    if (haveFile && haveParameters)
        commandLine = L"\"" + std::wstring(file) + L"\" " + parameters;
    else if (haveFile)
        application = file;
    else if (haveParameters)
        commandLine = parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    process = info.hProcess;
    pid = info.dwProcessId;
    return true;
}
} // namespace

ProcessControl::~ProcessControl()
{
    EndTrackedProcesses();
}

bool ProcessControl::LaunchProcess(const wchar_t* file, const wchar_t* parameters, bool track, bool hidden)
{
    const auto getProcessId = Kernel32Optional::Instance().getProcessId;
    HANDLE process = nullptr;
    DWORD pid = 0;
    // ShellExecuteExW returns a handle but no pid, so this branch depends on GetProcessId;
    // otherwise CreateProcessW supplies both.
    if (getProcessId) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;   // the caller shows its own message
        info.lpVerb = L"open";
        info.lpFile = file;
        info.lpParameters = parameters;
        info.nShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
        // The shell can succeed without starting a new process; with no handle to wait on, that
        // counts as failure.
        if (!ShellExecuteExW(&info) || !info.hProcess)
            return false;
        process = info.hProcess;
    } else if (!StartWithCreateProcess(file, parameters, process, pid)) {
        return false;
    }
    // Non-zero is a timeout or a failure. The error is saved because CloseHandle may overwrite it;
    // the started program is not ended here.
    if (WaitForInputIdle(process, kIdleWaitMs) != 0) {
        const DWORD error = GetLastError();
        CloseHandle(process);
        SetLastError(error);
        return false;
    }
    if (!track) {
        CloseHandle(process);
        return true;
    }
    if (getProcessId)
        pid = getProcessId(process);
    m_tracked.push_back({process, pid});
    return true;
}

bool ProcessControl::FindOrKillByPath(const wchar_t* path, bool kill)
{
    if (!path || !path[0])
        return false;
    const std::wstring fullPath(path);
    if (fullPath.find(L'\\') == std::wstring::npos)
        return false;
    const std::wstring fileName = FileNameOf(fullPath);
    win32::ToolhelpSnapshot processes;
    if (!processes.Create(TH32CS_SNAPPROCESS))
        return false;
    const std::wstring wanted = ShortPath(fullPath);
    // The answer when nothing matches: true for a kill, false for a search.
    bool result = kill;
    PROCESSENTRY32W entry{};
    for (bool more = processes.FirstProcess(entry); more; more = processes.NextProcess(entry)) {
        // The cheap name test comes first, so a module snapshot is taken just for likely
        // candidates.
        if (_wcsicmp(FileNameOf(entry.szExeFile).c_str(), fileName.c_str()) != 0)
            continue;
        win32::ToolhelpSnapshot modules;
        MODULEENTRY32W module{};
        // The first module is the executable itself. A process whose modules cannot be read is
        // passed over.
        if (!modules.Create(TH32CS_SNAPMODULE, entry.th32ProcessID) || !modules.FirstModule(module))
            continue;
        if (_wcsicmp(ShortPath(module.szExePath).c_str(), wanted.c_str()) != 0)
            continue;
        if (!kill)
            return true;
        // One process that could not be ended stops the walk with false.
        if (!result)
            break;
        result = false;
        if (CloseProcessById(entry.th32ProcessID)) {
            win32::Process process;
            // Termination is asynchronous, hence the further wait. A pid that can no longer be
            // opened counts as ended.
            result = !process.Open(SYNCHRONIZE, FALSE, entry.th32ProcessID)
                     || process.Wait(kEndWaitMs) == WAIT_OBJECT_0;
        }
    }
    return result;
}

bool ProcessControl::CloseProcessById(DWORD pid)
{
    if (pid == 0)
        return false;
    win32::Process process;
    if (!process.Open(SYNCHRONIZE | PROCESS_VM_READ | PROCESS_TERMINATE, TRUE, pid))
        return false;
    EnumWindows(PostCloseToProcessWindows, static_cast<LPARAM>(pid));
    if (process.Wait(kEndWaitMs) == WAIT_OBJECT_0)
        return true;
    return process.Terminate(0);
}

void ProcessControl::EndTrackedProcesses()
{
    for (const Tracked& tracked : m_tracked) {
        // The tracked handle is still open here, which keeps Windows from giving the pid to
        // another process.
        CloseProcessById(tracked.pid);
        if (tracked.process && tracked.process != INVALID_HANDLE_VALUE)
            CloseHandle(tracked.process);
    }
    m_tracked.clear();
}
