// The mail program's stand-in (msimn.exe of the test registry's App Paths):
// holds the mutex "OutlookExpress_InstanceMutex_101897" while it runs and
// shows one top-level window that ends the program on WM_CLOSE. A second
// start while one runs ends at once, as the real program hands over to the
// first. Each start and end is one line in <program>.log beside it:
// "start <pid> <Last User ID> <Store Root of that identity>", "again <pid>",
// "close <pid>".
#include "hostsim/common/ClosableWindow.h"

#include <windows.h>

#include <string>

using hostsim::ReadUserString;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, L"OutlookExpress_InstanceMutex_101897");
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        hostsim::AppendLog(L"again " + pid);
        if (mutex)
            ::CloseHandle(mutex);
        return 0;
    }
    const std::wstring id = ReadUserString(L"Identities", L"Last User ID");
    hostsim::AppendLog(L"start " + pid + L" " + id + L" " +
                       ReadUserString(L"Identities\\" + id + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root"));
    hostsim::RunClosableWindow(instance, L"HostSimMailProgram", L"Outlook Express", show);
    if (mutex) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    return 0;
}
