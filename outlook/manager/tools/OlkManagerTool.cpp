// Drives a sync manager for the outside checks (UTF-8 output, one fact a
// line):
//   zolkmanager-tool pair DEVICE MAPPING COMPUTER DEVICEPROFILE PASSWORD
//     lists the computer's profiles, creates the device profile with a
//     store, pairs it with COMPUTER (Inbox both ways with Synchronize,
//     Calendar on the computer side with Export, a device-only folder
//     "Field Notes" with Import), sets the four settings and ends MAPI.
//   zolkmanager-tool list DEVICE MAPPING PASSWORD
//     the device profiles with the computer profile each is paired with
//     here, and the settings.
//   zolkmanager-tool sync DEVICE MAPPING COMPUTER DEVICEPROFILE FOLDER RULE
//     pairs the first stores of the two profiles, sets RULE on FOLDER (both
//     sides; several folders separated by commas) and synchronises; prints
//     the result and each folder's counts.
//   zolkmanager-tool activation DEVICE DEVICEPROFILE STEPS
//     creates the device profile with a store and activates it; then, each
//     time after creating a file in the folder STEPS and waiting for the
//     check's answer file: "activated" (waits for "go"), tries activation
//     from a second manager and deactivation while Outlook runs,
//     "refused" (waits for "go"), closes Outlook and deactivates twice.
//   zolkmanager-tool srs PATH SIZE
//     a structured storage file whose stream "__CollDataStm" holds SIZE
//     bytes 0, 1, 2, ...
// An empty PASSWORD keeps the files plain. Ends with 0 when every step
// answered as expected.
#include "core/files/HtmlEscape.h"
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MProfileList.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace mmapi_utils;
using namespace olkmanager::test;

