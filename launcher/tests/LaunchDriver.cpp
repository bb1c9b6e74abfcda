// Drives a running launcher window for the checks:
//   launcher_driver send MESSAGE WPARAM     SendMessage, prints the answer
//   launcher_driver post MESSAGE WPARAM LPARAM
//   launcher_driver command ID              posts WM_COMMAND with that id
//   launcher_driver window                  exit 0 when the launcher window exists
// The window is looked for by class and title, as the main program finds it;
// send and post wait up to 60 s for it. Exit 1 when there is none, 2 when a
// sent message got no answer within 30 s.
#include "launcher/LaunchNames.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND FindLauncher(DWORD waitMs)
{
    const ULONGLONG end = GetTickCount64() + waitMs;
    for (;;) {
        if (HWND window = FindWindowW(launch::kWindowClass, launch::kWindowTitle))
            return window;
        if (GetTickCount64() >= end)
            return nullptr;
        Sleep(100);
    }
}

long long Number(const wchar_t* text)
{
    return static_cast<long long>(wcstoll(text, nullptr, 0));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"window")
        return FindLauncher(0) ? 0 : 1;
    HWND window = FindLauncher(60000);
    if (!window)
        return 1;
    if (command == L"send" && argc == 4) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, static_cast<UINT>(Number(argv[2])), static_cast<WPARAM>(Number(argv[3])), 0,
                                 SMTO_NORMAL, 30000, &answer))
            return 2;
        wprintf(L"%lld\n", static_cast<long long>(static_cast<LRESULT>(answer)));
        return 0;
    }
    if (command == L"post" && argc == 5)
        return PostMessageW(window, static_cast<UINT>(Number(argv[2])), static_cast<WPARAM>(Number(argv[3])),
                            static_cast<LPARAM>(Number(argv[4]))) ? 0 : 1;
    if (command == L"command" && argc == 3)
        return PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(Number(argv[2])), 0) ? 0 : 1;
    fwprintf(stderr, L"usage: launcher_driver send MSG WPARAM | post MSG WPARAM LPARAM | command ID | window\n");
    return 3;
}
