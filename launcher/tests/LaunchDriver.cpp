// Drives a running launcher window for the checks:
//   launcher_driver send MESSAGE WPARAM [LPARAM]   SendMessage, prints the answer
//   launcher_driver post MESSAGE WPARAM LPARAM
//   launcher_driver command ID              posts WM_COMMAND with that id
//   launcher_driver window                  exit 0 when the launcher window exists
//   launcher_driver box                     waits for a message box of the
//                                           launcher, prints "title|text", presses OK
// The window is looked for by class and title, as the main program finds it;
// the commands wait up to 60 s for it. Exit 1 when there is none, 2 when a
// sent message got no answer within 10 s.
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

struct BoxSearch {
    DWORD process;
    HWND found;
};

HWND FindBox(DWORD process)
{
    BoxSearch search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<BoxSearch*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[32] = {};
            GetClassNameW(window, name, 32);
            if (owner == search->process && IsWindowVisible(window) && wcscmp(name, L"#32770") == 0) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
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
    if (command == L"box") {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        HWND box = nullptr;
        for (int i = 0; i < 600 && !(box = FindBox(process)); ++i)
            Sleep(100);
        if (!box)
            return 1;
        wchar_t title[256] = {};
        wchar_t text[1024] = {};
        GetWindowTextW(box, title, 256);
        GetDlgItemTextW(box, 0xFFFF, text, 1024);
        wprintf(L"%ls|%ls\n", title, text);
        return PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) ? 0 : 1;
    }
    if (command == L"send" && (argc == 4 || argc == 5)) {
        DWORD_PTR answer = 0;
        const LPARAM lParam = argc == 5 ? static_cast<LPARAM>(Number(argv[4])) : 0;
        if (!SendMessageTimeoutW(window, static_cast<UINT>(Number(argv[2])), static_cast<WPARAM>(Number(argv[3])),
                                 lParam, SMTO_NORMAL, 10000, &answer))
            return 2;
        wprintf(L"%lld\n", static_cast<long long>(static_cast<LRESULT>(answer)));
        return 0;
    }
    if (command == L"post" && argc == 5)
        return PostMessageW(window, static_cast<UINT>(Number(argv[2])), static_cast<WPARAM>(Number(argv[3])),
                            static_cast<LPARAM>(Number(argv[4]))) ? 0 : 1;
    if (command == L"command" && argc == 3)
        return PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(Number(argv[2])), 0) ? 0 : 1;
    fwprintf(stderr, L"usage: launcher_driver send MSG WPARAM [LPARAM] | post MSG WPARAM LPARAM | command ID | window | box\n");
    return 3;
}