namespace {

void Say(const std::wstring& line)
{
    const std::string text = WideToUtf8(line) + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

MapiManager* Open(const wchar_t* device, const wchar_t* mapping, const wchar_t* password)
{
    IQJOlkSyncManager* made = nullptr;
    if (CreateMapiManager(&made) != 0 || !made)
        return nullptr;
    auto* manager = static_cast<MapiManager*>(made);
    if (*password) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        manager->SetDeviceStorage(temp, password, false, false, nullptr);
    }
    const int result = manager->Initialize(device, mapping);
    Say(L"initialise " + std::to_wstring(result) + L" version " + std::to_wstring(manager->OutlookVersion()));
    if (result != 0) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

int Pair(const wchar_t* device, const wchar_t* mapping, const wchar_t* computerName, const wchar_t* deviceName,
         const wchar_t* password)
{
    MapiManager* manager = Open(device, mapping, password);
    if (!manager)
        return 1;
    int failures = 0;
    auto expect = [&](const wchar_t* step, int result) {
        Say(std::wstring(step) + L" " + std::to_wstring(result));
        failures += result != 0;
    };
    IQJOlkProfileList* computers = nullptr;
    expect(L"profiles", manager->GetProfiles(&computers));
    for (int i = 0; computers && i < computers->GetCount(); ++i)
        Say(std::wstring(L"computer ") + computers->GetAt(i)->GetName());
    IQJOlkProfile* computer = computers ? computers->FindByName(computerName) : nullptr;
    IQJOlkProfile* profile = manager->CreatePrivateProfile(deviceName);
    IQJOlkMsgStoreInfo* store = profile ? profile->CreateStore(nullptr) : nullptr;
    if (computer && store && computer->GetStoreCount() > 0) {
        auto* devices = new MProfileList();
        devices->Add(profile);
        expect(L"save", manager->SavePrivateProfiles(devices));
        IQJOlkMsgStoreInfo* computerStore = computer->GetStore(0);
        expect(L"stores", computerStore->SetPartner(store));
        IQJOlkFolder* computerRoot = computerStore->GetRootFolder();
        IQJOlkFolder* deviceRoot = store->GetRootFolder();
        IQJOlkFolder* notes = MakeFolderIn(store, L"Field Notes");
        IQJOlkFolder* inbox = ChildNamed(computerRoot, L"Inbox");
        IQJOlkFolder* calendar = ChildNamed(computerRoot, L"Calendar");
        if (notes && inbox && calendar) {
            expect(L"rule-device", notes->SetPartner(2, nullptr));
            expect(L"rule-inbox", inbox->SetPartner(1, ChildNamed(deviceRoot, L"Inbox")));
            expect(L"rule-calendar", calendar->SetPartner(3, nullptr));
            expect(L"pair", manager->PairProfiles(computer, profile));
        } else {
            Say(L"folders missing");
            ++failures;
        }
        devices->Release();
    } else {
        Say(L"no computer profile or device store");
        ++failures;
        if (profile)
            profile->Release();
    }
    if (computers)
        computers->Release();
    manager->SetMaxMessageSize(1048576);
    manager->SetMaxAttachmentSize(65536);
    manager->SetDateFilter(0x8A1B2C3D, 0x01C72D4C, 1);
    manager->SetConflictMode(kConflictComputerWins);
    manager->Release();
    ShutdownMapi();
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    if (callCount)
        Say(L"MAPIInitialize " + std::to_wstring(callCount("MAPIInitialize")) + L" MAPIUninitialize " +
            std::to_wstring(callCount("MAPIUninitialize")));
    return failures ? 1 : 0;
}

// A manager with both profile lists; everything goes, MAPI last, with it.
struct Listed {
    Listed(const wchar_t* device, const wchar_t* mapping, const wchar_t* password)
        : manager(Open(device, mapping, password))
    {
        if (!manager)
            return;
        listed = manager->GetProfiles(&computers);
        opened = manager->GetPrivateProfiles(&devices);
        Say(L"lists " + std::to_wstring(listed) + L" " + std::to_wstring(opened));
    }
    ~Listed()
    {
        if (devices)
            devices->Release();
        if (computers)
            computers->Release();
        if (manager)
            manager->Release();
        ShutdownMapi();
    }
    MapiManager* manager;
    IQJOlkProfileList* computers = nullptr;
    IQJOlkProfileList* devices = nullptr;
    int listed = -1;
    int opened = -1;
};

int List(const wchar_t* device, const wchar_t* mapping, const wchar_t* password)
{
    Listed session(device, mapping, password);
    MapiManager* manager = session.manager;
    if (!manager)
        return 1;
    IQJOlkProfileList* computers = session.computers;
    IQJOlkProfileList* devices = session.devices;
    for (int i = 0; devices && i < devices->GetCount(); ++i) {
        IQJOlkProfile* profile = devices->GetAt(i);
        IQJOlkProfile* paired = manager->FindPairedProfile(profile, computers);
        Say(std::wstring(L"device ") + profile->GetName() +
            (paired ? std::wstring(L" paired ") + paired->GetName() : std::wstring(L" unpaired")));
    }
    FILETIME date{};
    BYTE after = 0;
    manager->GetDateFilter(&date, &after);
    Say(L"settings " + std::to_wstring(manager->GetMaxMessageSize()) + L" " +
        std::to_wstring(manager->GetMaxAttachmentSize()) + L" " + std::to_wstring(after) + L" " +
        std::to_wstring(date.dwHighDateTime) + L" " + std::to_wstring(date.dwLowDateTime) + L" " +
        std::to_wstring(manager->GetConflictMode()));
    return session.listed == 0 && session.opened == 0 ? 0 : 1;
}

// Prints what the run reports.
class PrintedProgress : public IQJOlkSyncProgress {
public:
    int BeginProfilePair(IQJOlkProfile*, IQJOlkProfile*) override { return 0; }
    int BeginStore(IQJOlkMsgStoreInfo*) override { return 0; }
    int BeginFolder(IQJOlkFolder* folder) override
    {
        Say(std::wstring(L"folder ") + folder->GetName());
        return 0;
    }
    int EndFolder(int a, int b, int c, int d, int e, int f, int g, int h) override
    {
        std::wstring line = L"end";
        for (int value : {a, b, c, d, e, f, g, h})
            line += L" " + std::to_wstring(value);
        Say(line);
        return 0;
    }
    int EndSync() override { return 0; }
    int ItemStep(int, const wchar_t*) override { return 0; }
};

int Sync(const wchar_t* device, const wchar_t* mapping, const wchar_t* computerName, const wchar_t* deviceName,
         const wchar_t* folderName, int rule)
{
    Listed session(device, mapping, L"");
    MapiManager* manager = session.manager;
    if (!manager)
        return 1;
    IQJOlkProfileList* computers = session.computers;
    IQJOlkProfileList* devices = session.devices;
    IQJOlkProfile* computer = computers ? computers->FindByName(computerName) : nullptr;
    IQJOlkProfile* profile = devices ? devices->FindByName(deviceName) : nullptr;
    int result = -3;
    if (computer && profile && computer->GetStoreCount() > 0 && profile->GetStoreCount() > 0) {
        manager->FindPairedProfile(profile, computers);
        IQJOlkMsgStoreInfo* computerStore = computer->GetStore(0);
        IQJOlkMsgStoreInfo* deviceStore = profile->GetStore(0);
        computerStore->SetPartner(deviceStore);
        // One folder, or several separated by commas.
        bool ruled = true;
        std::wstring names = folderName;
        for (size_t start = 0; start <= names.size();) {
            const size_t end = std::min(names.find(L',', start), names.size());
            const std::wstring name = names.substr(start, end - start);
            IQJOlkFolder* mine = ChildNamed(computerStore->GetRootFolder(), name.c_str());
            IQJOlkFolder* theirs = ChildNamed(deviceStore->GetRootFolder(), name.c_str());
            ruled = ruled && mine && theirs && mine->SetPartner(rule, theirs) == 0;
            start = end + 1;
        }
        if (ruled) {
            PrintedProgress progress;
            result = manager->SyncProfilePair(computer, profile, &progress);
        }
    }
    Say(L"sync " + std::to_wstring(result));
    return result == 0 ? 0 : 1;
}

// Creates STEPS\name, then waits (up to 5 minutes) for STEPS\go and takes
// it away; false when it never came.
bool Step(const std::wstring& steps, const wchar_t* name)
{
    Write(steps + L"\\" + name, "");
    const std::wstring go = steps + L"\\go";
    for (int i = 0; i < 3000; ++i) {
        if (DeleteFileW(go.c_str()))
            return true;
        Sleep(100);
    }
    return false;
}

int Activation(const wchar_t* device, const wchar_t* deviceName, const wchar_t* steps)
{
    MapiManager* manager = Open(device, (std::wstring(device) + L"PC-A").c_str(), L"");
    if (!manager)
        return 1;
    int failures = 0;
    auto expect = [&](const wchar_t* step, int result, int wanted) {
        Say(std::wstring(step) + L" " + std::to_wstring(result));
        failures += result != wanted;
    };
    IQJOlkProfile* profile = manager->CreatePrivateProfile(deviceName);
    auto* devices = new MProfileList();
    if (profile && profile->CreateStore(nullptr)) {
        devices->Add(profile);
        expect(L"save", manager->SavePrivateProfiles(devices), 0);
        expect(L"activate", manager->ActivateProfile(profile), 0);
        failures += !Step(steps, L"activated");
        IQJOlkSyncManager* other = nullptr;
        if (CreateMapiManager(&other) == 0 && other->Initialize(device, nullptr) == 0)
            expect(L"activate-elsewhere", other->ActivateProfile(profile), -6);
        else
            ++failures;
        if (other)
            other->Release();
        expect(L"deactivate", manager->DeactivateProfile(), -6);
        failures += !Step(steps, L"refused");
        failures += !CloseOutlook();
        expect(L"deactivate", manager->DeactivateProfile(), 0);
        expect(L"deactivate", manager->DeactivateProfile(), 0);
    } else {
        Say(L"no device store");
        ++failures;
        if (profile)
            profile->Release();
    }
    devices->Release();
    manager->Release();
    ShutdownMapi();
    return failures ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"pair" && argc == 7)
        return Pair(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == L"sync" && argc == 8)
        return Sync(argv[2], argv[3], argv[4], argv[5], argv[6], _wtoi(argv[7]));
    if (command == L"list" && argc == 5)
        return List(argv[2], argv[3], argv[4]);
    if (command == L"activation" && argc == 5)
        return Activation(argv[2], argv[3], argv[4]);
    if (command == L"srs" && argc == 4)
        return WriteCollectionFile(argv[2], static_cast<ULONG>(_wtoi(argv[3]))) ? 0 : 1;
    fwprintf(stderr, L"usage: zolkmanager-tool pair DEVICE MAPPING COMPUTER DEVICEPROFILE PASSWORD | "
                     L"list DEVICE MAPPING PASSWORD | sync DEVICE MAPPING COMPUTER DEVICEPROFILE FOLDER RULE | "
                     L"activation DEVICE DEVICEPROFILE STEPS | srs PATH SIZE\n");
    return 2;
}
