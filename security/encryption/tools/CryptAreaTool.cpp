// zcryptarea-tool: runs the data-area encryption engine without a window,
// for the check scripts.
//   zcryptarea-tool encfolder|decfolder <folder> <password> [filter]
//   zcryptarea-tool encdocs|decdocs <data folder> <password>
//   zcryptarea-tool --stored <settings row 6 text> <one of the above>
//     runs under the program's password check against that row
//   zcryptarea-tool --enc <one of the above>
//     encrypted files bear ".enc", as in the program once data is protected
// The host temp folder is the user's; "My Documents" lies in the data
// folder, as "My Documents.zip" or as a folder. Prints "ok" and exits 0, or
// prints the engine's result text and exits 1 (2 for bad arguments).
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/DataPasswordCheck.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/tools/HeadlessDialog.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    bool encNames = false;
    if (argc > 1 && std::wcscmp(argv[1], L"--enc") == 0) {
        encNames = true;
        --argc;
        ++argv;
    }
    if (argc > 2 && std::wcscmp(argv[1], L"--stored") == 0) {
        DataPasswordCheck::Set(MakeStoredPasswordCheck(argv[2]));
        argc -= 2;
        argv += 2;
    }
    EncFileExtensionSetting::Set(encNames);
    if (argc < 4) {
        std::fwprintf(stderr, L"usage: zcryptarea-tool encfolder|decfolder|encdocs|decdocs <path> <password> "
                              L"[filter]\n");
        return 2;
    }
    const std::wstring command = argv[1], path = argv[2];
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring hostTemp = temp;
    while (!hostTemp.empty() && hostTemp.back() == L'\\')
        hostTemp.pop_back();
    EnvironmentMap map;
    map.Set(L"QVX_HOST_TEMP_PATH", hostTemp);
    map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    map.Set(L"QVX_DEVICE_DATA_PATH", path);
    map.Set(L"g_szDocumentsPath", path + L"\\My Documents");
    SetAppEnvironment(&map);
    CryptEngine engine([] { return std::make_unique<HeadlessDialog>(); }, nullptr, encNames);
    bool done = false;
    if (command == L"encfolder")
        done = engine.EncryptFolder(path.c_str(), argv[3], argc > 4 ? argv[4] : L"");
    else if (command == L"decfolder")
        done = engine.DecryptFolder(path.c_str(), argv[3]);
    else if (command == L"encdocs")
        done = engine.EncryptMyDocuments(argv[3]);
    else if (command == L"decdocs")
        done = engine.DecryptMyDocuments(argv[3]);
    else
        return 2;
    SetAppEnvironment(nullptr);
    DataPasswordCheck::Set({});
    if (done) {
        std::wprintf(L"ok\n");
        return 0;
    }
    std::wprintf(L"%ls\n", engine.GetResultText());
    return 1;
}
