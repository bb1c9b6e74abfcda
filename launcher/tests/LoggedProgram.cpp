// Zentavo.exe of the launcher checks: appends one line to launched.txt in its
// current folder: that folder, its own path and the time it was created (in
// 100-ns units), then ends.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t module[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const unsigned long long stamp = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                                     created.dwLowDateTime;
    FILE* log = _wfopen(L"launched.txt", L"a");
    if (!log)
        return 1;
    fwprintf(log, L"%ls|%ls|%llu\n", folder, module, stamp);
    fclose(log);
    return 0;
}
