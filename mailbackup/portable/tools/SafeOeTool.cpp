// zsafeoe-tool: runs Virudavo Rododir Express without a window, for the
// check scripts. The host folder gives QVX_HOST_EXEC_PATH (<host>\exec, the
// state file's folder) and QVX_HOST_TEMP_PATH (<host>\temp); a password
// other than "-" turns the device's data encryption on.
//   zsafeoe-tool <host> <password> start <identity folder> <ready file> [<step>]
//       starts the portable use on the backup's identity, then (or at the
//       hook after that step of the start) writes the ready file and waits
//       to be ended: a crash.
//   zsafeoe-tool <host> <password> cycle <identity folder>
//       starts, runs the repair, starts again on the same backup, ends the
//       use; prints "start 1", "active 1", "after repair 1", "again 1",
//       "in use 1", "restore 0", "active 0".
//   zsafeoe-tool <host> <password> repair
//       the repair of a crashed use; prints "message <text id>" per box.
//   zsafeoe-tool <host> <password> end
//       ends a use that never started; prints "restore <result>".
// Exit code: 0 done, 1 a step answered false, 2 usage.
#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "storage/engine/CryptEngine.h"
#include "storage/tools/HeadlessDialog.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

_IDENTITYINFO ReadRecord(const std::wstring& folder)
{
    _IDENTITYINFO record;
    record.folder = folder;
    record.id = ReadDescriptorString(folder, L"Identity", L"ID");
    record.userName = ReadDescriptorString(folder, L"Identity", L"Username");
    record.accounts = 1;
    record.selected = 1;
    return record;
}

void WriteReady(const std::wstring& file, const std::wstring& text)
{
    const std::wstring part = file + L".part";
    FILE* out = _wfopen(part.c_str(), L"w");
    if (out) {
        std::fwprintf(out, L"%ls\n", text.c_str());
        std::fclose(out);
    }
    ::MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The mail program starts on its own time; the tool waits for its mutex the
// way a user would wait for its window.
void WaitForMailProgram()
{
    for (int i = 0; i < 600 && !CSafeOutlookExpress::IsMailProgramRunning(); ++i)
        ::Sleep(50);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 3 ? argv[3] : L"";
    if (!((command == L"start" && (argc == 6 || argc == 7)) || (command == L"cycle" && argc == 5) ||
          ((command == L"repair" || command == L"end") && argc == 4))) {
        std::fwprintf(stderr, L"usage: zsafeoe-tool <host> <password|-> start <folder> <ready> [<step>]\n"
                              L"       zsafeoe-tool <host> <password|-> cycle <folder> | repair | end\n");
        return 2;
    }
    const std::wstring host = argv[1], password = argv[2];
    CreateDirectoryTree((host + L"\\exec").c_str(), false);
    CreateDirectoryTree((host + L"\\temp").c_str(), false);
    EnvironmentMap map;
    map.Set(L"QVX_HOST_EXEC_PATH", host + L"\\exec");
    map.Set(L"QVX_HOST_TEMP_PATH", host + L"\\temp");
    map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    SetAppEnvironment(&map);
    if (password != L"-")
        SetDataEncryptionPassword(password.c_str());
    PortableOeState& state = CSafeOutlookExpress::State();
    state.seams.showMessage = [](UINT id) { std::wprintf(L"message %u\n", id); std::fflush(stdout); };
    state.seams.prepareEngine = [password](COutlookExpressBackupClass& engine) {
        engine.GetSeams().dataEncryptionOn = [password] { return password != L"-"; };
        engine.GetSeams().makeCryptEngine = [] {
            return std::make_unique<CryptEngine>([] { return std::make_unique<HeadlessDialog>(); }, nullptr, false);
        };
        engine.GetSeams().reportError = [](const std::wstring& text) { std::wprintf(L"error %ls\n", text.c_str()); };
    };
    int result = 0;
    {
        CSafeOutlookExpress safe;
        if (command == L"start") {
            const std::wstring ready = argv[5];
            const int hook = argc > 6 ? static_cast<int>(std::wcstol(argv[6], nullptr, 10)) : 0;
            state.seams.afterStep = [ready, hook](int step) {
                if (step != hook)
                    return;
                WriteReady(ready, L"step " + std::to_wstring(step));
                ::Sleep(INFINITE);
            };
            _IDENTITYINFO record = ReadRecord(argv[4]);
            const bool started = safe.StartPortable(&record);
            if (started)
                WaitForMailProgram();
            WriteReady(ready, started ? L"started" : L"failed");
            ::Sleep(INFINITE);
        } else if (command == L"cycle") {
            _IDENTITYINFO record = ReadRecord(argv[4]);
            const bool first = safe.StartPortable(&record);
            WaitForMailProgram();
            std::wprintf(L"start %d\nactive %d\n", first ? 1 : 0, IsPortableOutlookExpressActive());
            // The page opening runs the repair: a use of this program is not a crash.
            RepairOutlookExpressState();
            std::wprintf(L"after repair %d\n", IsPortableOutlookExpressActive());
            _IDENTITYINFO again = ReadRecord(argv[4]);
            const bool second = safe.StartPortable(&again);
            ::Sleep(2000);   // the second start hands over to the first and ends
            std::wprintf(L"again %d\n", second ? 1 : 0);
            std::wprintf(L"in use %d\n", safe.IsBackupInUse(std::wstring(argv[4]).substr(0, 8)) ? 1 : 0);
            const int restored = safe.RestoreComputerSettings();
            std::wprintf(L"restore %d\nactive %d\n", restored, IsPortableOutlookExpressActive());
            result = first && second ? 0 : 1;
        } else if (command == L"repair") {
            RepairOutlookExpressState();
        } else {
            std::wprintf(L"restore %d\n", safe.RestoreComputerSettings());
        }
    }
    SetAppEnvironment(nullptr);
    return result;
}
