// The fake firefox.exe: appends one line to "firefox-log.txt" beside itself,
// "<command line>|<XRE_PROFILE_PATH>" in UTF-8, and ends at once with 0. The
// folder "defaults\profile" beside it is the installed default profile.
#include "core/files/HtmlEscape.h"

#include <windows.h>

#include <string>

int wmain()
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring log(self);
    log = log.substr(0, log.find_last_of(L'\\') + 1) + L"firefox-log.txt";
    std::wstring profile(8192, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"XRE_PROFILE_PATH", profile.data(), 8192);
    profile.resize(length < 8192 ? length : 0);
    const std::string line = WideToUtf8(std::wstring(::GetCommandLineW()) + L"|" + profile) + "\r\n";
    HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == line.size() ? 0 : 1;
}
