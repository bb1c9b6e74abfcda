// IoctlSetup.exe: copies the controller maker's IoctlSvc.exe from its own
// folder into the system folder and runs that copy hidden, in the system
// folder, with the arguments IoctlSetup was given (" -i" installs the
// service, " -u" removes it). Shows nothing; the exit code is the report:
// 0 when the service program ended with 0, -1 otherwise.
#include "platform/win32/Handle.h"
#include "platform/win32/ModulePath.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr int kFailed = -1;
constexpr wchar_t kServiceProgram[] = L"IoctlSvc.exe";

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The new copy is written beside the target and renamed over it, so the
// system folder holds the old program or the new one, never a cut one. A
// copy that cannot be placed (the running service holds the old one) leaves
// the old one to run.
void PlaceServiceProgram(const std::wstring& source, const std::wstring& target)
{
    const std::wstring fresh = target + L".new";
    if (!CopyFileW(source.c_str(), fresh.c_str(), FALSE))
        return;
    if (!MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileW(fresh.c_str());
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t* arguments, int)
{
    const std::wstring source = win32::ProgramFolder() + kServiceProgram;
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return kFailed;
    // Without a source the copy in the system folder stays as it is.
    if (!IsFile(source))
        return kFailed;
    const std::wstring target = std::wstring(system) + L"\\" + kServiceProgram;
    PlaceServiceProgram(source, target);

    std::wstring text = L"\"" + target + L"\" " + (arguments ? arguments : L"");
    std::vector<wchar_t> commandLine(text.begin(), text.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, system, &startup, &started))
        return kFailed;
    win32::KernelHandle process(started.hProcess);
    win32::KernelHandle thread(started.hThread);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode == 0 ? 0 : kFailed;
}
