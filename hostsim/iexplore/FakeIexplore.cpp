// The stand-in for Internet Explorer's program, named by the test
// registry's App Paths\IEXPLORE.EXE (Wine's own needs Wine Gecko). It shows
// one top-level window that ends the program on WM_CLOSE. Beside the
// program, <program>.log (UTF-8) gets "start <pid> <Window Title>|<Start
// Page>|<Favorites folder>" as the browser would read them, and
// "close <pid>".
#include "hostsim/common/ClosableWindow.h"

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    using hostsim::ReadUserString;
    constexpr const wchar_t* kMain = L"Software\\Microsoft\\Internet Explorer\\Main";
    constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    hostsim::AppendLog(L"start " + std::to_wstring(::GetCurrentProcessId()) + L" " +
                       ReadUserString(kMain, L"Window Title") + L"|" + ReadUserString(kMain, L"Start Page") + L"|" +
                       ReadUserString(kShellFolders, L"Favorites"));
    hostsim::RunClosableWindow(instance, L"HostSimInternetExplorer", L"Internet Explorer", show);
    return 0;
}
