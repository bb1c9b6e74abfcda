// Drives the Windows Mail engine for the outside checks:
//   zwinmail-tool backup <folder> [mask]
//   zwinmail-tool restore <folder> [mask]
// The mask defaults to everything (15). Each error is printed as the
// Windows Mail page reports it; the exit code is 0 without errors, 1 else.
#include "mailbackup/winmail/WinMail.h"

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if ((command != L"backup" && command != L"restore") || argc < 3 || argc > 4) {
        std::fwprintf(stderr, L"usage: zwinmail-tool backup|restore <folder> [mask]\n");
        return 1;
    }
    const int mask = argc == 4 ? static_cast<int>(std::wcstol(argv[3], nullptr, 10)) : 15;
    WinMail engine;
    engine.SetBackupFolder(argv[2]);
    if (command == L"backup")
        engine.StartBackup(mask);
    else
        engine.StartRestore(mask);
    while (engine.GetProgress(nullptr, false) != WINMAIL_IDLE)
        ::Sleep(50);
    for (int i = 0; i < engine.GetErrorCount(); ++i)
        std::fwprintf(stderr, L"[%ls][%ls]\n", engine.GetErrorOperation(i), engine.GetErrorMessage(i));
    return engine.GetErrorCount() ? 1 : 0;
}
