// Stands in for Internet Explorer in the vault checks (named by App Paths):
// appends "start <pid> <argument count>" and one "arg <text>" line per
// argument (as CommandLineToArgvW splits them) to <program>.log, then keeps
// a window open until it is closed or the process is ended.
#include "hostsim/common/ClosableWindow.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    hostsim::AppendLog(L"start " + std::to_wstring(::GetCurrentProcessId()) + L" " +
                       std::to_wstring(count > 0 ? count - 1 : 0));
    for (int i = 1; i < count; ++i)
        hostsim::AppendLog(std::wstring(L"arg ") + arguments[i]);
    ::LocalFree(arguments);
    hostsim::RunClosableWindow(instance, L"HostSimArgumentRecorder", L"Internet Explorer", show);
    return 0;
}
