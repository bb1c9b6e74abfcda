// zoebackup-tool: runs the Outlook Express backup and restore engine without
// a window, for the check scripts and the benchmark.
//   zoebackup-tool backup <area> <identity key> <user name> <unix time> [<password>]
//       makes "OE <time>" in the area, backs the identity up, then encrypts
//       the backup with the password when one is given and finishes it (its
//       "Date"); prints the folder.
//   zoebackup-tool restore <backup> <user name> new|<target id> [<work folder>]
//       restores the backup's identity of that user name into a new identity
//       or the existing one, through a working copy when a work folder is
//       given; prints "target <id>", "name <user name>" and "moved <folder>".
// Exit code: 0 done, 1 the engine answered false, 2 usage.
#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "storage/engine/CryptEngine.h"
#include "storage/tools/HeadlessDialog.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

int Backup(COutlookExpressBackupClass& engine, wchar_t** argv, int argc)
{
    const std::wstring area = argv[2];
    const std::time_t time = static_cast<std::time_t>(std::wcstoll(argv[5], nullptr, 10));
    engine.GetSeams().now = [time] { return time; };
    if (!engine.CreateBackupFolder(area + L"\\")) {
        std::printf("create failed %lu\n", ::GetLastError());
        return 1;
    }
    std::wprintf(L"folder %ls\n", engine.GetBackupFolder().c_str());
    _IDENTITYINFO identity;
    identity.key = argv[3];
    identity.userName = argv[4];
    identity.selected = 1;
    if (!engine.BackupIdentity(&identity, nullptr)) {
        std::printf("backup failed\n");
        return 1;
    }
    if (argc > 6) {
        engine.GetSeams().dataEncryptionOn = [] { return true; };
        SetDataEncryptionPassword(argv[6]);
        if (!engine.EncryptBackupData(engine.GetBackupFolder(), false))
            return 1;
    }
    if (!engine.FinishBackup()) {
        std::printf("finish failed %lu\n", ::GetLastError());
        return 1;
    }
    return 0;
}

int Restore(COutlookExpressBackupClass& engine, wchar_t** argv, int argc)
{
    const std::wstring backup = argv[2], target = argv[4];
    _IDENTITYINFO identity;
    identity.userName = argv[3];
    identity.folder = backup + L"\\Identities\\" + IdentityFolderName(identity.userName) + L"\\";
    auto flag = [&](const wchar_t* key) {
        return std::wcstol(ReadDescriptorString(identity.folder, L"Identity", key).c_str(), nullptr, 10);
    };
    identity.id = ReadDescriptorString(identity.folder, L"Identity", L"ID");
    identity.messages = flag(L"Messages");
    identity.messageRules = flag(L"Message Rules");
    identity.blocked = flag(L"Blocked");
    identity.signatures = flag(L"Signatures");
    identity.accounts = flag(L"Accounts");
    identity.settings = flag(L"Settings");
    if (target == L"new") {
        engine.CreateRestoredIdentity(&identity);
        if (identity.targetId.empty())
            return 1;
    } else {
        identity.targetId = target;
        identity.targetKey = L"Identities\\" + target;
    }
    if (argc > 5) {
        engine.CopyIdentitiesToTemp({&identity}, std::wstring(argv[5]) + L"\\", nullptr);
        engine.PrepareRestoreCopy(backup, argv[5]);
    }
    const bool done = engine.RestoreIdentity(&backup, &identity, nullptr);
    std::wprintf(L"target %ls\nname %ls\nmoved %ls\n", identity.targetId.c_str(), identity.targetUserName.c_str(),
                 engine.GetMovedStoreFolder().c_str());
    return done ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (!((command == L"backup" && (argc == 6 || argc == 7)) || (command == L"restore" && (argc == 5 || argc == 6)))) {
        std::fwprintf(stderr, L"usage: zoebackup-tool backup <area> <key> <user> <time> [<password>]\n"
                              L"       zoebackup-tool restore <backup> <user> new|<target id> [<work>]\n");
        return 2;
    }
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring hostTemp = temp;
    while (!hostTemp.empty() && hostTemp.back() == L'\\')
        hostTemp.pop_back();
    EnvironmentMap map;
    map.Set(L"QVX_HOST_TEMP_PATH", hostTemp);
    map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    if (command == L"backup")
        map.Set(L"g_szOutlookExpressBackupsPath", argv[2]);
    SetAppEnvironment(&map);
    COutlookExpressBackupClass engine;
    engine.GetSeams().makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<HeadlessDialog>(); }, nullptr, false);
    };
    engine.GetSeams().reportError = [](const std::wstring& text) { std::wprintf(L"error %ls\n", text.c_str()); };
    const int result = command == L"backup" ? Backup(engine, argv, argc) : Restore(engine, argv, argc);
    SetAppEnvironment(nullptr);
    return result;
}
