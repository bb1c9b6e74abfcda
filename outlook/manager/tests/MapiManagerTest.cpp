// The sync manager under Wine on the MAPI stand-in and the fake Outlook:
// Outlook's version and width, MAPI started once per process, its folders,
// the settings file kept encrypted between sessions, and device profiles
// paired with a computer profile folder by folder, per computer.
#include "outlook/manager/ItemIdentity.h"
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/state/MappingsFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using namespace mmapi_utils;
using namespace olkmanager::test;

namespace {

// Ends with a backslash because file names are appended directly and DeleteTree needs it.
const wchar_t kRoot[] = L"E:\\zolkmgr-test\\";
const wchar_t kComputerProfile[] = L"Zentavo Manager Test";
// Also serves as a stem for file names in the removal test, which checks that files with this stem
// go and near matches stay.
const wchar_t kDeviceProfile[] = L"Backup of (PC-A)Outlook";

// Lets unique_ptr give the manager up through Release instead of delete. unique_ptr does not call
// its deleter for a null pointer, so no check is needed here.
struct ManagerDeleter {
    void operator()(MapiManager* manager) const { manager->Release(); }
};
using ManagerPtr = std::unique_ptr<MapiManager, ManagerDeleter>;
struct ListDeleter {
    void operator()(IQJOlkProfileList* list) const { list->Release(); }
};
using ListPtr = std::unique_ptr<IQJOlkProfileList, ListDeleter>;

// The tests need methods of the concrete class, such as IsUnicode and PassesFilters, so the
// interface pointer is cast down. A failed creation is recorded by the EXPECT but does not stop
// the caller.
ManagerPtr NewManager()
{
    IQJOlkSyncManager* made = nullptr;
    EXPECT_EQ(CreateMapiManager(&made), 0);
    return ManagerPtr(static_cast<MapiManager*>(made));
}

std::wstring ComputerName()
{
    wchar_t name[MAX_PATH + 1] = {};
    // Both the capacity going in and the length coming out; the buffer is one character larger
    // than the capacity stated here.
    DWORD length = MAX_PATH;
    GetComputerNameW(name, &length);
    return name;
}

std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

// A manager whose files are encrypted with one password, initialised on the
// test folder when asked.
ManagerPtr SecretManager(bool initialise)
{
    ManagerPtr manager = NewManager();
    // The password is set before Initialize, so that the encrypted storage is already in place
    // when the manager is started on the test folder.
    EXPECT_TRUE(manager->SetDeviceStorage(TempFolder().c_str(), L"secret", false, false, nullptr));
    if (initialise) {
        EXPECT_EQ(manager->Initialize(kRoot, nullptr), 0);
    }
    return manager;
}

// The returned pointer owns the list. Tests declare it after the manager, so it is released first
// when their scope ends.
ListPtr DeviceProfiles(MapiManager& manager)
{
    IQJOlkProfileList* list = nullptr;
    EXPECT_EQ(manager.GetPrivateProfiles(&list), 0);
    return ListPtr(list);
}

// Gives each test an empty folder, MAPI not yet started and Outlook 11 registered. The
// registration is a member, so its constructor saves the old value before SetUp and its destructor
// restores it after TearDown, even when an ASSERT stopped the test.
class Manager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MAPI runs once per process, so a start left over from an earlier test would spoil tests
        // that count starts. It is also stopped before the folder is emptied.
        ShutdownMapi();
        DeleteTree(kRoot);
        // CreateDirectory fails if the folder still exists, so this also proves that DeleteTree
        // removed everything an earlier run left behind.
        ASSERT_TRUE(CreateDirectoryW(kRoot, nullptr));
        ASSERT_TRUE(m_outlook.Register(11));
    }
    void TearDown() override
    {
        ShutdownMapi();
        DeleteTree(kRoot);
    }
    OutlookRegistration m_outlook;
};

// --- Outlook's version, MAPI's start and the manager's folders

TEST_F(Manager, OutlookVersionGivesTheWidthAndOutlook2000TheMailServiceName)
{
    // Where Outlook's MAPI component is looked up; the stand-in answers the
    // path a test gives it.
    HKEY client = nullptr;
    // Tells whether this test made the key. The end of the test deletes the key only then, so an
    // existing mail client entry survives.
    DWORD created = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail\\Microsoft Outlook", 0, nullptr, 0,
                              KEY_READ, nullptr, &client, &created),
              ERROR_SUCCESS);
    // The test needs the key to exist, not its handle, so the handle is closed at once.
    RegCloseKey(client);
    const std::wstring component = TempFolder() + L"zolkmgr-component\\";
    CreateDirectoryW(component.c_str(), nullptr);
    Write(component + L"mapisvc.inf", "[Services]\r\nx=1\r\n\r\n[IMAIL]\r\nPR_DISPLAY_NAME=Fixture Mail\r\n");
    // MapiControl looks only in a mapi32.dll that is already loaded, so the proxy is asked for its
    // entry points first.
    ASSERT_TRUE(GetMapi32Proxy()->HasAllEntryPoints());
    auto setComponentPath = MapiControl<void(WINAPI*)(const char*)>("HostSimMapi_SetComponentPath");
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    ASSERT_TRUE(setComponentPath && callCount);
    const std::string componentDll = ToAnsi(component) + "MSMAPI32.DLL";

    // The two rows for version 9 differ just in the component path, and with it in the expected
    // name: with the test's folder the name comes from the [IMAIL] section written above,
    // otherwise it is "Internet E-mail". Versions 10 and 11 expect no name even though the same
    // file is in reach, and only 11 is Unicode.
    struct Case {
        int major;
        const char* componentPath;
        bool unicode;
        const char* imail;
    } cases[] = {
        {9, componentDll.c_str(), false, "Fixture Mail"},
        {9, "", false, "Internet E-mail"},
        {10, componentDll.c_str(), false, ""},
        {11, componentDll.c_str(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        SCOPED_TRACE(c.componentPath);
        // Replaces the registration SetUp made. The old value was saved when the fixture was
        // constructed, so registering again and again does not lose it.
        ASSERT_TRUE(m_outlook.Register(c.major));
        setComponentPath(c.componentPath);
        const ULONG lookupsBefore = callCount("FGetComponentPath");
        ManagerPtr manager = NewManager();
        int version = 0;
        // Asked before Initialize on purpose: the version can be read from a manager that is not
        // yet initialised.
        EXPECT_EQ(manager->GetOutlookVersion(&version), 0);
        EXPECT_EQ(version, c.major);
        ASSERT_EQ(manager->Initialize(kRoot, nullptr), 0);
        EXPECT_EQ(manager->OutlookVersion(), c.major);
        EXPECT_EQ(manager->IsUnicode(), c.unicode);
        EXPECT_EQ(manager->ImailDisplayName(), c.imail);
        // Only Outlook 2000 asks for the service file.
        EXPECT_EQ(callCount("FGetComponentPath") > lookupsBefore, c.major == 9);
    }
    setComponentPath(nullptr);

    // Without Outlook's program: -4, and the manager stays uninitialised.
    m_outlook.Unregister();
    ManagerPtr manager = NewManager();
    // A value no version has: it must still be there after the failed query, which shows that the
    // output is left untouched.
    int version = 77;
    EXPECT_EQ(manager->GetOutlookVersion(&version), -1);
    EXPECT_EQ(version, 77);
    EXPECT_EQ(manager->Initialize(kRoot, nullptr), -4);
    EXPECT_FALSE(manager->IsInitialised());
    IQJOlkProfileList* list = nullptr;
    // -2 is the answer of an uninitialised manager, and the list pointer stays null, so there is
    // nothing to release.
    EXPECT_EQ(manager->GetProfiles(&list), -2);
    EXPECT_EQ(list, nullptr);

    DeleteTree(component);
    if (created == REG_CREATED_NEW_KEY)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail\\Microsoft Outlook");
}

TEST_F(Manager, MapiStartsOnceForAllManagersAndStopsAtShutdown)
{
    ASSERT_TRUE(GetMapi32Proxy()->HasAllEntryPoints());
    auto reset = MapiControl<void(WINAPI*)()>("HostSimMapi_Reset");
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    ASSERT_TRUE(reset && callCount);
    // Clears the counts of earlier tests, since the checks at the end expect exactly one start and
    // one stop.
    reset();

    // Given without a closing backslash while the second folder has one. Both must come back with
    // exactly one.
    const std::wstring first = std::wstring(kRoot) + L"first";
    const std::wstring second = std::wstring(kRoot) + L"second\\";
    ManagerPtr one = NewManager();
    // Neither folder exists yet: Initialize has to make the device folder and the mapping folder
    // PC-A inside it.
    ASSERT_EQ(one->Initialize(first.c_str(), (first + L"\\PC-A").c_str()), 0);
    EXPECT_EQ(one->DeviceFolder(), first + L"\\");
    EXPECT_EQ(one->MappingFolder(), first + L"\\PC-A\\");
    EXPECT_TRUE(Exists(first + L"\\PC-A"));
    // Again: only the folders change.
    EXPECT_EQ(one->Initialize(second.c_str(), nullptr), 1);
    EXPECT_EQ(one->DeviceFolder(), second);
    EXPECT_EQ(one->MappingFolder(), second + ComputerName() + L"\\");
    EXPECT_TRUE(Exists(second + ComputerName()));

    ManagerPtr two = NewManager();
    ASSERT_EQ(two->Initialize(first.c_str(), nullptr), 0);
    IQJOlkProfileList* list = nullptr;
    ASSERT_EQ(two->GetProfiles(&list), 0);
    list->Release();
    // Releasing both managers must not stop MAPI, as the count of 0 below shows. Only ShutdownMapi
    // stops it, and its second call has nothing left to do, so the count stays at 1.
    one.reset();
    two.reset();
    EXPECT_EQ(callCount("MAPIUninitialize"), 0u);
    ShutdownMapi();
    ShutdownMapi();
    EXPECT_EQ(callCount("MAPIInitialize"), 1u);
    EXPECT_EQ(callCount("MAPIUninitialize"), 1u);
}

TEST_F(Manager, WithoutFoldersTheProgramFolderAndTheComputerNameAreUsed)
{
    const std::wstring program = BuildFolder() + L"bin\\";
    const std::wstring mapping = program + ComputerName() + L"\\";
    // This test writes beside the running program and not in the test folder, so it notes what was
    // there and later removes only a folder it made itself.
    const bool mappingWasThere = Exists(mapping);
    ManagerPtr manager = NewManager();
    // A null device folder and an empty mapping folder both ask for the default.
    ASSERT_EQ(manager->Initialize(nullptr, L""), 0);
    EXPECT_EQ(manager->DeviceFolder(), program);
    EXPECT_EQ(manager->MappingFolder(), mapping);
    EXPECT_TRUE(Exists(mapping));
    manager->Close();
    EXPECT_EQ(Contents(program + kManagerStateFileName).substr(0, 12), "0001QJMGRSTG");
    // The manager goes before its file is deleted, because the end of a manager can still work on
    // the settings file.
    manager.reset();
    DeleteFileW((program + kManagerStateFileName).c_str());
    if (!mappingWasThere)
        RemoveDirectoryW(mapping.c_str());
}

// --- The settings file

TEST_F(Manager, SettingsAreKeptEncryptedBetweenSessionsOnlyOnceInitialised)
{
    const std::wstring state = std::wstring(kRoot) + kManagerStateFileName;
    {
        ManagerPtr manager = SecretManager(true);
        manager->SetMaxMessageSize(1048576);
        manager->SetMaxAttachmentSize(4096);
        // The date is passed as the low and then the high half of a FILETIME. The last argument is
        // the direction flag that GetDateFilter hands back further down.
        manager->SetDateFilter(0x8A1B2C3D, 0x01C72D4C, 0);
        manager->SetConflictMode(kConflictDeviceWins);
        // Close keeps them in the plain file; the manager's end encrypts it.
        EXPECT_EQ(manager->Close(), 0);
        EXPECT_FALSE(manager->IsInitialised());
        EXPECT_EQ(Contents(state).substr(0, 12), "0001QJMGRSTG");
        // Started again after Close so that the scope ends with an initialised manager. The next
        // block shows that a manager which never was initialised leaves the file alone.
        ASSERT_EQ(manager->Initialize(kRoot, nullptr), 0);
    }
    const std::string encrypted = Contents(state);
    // Must come first: "<missing>" differs from the plain header too, so a lost file would
    // otherwise pass as an encrypted one.
    ASSERT_NE(encrypted, "<missing>");
    EXPECT_NE(encrypted.substr(0, 12), "0001QJMGRSTG");

    // A manager that was never initialised leaves the file as it lies.
    {
        ManagerPtr manager = SecretManager(false);
        // Differs from the mode saved above. If this manager wrote its settings, the comparison of
        // the file and the mode read back at the end would both fail.
        manager->SetConflictMode(kConflictComputerWins);
        EXPECT_EQ(manager->Close(), 0);
    }
    EXPECT_EQ(Contents(state), encrypted);

    // Read back by a new manager through the same password.
    ManagerPtr manager = SecretManager(true);
    EXPECT_EQ(manager->GetMaxMessageSize(), 1048576u);
    EXPECT_EQ(manager->GetMaxAttachmentSize(), 4096u);
    FILETIME date{};
    // Starts at a value other than the expected 0, so the check proves that GetDateFilter wrote
    // it.
    BYTE after = 9;
    EXPECT_EQ(manager->GetDateFilter(&date, &after), 0);
    EXPECT_EQ(date.dwLowDateTime, 0x8A1B2C3Du);
    EXPECT_EQ(date.dwHighDateTime, 0x01C72D4Cu);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(manager->GetConflictMode(), kConflictDeviceWins);
}

TEST_F(Manager, ANewDeviceStorageIsUsedByTheProfileFilesFromThenOn)
{
    const std::wstring temp = TempFolder();
    const std::wstring profiles = std::wstring(kRoot) + L"privpstg.ppi";
    {
        ManagerPtr manager = SecretManager(true);
        ListPtr devices = DeviceProfiles(*manager);
        ASSERT_TRUE(devices);
        // The new profile is handed to the list and not released here. The removal test below,
        // which puts its profiles in no list, has to release them itself.
        devices->Add(manager->CreatePrivateProfile(kDeviceProfile));
        // The storage is made again (the session does so when it opens):
        // the profile files go through the new one.
        ASSERT_TRUE(manager->SetDeviceStorage(temp.c_str(), L"secret", false, false, nullptr));
        ASSERT_EQ(manager->SavePrivateProfiles(devices.get()), 0);
        // The profile file is readable while the manager lives and encrypted once it is gone.
        // After the scope, the same eight characters must no longer be found at the start.
        EXPECT_EQ(Contents(profiles).substr(0, 8), "QJPPISTG");
    }
    EXPECT_NE(Contents(profiles).substr(0, 8), "QJPPISTG");
    // Reading the profile back with the same password shows that the file was encrypted by the new
    // storage and not merely damaged.
    ManagerPtr manager = SecretManager(true);
    ListPtr devices = DeviceProfiles(*manager);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->GetCount(), 1);
    EXPECT_STREQ(devices->GetAt(0)->GetName(), kDeviceProfile);
}

TEST_F(Manager, RemovingAProfileDeletesOnlyFilesNamedAfterIt)
{
    ManagerPtr manager = NewManager();
    ASSERT_EQ(manager->Initialize(kRoot, nullptr), 0);
    for (const wchar_t* name : {L"Other.txt", L"privpstg.ppi", L"x.y"})
        Write(std::wstring(kRoot) + name, "x");
    // Names that would reach other files as a pattern or a path.
    for (const wchar_t* name : {L"*", L"?????", L"..\\zolkmgr-test\\Other"}) {
        SCOPED_TRACE(name);
        IQJOlkProfile* profile = manager->CreatePrivateProfile(name);
        ASSERT_NE(profile, nullptr);
        // Removing a profile that was never saved or paired still succeeds with 0.
        EXPECT_EQ(manager->RemovePrivateProfile(profile), 0);
        profile->Release();
        for (const wchar_t* file : {L"Other.txt", L"privpstg.ppi", L"x.y"})
            EXPECT_TRUE(Exists(std::wstring(kRoot) + file)) << file;
    }
}

// --- Device profiles and pairings

// One computer's view: a manager on the shared device folder with this
// computer's mapping folder, its profile lists.
struct Computer {
    // With openDevice false, devices stays null and opened stays -1. Tests that begin with an
    // empty device folder use this, and NewDeviceProfile then makes the list when it is first
    // needed.
    Computer(const wchar_t* name, bool openDevice = true)
    {
        manager = NewManager();
        EXPECT_EQ(manager->Initialize(kRoot, (std::wstring(kRoot) + name).c_str()), 0);
        IQJOlkProfileList* list = nullptr;
        EXPECT_EQ(manager->GetProfiles(&list), 0);
        computers.reset(list);
        if (openDevice) {
            // Kept for the test to judge instead of expected to be 0: the list can arrive complete
            // together with -1, as when two profiles differ only in case.
            opened = manager->GetPrivateProfiles(&list);
            devices.reset(list);
        }
    }
    IQJOlkProfile* ComputerProfile() { return computers ? computers->FindByName(kComputerProfile) : nullptr; }
    IQJOlkProfile* Device(const wchar_t* name) { return devices ? devices->FindByName(name) : nullptr; }
    // Members are destroyed in reverse order, so both lists are released before the manager they
    // came from. Keep the manager first.
    ManagerPtr manager;
    ListPtr computers;
    ListPtr devices;
    int opened = -1;   // what opening the device profiles gave
};

// Adds a real MAPI profile with one store file to the fixture, as the computer's side. Tests then
// create Computer objects on the shared device folder, each with a mapping folder of its own.
class Pairing : public Manager {
protected:
    void SetUp() override
    {
        Manager::SetUp();
        // MAPI runs for the test's own calls too.
        m_keeper = NewManager();
        ASSERT_EQ(m_keeper->Initialize(kRoot, nullptr), 0);
        ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        // Removes a profile left by an aborted run, because CreateProfile fails on a name already
        // in use. The result is ignored, as normally there is none.
        m_admin->DeleteProfile(const_cast<LPTSTR>(kComputerProfile), MAPI_UNICODE);
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kComputerProfile), nullptr, 0, MAPI_UNICODE), S_OK);
        m_pst = TempFolder() + L"zolkmgr-main.pst";
        // A store file from an earlier run would bring its folders and items along, and the tests
        // count on an empty one.
        DeleteFileW(m_pst.c_str());
        AddPstStore(m_admin, kComputerProfile, L"Main Folders", m_pst);
    }
    void TearDown() override
    {
        // SetUp may have stopped at an ASSERT before the interface was obtained. It is released
        // before the keeper, so MAPI is still running at that point.
        if (m_admin) {
            m_admin->DeleteProfile(const_cast<LPTSTR>(kComputerProfile), MAPI_UNICODE);
            m_admin->Release();
        }
        m_keeper.reset();
        DeleteFileW(m_pst.c_str());
        Manager::TearDown();
    }
    // A device profile with one store, saved to the device.
    IQJOlkProfile* NewDeviceProfile(Computer& pc, const wchar_t* name)
    {
        // The profile belongs to the computer's list after Add, so the returned pointer is valid
        // only as long as that list. Each call saves the whole list, which writes the profiles
        // added earlier as well.
        IQJOlkProfile* profile = pc.manager->CreatePrivateProfile(name);
        EXPECT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetSide(), kOlkDeviceSide);
        // No name is given; the tests then find this store in the saved paths as "Private
        // Folders".
        EXPECT_NE(profile->CreateStore(nullptr), nullptr);
        if (!pc.devices)
            pc.devices.reset(new MProfileList());
        pc.devices->Add(profile);
        EXPECT_EQ(pc.manager->SavePrivateProfiles(pc.devices.get()), 0);
        return profile;
    }
    static std::unique_ptr<MProfileFolderMappingList> PairingsOf(const wchar_t* computer)
    {
        // Reads the file anew instead of asking the manager, so tests see what was really saved.
        // The pointer stays null unless reading fills it, which is why callers assert it.
        std::unique_ptr<MProfileFolderMappingList> list;
        ReadMappingsFile(std::wstring(kRoot) + computer + L"\\" + kMappingsFileName, list);
        return list;
    }
    ManagerPtr m_keeper;
    IProfAdmin* m_admin = nullptr;
    std::wstring m_pst;
};

TEST_F(Pairing, RulesOnEitherSideBecomeThisComputersFolderMappings)
{
    {
        // The inner scope ends this computer's manager and lists. The same computer at the end of
        // the test can therefore know its pairing only from the files.
        Computer a(L"PC-A", false);
        IQJOlkProfile* computer = a.ComputerProfile();
        ASSERT_NE(computer, nullptr);
        EXPECT_EQ(computer->GetSide(), kOlkComputerSide);
        IQJOlkProfile* device = NewDeviceProfile(a, kDeviceProfile);
        IQJOlkMsgStoreInfo* deviceStore = device->GetStore(0);
        ASSERT_NE(MakeFolderIn(deviceStore, L"Projects"), nullptr);
        ASSERT_EQ(computer->GetStoreCount(), 1);
        IQJOlkMsgStoreInfo* computerStore = computer->GetStore(0);
        ASSERT_EQ(computerStore->SetPartner(deviceStore), 0);
        IQJOlkFolder* computerRoot = computerStore->GetRootFolder();
        IQJOlkFolder* deviceRoot = deviceStore->GetRootFolder();
        // Projects must be missing here, otherwise finding it after pairing would not prove that
        // PairProfiles made it.
        ASSERT_EQ(ChildNamed(computerRoot, L"Projects"), nullptr);
        // Inbox paired both ways, Calendar ruled on the computer only,
        // Projects ruled on the device only.
        ASSERT_EQ(ChildNamed(computerRoot, L"Inbox")->SetPartner(1, ChildNamed(deviceRoot, L"Inbox")), 0);
        // A null partner leaves the other folder to PairProfiles. For Calendar the checks below
        // expect the device folder of the same name, and for Projects a newly made one.
        ASSERT_EQ(ChildNamed(computerRoot, L"Calendar")->SetPartner(2, nullptr), 0);
        ASSERT_EQ(ChildNamed(deviceRoot, L"Projects")->SetPartner(3, nullptr), 0);

        // Wrong sides are refused.
        EXPECT_EQ(a.manager->PairProfiles(device, computer), -3);
        EXPECT_EQ(a.manager->PairProfiles(computer, nullptr), -3);
        ASSERT_EQ(a.manager->PairProfiles(computer, device), 0);

        // The device-only rule made the computer folder.
        IQJOlkFolder* projects = ChildNamed(computerRoot, L"Projects");
        ASSERT_NE(projects, nullptr);
        int rule = 0;
        IQJOlkFolder* partner = nullptr;
        ASSERT_TRUE(projects->GetPartner(&rule, &partner));
        EXPECT_EQ(rule, 3);
        EXPECT_EQ(partner, ChildNamed(deviceRoot, L"Projects"));
        ASSERT_TRUE(ChildNamed(computerRoot, L"Calendar")->GetPartner(&rule, &partner));
        EXPECT_EQ(partner, ChildNamed(deviceRoot, L"Calendar"));

        auto saved = PairingsOf(L"PC-A");
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->GetCount(), 1);
        MProfileFolderMapping* pairing = saved->GetAt(0);
        EXPECT_EQ(pairing->GetComputerProfile(), kComputerProfile);
        EXPECT_EQ(pairing->GetDeviceProfile(), kDeviceProfile);
        // Keyed by the computer's path so that the comparison does not depend on the order in
        // which mappings are saved.
        std::map<std::wstring, std::pair<std::wstring, int>> mappings;
        for (int i = 0; i < pairing->GetMappingCount(); ++i) {
            std::wstring computerPath, devicePath;
            MEntryID* id = nullptr;
            pairing->GetMapping(i)->GetComputerFolder(computerPath, &id);
            // Each mapping stores an entry id beside the path on both sides. The id is what finds
            // the Inbox again after its rename below. The pointer is not released here.
            EXPECT_TRUE(id && id->GetSize() > 0);
            pairing->GetMapping(i)->GetDeviceFolder(devicePath, &id);
            EXPECT_TRUE(id && id->GetSize() > 0);
            mappings[computerPath] = {devicePath, pairing->GetMapping(i)->GetSyncRule()};
        }
        const std::map<std::wstring, std::pair<std::wstring, int>> expected = {
            {L"Main Folders\\Inbox", {L"Private Folders\\Inbox", 1}},
            {L"Main Folders\\Calendar", {L"Private Folders\\Calendar", 2}},
            {L"Main Folders\\Projects", {L"Private Folders\\Projects", 3}},
        };
        EXPECT_EQ(mappings, expected);

        // A rule set to None drops its mapping at the next pairing.
        ASSERT_EQ(ChildNamed(computerRoot, L"Calendar")->SetPartner(0, nullptr), 0);
        ASSERT_EQ(a.manager->PairProfiles(computer, device), 0);
        saved = PairingsOf(L"PC-A");
        // Three mappings less Calendar. The old entry for this pair of profiles is replaced, so
        // its dropped mapping does not linger.
        ASSERT_EQ(saved->GetAt(0)->GetMappingCount(), 2);
        for (int i = 0; i < 2; ++i) {
            std::wstring path;
            MEntryID* id = nullptr;
            saved->GetAt(0)->GetMapping(i)->GetComputerFolder(path, &id);
            EXPECT_NE(path, L"Main Folders\\Calendar");
        }

        // Rename the computer's Inbox behind the manager's back.
        auto* inbox = static_cast<MFolder*>(ChildNamed(computerRoot, L"Inbox"));
        ASSERT_NE(inbox->GetMapiFolder(), nullptr);
        SPropValue name{};
        name.ulPropTag = PR_DISPLAY_NAME_W;
        name.Value.lpszW = const_cast<wchar_t*>(L"Incoming");
        ASSERT_EQ(inbox->GetMapiFolder()->SetProps(1, &name, nullptr), S_OK);
        ASSERT_EQ(inbox->GetMapiFolder()->SaveChanges(0), S_OK);
    }

    // Another computer lists the device profile without a partner.
    {
        // PC-B shares the device folder, so it sees the saved profile, but its own mapping folder
        // is empty.
        Computer b(L"PC-B");
        EXPECT_EQ(b.opened, 0);
        IQJOlkProfile* device = b.Device(kDeviceProfile);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetStoreCount(), 1);
        EXPECT_EQ(b.manager->FindPairedProfile(device, b.computers.get()), nullptr);
        // Listing and searching must not leave a mappings file behind; only pairing writes one.
        EXPECT_FALSE(Exists(std::wstring(kRoot) + L"PC-B\\" + kMappingsFileName));
    }

    // The first finds its pairing again, the renamed folder by its id.
    Computer a(L"PC-A");
    EXPECT_EQ(a.opened, 0);
    IQJOlkProfile* device = a.Device(kDeviceProfile);
    ASSERT_NE(device, nullptr);
    IQJOlkProfile* paired = a.manager->FindPairedProfile(device, a.computers.get());
    ASSERT_EQ(paired, a.ComputerProfile());
    IQJOlkMsgStoreInfo* computerStore = paired->GetStore(0);
    // Nothing in this block calls SetPartner, so the store partner, the folder partners and the
    // rules checked here all come from the saved pairing.
    EXPECT_EQ(computerStore->GetPartner(), device->GetStore(0));
    IQJOlkFolder* incoming = ChildNamed(computerStore->GetRootFolder(), L"Incoming");
    ASSERT_NE(incoming, nullptr);
    int rule = 0;
    IQJOlkFolder* partner = nullptr;
    ASSERT_TRUE(incoming->GetPartner(&rule, &partner));
    EXPECT_EQ(rule, 1);
    EXPECT_EQ(partner, ChildNamed(device->GetStore(0)->GetRootFolder(), L"Inbox"));
    ASSERT_TRUE(ChildNamed(computerStore->GetRootFolder(), L"Projects")->GetPartner(&rule, &partner));
    EXPECT_EQ(rule, 3);
    // The mapping dropped in the first session stays dropped, although both folders still exist.
    EXPECT_FALSE(ChildNamed(computerStore->GetRootFolder(), L"Calendar")->GetPartner(&rule, &partner));
    // Paired again: the renamed folder keeps its one mapping.
    ASSERT_EQ(a.manager->PairProfiles(paired, device), 0);
    // Incoming and Projects. Had the renamed folder been taken for a new one beside the saved
    // Inbox, there would be three.
    EXPECT_EQ(PairingsOf(L"PC-A")->GetAt(0)->GetMappingCount(), 2);
}

TEST_F(Pairing, NamesDifferingInCaseAreDifferentPairingsAndRemovalStaysOnThisComputer)
{
    const std::wstring upper = L"BACKUP OF (PC-A)OUTLOOK";
    std::wstring storeFile;
    {
        Computer a(L"PC-A", false);
        // MAPI's own profile names ignore case: the two device profiles are
        // open one at a time (pairing opens and closes them).
        IQJOlkProfile* first = NewDeviceProfile(a, kDeviceProfile);
        static_cast<MPrivateProfile*>(first)->CloseMapiProfile();
        IQJOlkProfile* second = NewDeviceProfile(a, upper.c_str());
        static_cast<MPrivateProfile*>(second)->CloseMapiProfile();
        // Noted while the profile is open, because after its removal the file's path could no
        // longer be asked for.
        storeFile = static_cast<MPrivateMsgStoreInfo*>(first->GetStore(0))->GetStoreFile();
        ASSERT_EQ(a.manager->PairProfiles(a.ComputerProfile(), first), 0);
        ASSERT_EQ(a.manager->PairProfiles(a.ComputerProfile(), second), 0);
        // Pairing the first again after the second must update its own entry: the count stays 2
        // and the first keeps index 0. A comparison that ignored case would have merged the two
        // into one.
        ASSERT_EQ(a.manager->PairProfiles(a.ComputerProfile(), first), 0);
        auto saved = PairingsOf(L"PC-A");
        ASSERT_EQ(saved->GetCount(), 2);
        EXPECT_EQ(saved->GetAt(0)->GetDeviceProfile(), kDeviceProfile);
        EXPECT_EQ(saved->GetAt(1)->GetDeviceProfile(), upper);
    }
    {
        // Listing opens both: the second's MAPI profile name is taken.
        Computer b(L"PC-B");
        // -1 reports that one profile could not be opened, yet both are in the list and the first
        // can still be paired.
        EXPECT_EQ(b.opened, -1);
        ASSERT_EQ(b.devices->GetCount(), 2);
        ASSERT_EQ(b.manager->PairProfiles(b.ComputerProfile(), b.Device(kDeviceProfile)), 0);
    }
    // Side files of the profile, and files that only look like them.
    for (const wchar_t* name : {L"Backup of (PC-A)Outlook.log", L"backup of (pc-a)outlook.txt",
                                L"Backup of (PC-A)Outlook2.txt", L"Other.txt"})
        Write(std::wstring(kRoot) + name, "x");

    Computer a(L"PC-A");
    IQJOlkProfile* device = a.Device(kDeviceProfile);
    ASSERT_NE(device, nullptr);
    // A computer profile is refused with -3, so this call can never remove the user's own Outlook
    // profile.
    EXPECT_EQ(a.manager->RemovePrivateProfile(a.ComputerProfile()), -3);
    ASSERT_EQ(a.manager->RemovePrivateProfile(device), 0);
    // Both of this computer's pairings went (without regard to case), the
    // other computer's stays.
    EXPECT_EQ(PairingsOf(L"PC-A")->GetCount(), 0);
    auto other = PairingsOf(L"PC-B");
    ASSERT_EQ(other->GetCount(), 1);
    EXPECT_EQ(other->GetAt(0)->GetDeviceProfile(), kDeviceProfile);
    EXPECT_FALSE(Exists(storeFile));
    EXPECT_FALSE(Exists(std::wstring(kRoot) + L"Backup of (PC-A)Outlook.log"));
    EXPECT_FALSE(Exists(std::wstring(kRoot) + L"backup of (pc-a)outlook.txt"));
    EXPECT_TRUE(Exists(std::wstring(kRoot) + L"Backup of (PC-A)Outlook2.txt"));
    EXPECT_TRUE(Exists(std::wstring(kRoot) + L"Other.txt"));
    // Left out when the list is saved again.
    ASSERT_EQ(a.manager->SavePrivateProfiles(a.devices.get()), 0);
    Computer again(L"PC-A", true);
    // Opening now gives 0: with one of the two profiles gone, their MAPI names no longer clash.
    EXPECT_EQ(again.opened, 0);
    ASSERT_EQ(again.devices->GetCount(), 1);
    EXPECT_EQ(std::wstring(again.devices->GetAt(0)->GetName()), upper);
}

TEST_F(Pairing, RemovingAStoreTakesItsFolderMappingsOutOfThePairing)
{
    Computer a(L"PC-A", false);
    IQJOlkProfile* computer = a.ComputerProfile();
    IQJOlkProfile* device = NewDeviceProfile(a, kDeviceProfile);
    IQJOlkMsgStoreInfo* second = device->CreateStore(L"Second Folders");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(a.manager->SavePrivateProfiles(a.devices.get()), 0);
    IQJOlkFolder* computerRoot = computer->GetStore(0)->GetRootFolder();
    // One computer store is paired with two device stores: Inbox goes to the first, Notes and
    // Tasks to the second. Removing the second must therefore take two of the three mappings and
    // leave Inbox.
    ASSERT_EQ(ChildNamed(computerRoot, L"Inbox")->SetPartner(1, ChildNamed(device->GetStore(0)->GetRootFolder(), L"Inbox")), 0);
    ASSERT_EQ(ChildNamed(computerRoot, L"Notes")->SetPartner(1, ChildNamed(second->GetRootFolder(), L"Notes")), 0);
    ASSERT_EQ(ChildNamed(computerRoot, L"Tasks")->SetPartner(5, ChildNamed(second->GetRootFolder(), L"Tasks")), 0);
    ASSERT_EQ(a.manager->PairProfiles(computer, device), 0);
    ASSERT_EQ(PairingsOf(L"PC-A")->GetAt(0)->GetMappingCount(), 3);

    // Read before the removal, which ends the store object and sets the pointer to null.
    const std::wstring file = static_cast<MPrivateMsgStoreInfo*>(second)->GetStoreFile();
    IQJOlkMsgStoreInfo* wrong = computer->GetStore(0);
    // A store of the computer side is refused with -3, as is a null argument, and neither changes
    // the pairing.
    EXPECT_EQ(a.manager->RemovePrivateStore(&wrong), -3);
    EXPECT_EQ(a.manager->RemovePrivateStore(nullptr), -3);
    ASSERT_EQ(a.manager->RemovePrivateStore(&second), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(device->GetStoreCount(), 1);
    auto saved = PairingsOf(L"PC-A");
    ASSERT_EQ(saved->GetAt(0)->GetMappingCount(), 1);
    std::wstring path;
    MEntryID* id = nullptr;
    saved->GetAt(0)->GetMapping(0)->GetDeviceFolder(path, &id);
    EXPECT_EQ(path, L"Private Folders\\Inbox");
}

// --- The sync run

// Records what the run reports; answers -5 at the nth ItemStep when asked.
class RecordingProgress : public IQJOlkSyncProgress {
public:
    int BeginProfilePair(IQJOlkProfile*, IQJOlkProfile*) override { return Log(L"pair"); }
    int BeginStore(IQJOlkMsgStoreInfo* store) override { return Log(std::wstring(L"store ") + store->GetName()); }
    int BeginFolder(IQJOlkFolder* folder) override { return Log(std::wstring(L"folder ") + folder->GetName()); }
    // The first four counters are the computer's and the last four the device's, each in the order
    // copied, deleted, updated, unchanged. "0 0 1 0 0 0 0 1" means one item updated on the
    // computer whose partner on the device did not change. The counters field keeps just the last
    // folder's numbers, while calls keeps a line for each folder.
    int EndFolder(int a, int b, int c, int d, int e, int f, int g, int h) override
    {
        counters = {a, b, c, d, e, f, g, h};
        std::wstring line = L"end";
        for (int value : counters)
            line += L" " + std::to_wstring(value);
        return Log(line);
    }
    int EndSync() override
    {
        calls.push_back(L"sync");
        return 0;
    }
    int ItemStep(int step, const wchar_t*) override
    {
        ++steps[step];
        // Cancels at exactly one step and answers 0 before and after it. The count is raised first
        // and starts at 1, so the default of -1 never matches.
        return ++itemSteps == cancelAtItemStep ? -5 : 0;
    }
    int Log(const std::wstring& line)
    {
        calls.push_back(line);
        return 0;
    }
    std::vector<std::wstring> calls;
    std::vector<int> counters;
    // The step number is used as an index without a check, so it has to be 0, 1 or 2.
    int steps[3] = {};
    int itemSteps = 0;
    int cancelAtItemStep = -1;
};

IMAPIFolder* MapiFolderOf(IQJOlkFolder* folder)
{
    // The cast relies on these folders being MFolder objects. The MAPI folder remains theirs: the
    // helpers below use it without releasing it.
    return static_cast<MFolder*>(folder)->GetMapiFolder();
}

// One item: its message class, subject and body; contacts get their
// names from the subject.
void AddItem(IQJOlkFolder* folder, const wchar_t* messageClass, const std::wstring& subject,
             const std::wstring& body = L"", bool read = false)
{
    IMessage* message = nullptr;
    ASSERT_EQ(MapiFolderOf(folder)->CreateMessage(nullptr, 0, &message), S_OK);
    // The same five properties are written for each kind of item. The surname matters for
    // contacts, which are recognised by their names.
    SPropValue values[5]{};
    values[0].ulPropTag = PR_MESSAGE_CLASS_W;
    values[0].Value.lpszW = const_cast<wchar_t*>(messageClass);
    values[1].ulPropTag = PR_SUBJECT_W;
    values[1].Value.lpszW = const_cast<wchar_t*>(subject.c_str());
    values[2].ulPropTag = PR_BODY_W;
    values[2].Value.lpszW = const_cast<wchar_t*>(body.c_str());
    values[3].ulPropTag = PR_SURNAME_W;
    values[3].Value.lpszW = const_cast<wchar_t*>(subject.c_str());
    // MAPI accepts this property from a client only until the message is first saved, so it is set
    // together with the rest.
    values[4].ulPropTag = PR_MESSAGE_FLAGS;
    values[4].Value.l = read ? MSGFLAG_READ : 0;
    ASSERT_EQ(message->SetProps(5, values, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    message->Release();
}

// subject -> body (and "+read" for a read item) of every item of the folder.
std::map<std::wstring, std::wstring> Items(IQJOlkFolder* folder)
{
    std::map<std::wstring, std::wstring> items;
    IMAPITable* table = nullptr;
    EXPECT_EQ(MapiFolderOf(folder)->GetContentsTable(MAPI_UNICODE, &table), S_OK);
    if (!table)
        return items;
    // The order of the tags fixes the positions used below: 0 subject, 1 body, 2 flags.
    SizedSPropTagArray(3, columns) = {3, {PR_SUBJECT_W, PR_BODY_W, PR_MESSAGE_FLAGS}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    table->Release();
    for (ULONG i = 0; rows && i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        // A property the item lacks comes back with an error type in its tag, so the tag is
        // compared before the value is read.
        std::wstring subject = row.lpProps[0].ulPropTag == PR_SUBJECT_W ? row.lpProps[0].Value.lpszW : L"";
        std::wstring body = row.lpProps[1].ulPropTag == PR_BODY_W ? row.lpProps[1].Value.lpszW : L"";
        if (row.lpProps[2].ulPropTag == PR_MESSAGE_FLAGS && (row.lpProps[2].Value.l & MSGFLAG_READ))
            body += L"+read";
        // The map would silently merge two items with one subject. This check makes a copy made
        // twice fail the test that called it.
        EXPECT_EQ(items.count(subject), 0u) << "doubled: " << ToAnsi(subject);
        items[subject] = body;
    }
    MapiFreeRows(rows);
    return items;
}

// The entry id of the folder's item with that subject.
std::unique_ptr<MEntryID> ItemId(IQJOlkFolder* folder, const std::wstring& subject)
{
    IMAPITable* table = nullptr;
    MapiFolderOf(folder)->GetContentsTable(MAPI_UNICODE, &table);
    SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT_W, PR_ENTRYID}};
    SRowSet* rows = nullptr;
    MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    std::unique_ptr<MEntryID> id;
    // Stops at the first match, so subjects should be unique in the folder. With no match the
    // result stays null, and callers assert it.
    for (ULONG i = 0; rows && i < rows->cRows && !id; ++i)
        if (rows->aRow[i].lpProps[0].ulPropTag == PR_SUBJECT_W && subject == rows->aRow[i].lpProps[0].Value.lpszW)
            id = std::make_unique<MEntryID>(static_cast<std::int32_t>(rows->aRow[i].lpProps[1].Value.bin.cb),
                                            rows->aRow[i].lpProps[1].Value.bin.lpb);
    MapiFreeRows(rows);
    return id;
}

void EditItem(IQJOlkFolder* folder, const std::wstring& subject, const std::wstring& body)
{
    std::unique_ptr<MEntryID> id = ItemId(folder, subject);
    ASSERT_TRUE(id);
    IMessage* message = OpenMessage(MapiFolderOf(folder), id.get(), MAPI_MODIFY);
    ASSERT_NE(message, nullptr);
    SPropValue value{};
    value.ulPropTag = PR_BODY_W;
    value.Value.lpszW = const_cast<wchar_t*>(body.c_str());
    ASSERT_EQ(message->SetProps(1, &value, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    message->Release();
}

void SetRead(IQJOlkFolder* folder, const std::wstring& subject, bool read)
{
    std::unique_ptr<MEntryID> id = ItemId(folder, subject);
    ASSERT_TRUE(id);
    IMessage* message = OpenMessage(MapiFolderOf(folder), id.get(), MAPI_MODIFY);
    ASSERT_NE(message, nullptr);
    // SUPPRESS_RECEIPT marks the item as read without sending a read receipt, and CLEAR_READ_FLAG
    // marks it unread.
    ASSERT_EQ(message->SetReadFlag(read ? SUPPRESS_RECEIPT : CLEAR_READ_FLAG), S_OK);
    message->Release();
}

void DeleteItemNamed(IQJOlkFolder* folder, const std::wstring& subject)
{
    std::unique_ptr<MEntryID> id = ItemId(folder, subject);
    ASSERT_TRUE(id);
    // Points into the id's own bytes, so the id must live until DeleteMessages returns.
    SBinary entry{static_cast<ULONG>(id->GetSize()), const_cast<BYTE*>(id->GetData())};
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(MapiFolderOf(folder)->DeleteMessages(&list, 0, nullptr, 0), S_OK);
}

using ItemSet = std::map<std::wstring, std::wstring>;

// Adds one computer and one device profile whose stores are already partners, so a test only fills
// folders, gives them rules and calls Sync.
class SyncRun : public Pairing {
protected:
    void SetUp() override
    {
        Pairing::SetUp();
        // Made after Pairing::SetUp, because the computer's list must already contain the profile
        // created there.
        pc = std::make_unique<Computer>(L"PC-A", false);
        computer = pc->ComputerProfile();
        ASSERT_NE(computer, nullptr);
        device = NewDeviceProfile(*pc, kDeviceProfile);
        ASSERT_EQ(computer->GetStore(0)->SetPartner(device->GetStore(0)), 0);
    }
    void TearDown() override
    {
        // Releases the profiles and their stores before the base class deletes the MAPI profile
        // and the store file beneath them.
        pc.reset();
        Pairing::TearDown();
    }
    IQJOlkFolder* ComputerFolder(const wchar_t* name) { return ChildNamed(computer->GetStore(0)->GetRootFolder(), name); }
    IQJOlkFolder* DeviceFolder(const wchar_t* name) { return ChildNamed(device->GetStore(0)->GetRootFolder(), name); }
    // Pairs the folders of the same name on both sides. Both must exist, since a missing computer
    // folder would be called through a null pointer.
    void Rule(const wchar_t* folder, int rule) { ASSERT_EQ(ComputerFolder(folder)->SetPartner(rule, DeviceFolder(folder)), 0); }
    // A fresh pair of profiles whose folders hold these items (subject ->
    // body), the folder given the rule.
    void Fresh(const wchar_t* folder, const wchar_t* messageClass, const ItemSet& mine, const ItemSet& theirs, int rule)
    {
        // Rebuilds the fixture within a running test. Folder and profile pointers fetched earlier
        // are invalid afterwards, and so are settings made on the old manager, so fetch and set
        // them again after this call.
        TearDown();
        SetUp();
        for (const auto& [subject, body] : mine)
            AddItem(ComputerFolder(folder), messageClass, subject, body);
        for (const auto& [subject, body] : theirs)
            AddItem(DeviceFolder(folder), messageClass, subject, body);
        Rule(folder, rule);
    }
    int Sync(RecordingProgress* progress = nullptr) { return pc->manager->SyncProfilePair(computer, device, progress); }
    std::unique_ptr<Computer> pc;
    IQJOlkProfile* computer = nullptr;
    IQJOlkProfile* device = nullptr;
};

TEST_F(SyncRun, EachRuleCopiesDeletesAndUpdatesOnlyInItsDirections)
{
    // Trace for Synchronize: the first run copies D1 to the computer and C1 and C2 to the device,
    // and Both is unchanged on each side, giving 1 0 0 1 and 2 0 0 1. After the edits, D1 is
    // deleted and Both updated on the computer with C2 unchanged, 0 1 1 1, while C1 is deleted on
    // the device with C2 and Both unchanged, 0 1 0 2. Import writes to the computer only and
    // Export to the device only.
    struct Case {
        int rule;
        std::vector<int> firstCounters;
        ItemSet computerAfterFirst, deviceAfterFirst;
        std::vector<int> secondCounters;
        ItemSet computerAfterSecond, deviceAfterSecond;
    } cases[] = {
        {kOlkRuleSynchronize, {1, 0, 0, 1, 2, 0, 0, 1},
         {{L"C1", L"c"}, {L"C2", L"c"}, {L"D1", L"d"}, {L"Both", L"b"}},
         {{L"C1", L"c"}, {L"C2", L"c"}, {L"D1", L"d"}, {L"Both", L"b"}},
         {0, 1, 1, 1, 0, 1, 0, 2},
         {{L"C2", L"c"}, {L"Both", L"edited"}}, {{L"C2", L"c"}, {L"Both", L"edited"}}},
        {kOlkRuleImport, {1, 0, 0, 1, 0, 0, 0, 1},
         {{L"C1", L"c"}, {L"C2", L"c"}, {L"D1", L"d"}, {L"Both", L"b"}},
         {{L"D1", L"d"}, {L"Both", L"b"}},
         {0, 1, 1, 0, 0, 0, 0, 1},
         {{L"C2", L"c"}, {L"Both", L"edited"}}, {{L"Both", L"edited"}}},
        {kOlkRuleExport, {0, 0, 0, 1, 2, 0, 0, 1},
         {{L"C1", L"c"}, {L"C2", L"c"}, {L"Both", L"b"}},
         {{L"C1", L"c"}, {L"C2", L"c"}, {L"D1", L"d"}, {L"Both", L"b"}},
         {0, 0, 0, 2, 0, 1, 0, 2},
         {{L"C2", L"c"}, {L"Both", L"b"}}, {{L"C2", L"c"}, {L"Both", L"edited"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Notes have identity records.
        Fresh(L"Notes", L"IPM.StickyNote", {{L"C1", L"c"}, {L"C2", L"c"}, {L"Both", L"b"}},
              {{L"D1", L"d"}, {L"Both", L"b"}}, c.rule);
        IQJOlkFolder* mine = ComputerFolder(L"Notes");
        IQJOlkFolder* theirs = DeviceFolder(L"Notes");
        RecordingProgress first;
        ASSERT_EQ(Sync(&first), 0);
        EXPECT_EQ(first.counters, c.firstCounters);
        EXPECT_EQ(first.calls.front(), L"pair");
        EXPECT_EQ(first.calls.back(), L"sync");
        EXPECT_EQ(Items(mine), c.computerAfterFirst);
        EXPECT_EQ(Items(theirs), c.deviceAfterFirst);

        // Deleted on either side, and changed on the device.
        DeleteItemNamed(mine, L"C1");
        if (Items(theirs).count(L"D1"))
            DeleteItemNamed(theirs, L"D1");
        else
            DeleteItemNamed(mine, L"D1");
        EditItem(theirs, L"Both", L"edited");
        RecordingProgress second;
        ASSERT_EQ(Sync(&second), 0);
        EXPECT_EQ(second.counters, c.secondCounters);
        EXPECT_EQ(Items(mine), c.computerAfterSecond);
        EXPECT_EQ(Items(theirs), c.deviceAfterSecond);

        // Nothing left to do.
        RecordingProgress third;
        ASSERT_EQ(Sync(&third), 0);
        // Adds up the copies, deletions and updates of both sides. Positions 3 and 7 are left out,
        // because unchanged items are still counted in a run that does nothing.
        EXPECT_EQ(third.counters[0] + third.counters[1] + third.counters[2] + third.counters[4] + third.counters[5] +
                      third.counters[6],
                  0);
    }
}

TEST_F(SyncRun, ConflictModesDecideWhoWinsWhereTheRuleAllows)
{
    // Where the rule writes to one side only, the mode cannot win against it: Import with the
    // computer winning would have to change the device, so both versions stay. Export with the
    // computer winning may write to the device, so it does.
    struct Case {
        int rule;
        int mode;
        const wchar_t* computerBody;
        const wchar_t* deviceBody;
    } cases[] = {
        {kOlkRuleSynchronize, kConflictLeaveBoth, L"mine", L"theirs"},
        {kOlkRuleSynchronize, kConflictComputerWins, L"mine", L"mine"},
        {kOlkRuleSynchronize, kConflictDeviceWins, L"theirs", L"theirs"},
        {kOlkRuleImport, kConflictComputerWins, L"mine", L"theirs"},
        {kOlkRuleExport, kConflictDeviceWins, L"mine", L"theirs"},
        {kOlkRuleExport, kConflictComputerWins, L"mine", L"mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule * 10 + c.mode);
        Fresh(L"Tasks", L"IPM.Task", {{L"Both", L"b"}}, {{L"Both", L"b"}}, c.rule);
        IQJOlkFolder* mine = ComputerFolder(L"Tasks");
        IQJOlkFolder* theirs = DeviceFolder(L"Tasks");
        // Pairs the two equal items first. Without this run, the two edits would look like
        // different new items and not like a conflict.
        ASSERT_EQ(Sync(), 0);
        EditItem(mine, L"Both", L"mine");
        EditItem(theirs, L"Both", L"theirs");
        // Set after Fresh, which replaces the manager in each round.
        pc->manager->SetConflictMode(c.mode);
        ASSERT_EQ(Sync(), 0);
        EXPECT_EQ(Items(mine), (ItemSet{{L"Both", c.computerBody}}));
        EXPECT_EQ(Items(theirs), (ItemSet{{L"Both", c.deviceBody}}));
    }
}

TEST_F(SyncRun, RefreshRulesEmptyOneSideAndCopyTheOtherAnew)
{
    for (int rule : {kOlkRuleImportRefresh, kOlkRuleExportRefresh}) {
        SCOPED_TRACE(rule);
        // Y exists on both sides with different bodies, so its body shows which side was copied:
        // after Import both hold Y and Z with "d", after Export X and Y with "c".
        Fresh(L"Notes", L"IPM.StickyNote", {{L"X", L"c"}, {L"Y", L"c"}}, {{L"Y", L"d"}, {L"Z", L"d"}}, rule);
        IQJOlkFolder* mine = ComputerFolder(L"Notes");
        IQJOlkFolder* theirs = DeviceFolder(L"Notes");
        // The second run starts from equal sides and must give the same result, without doubling
        // the items it copies anew.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(Sync(), 0);
            const ItemSet expected = rule == kOlkRuleImportRefresh ? ItemSet{{L"Y", L"d"}, {L"Z", L"d"}}
                                                                   : ItemSet{{L"X", L"c"}, {L"Y", L"c"}};
            EXPECT_EQ(Items(mine), expected);
            EXPECT_EQ(Items(theirs), expected);
        }
    }
}

TEST_F(SyncRun, AReadFlagCountsAsAChangeOnlyInMailFolders)
{
    AddItem(ComputerFolder(L"Inbox"), L"IPM.Note", L"Mail", L"m");
    AddItem(ComputerFolder(L"Calendar"), L"IPM.Appointment", L"Meeting", L"a");
    Rule(L"Inbox", kOlkRuleSynchronize);
    Rule(L"Calendar", kOlkRuleSynchronize);
    ASSERT_EQ(Sync(), 0);
    // Both items get the same change on the device, so the differing results below can come only
    // from the kind of folder.
    SetRead(DeviceFolder(L"Inbox"), L"Mail", true);
    SetRead(DeviceFolder(L"Calendar"), L"Meeting", true);
    RecordingProgress progress;
    ASSERT_EQ(Sync(&progress), 0);
    EXPECT_EQ(Items(ComputerFolder(L"Inbox")), (ItemSet{{L"Mail", L"m+read"}}));
    EXPECT_EQ(Items(ComputerFolder(L"Calendar")), (ItemSet{{L"Meeting", L"a"}}));
    // Inbox: updated on the computer; Calendar: unchanged on both sides.
    EXPECT_EQ(progress.calls, (std::vector<std::wstring>{L"pair", L"store Main Folders", L"folder Inbox",
                                                         L"end 0 0 1 0 0 0 0 1", L"folder Calendar",
                                                         L"end 0 0 0 1 0 0 0 1", L"sync"}));
}

TEST_F(SyncRun, ItemsWithAnIdentityArePairedAndJournalItemsCopied)
{
    for (const wchar_t* folder : {L"Contacts", L"Journal"}) {
        const wchar_t* kind = std::wstring(folder) == L"Contacts" ? L"IPM.Contact" : L"IPM.Activity";
        AddItem(ComputerFolder(folder), kind, L"Ann Archer", L"x");
        AddItem(DeviceFolder(folder), kind, L"Ann Archer", L"x");
        Rule(folder, kOlkRuleSynchronize);
    }
    RecordingProgress progress;
    ASSERT_EQ(Sync(&progress), 0);
    // The contacts count as one unchanged pair. The journal items are copied once in each
    // direction, although they look the same.
    EXPECT_EQ(progress.calls, (std::vector<std::wstring>{L"pair", L"store Main Folders", L"folder Contacts",
                                                         L"end 0 0 0 1 0 0 0 1", L"folder Journal",
                                                         L"end 1 0 0 0 1 0 0 0", L"sync"}));
    EXPECT_EQ(Items(ComputerFolder(L"Contacts")).size(), 1u);
    // Journal items cannot be told apart: each side got the other's.
    auto pairs = PairingsOf(L"PC-A");
    ASSERT_TRUE(pairs);
    int itemPairs = 0;
    for (int i = 0; i < pairs->GetAt(0)->GetMappingCount(); ++i)
        itemPairs += static_cast<int>(pairs->GetAt(0)->GetMapping(i)->GetItemPairs().size());
    // One pair for the contact and two for the journal, where each original is paired with its
    // copy.
    EXPECT_EQ(itemPairs, 3);
}

TEST_F(SyncRun, ACancelledRunKeepsWhatItCopiedPaired)
{
    // Journal items have no identity: only the remembered pairs tell a
    // copy from a new item.
    for (const wchar_t* subject : {L"J1", L"J2", L"J3", L"J4"})
        AddItem(ComputerFolder(L"Journal"), L"IPM.Activity", subject);
    Rule(L"Journal", kOlkRuleSynchronize);
    RecordingProgress cancelled;
    // Four rows read, the mapping done, the first copy, then the second.
    cancelled.cancelAtItemStep = 7;
    EXPECT_EQ(Sync(&cancelled), -5);
    // The end of the sync is reported for a cancelled run too, so a progress display can rely on
    // it.
    EXPECT_EQ(cancelled.calls.back(), L"sync");
    EXPECT_EQ(Items(DeviceFolder(L"Journal")).size(), 1u);
    // The copy's pair is on the device, for whatever runs next.
    auto saved = PairingsOf(L"PC-A");
    ASSERT_TRUE(saved);
    int itemPairs = 0;
    for (int i = 0; i < saved->GetAt(0)->GetMappingCount(); ++i)
        itemPairs += static_cast<int>(saved->GetAt(0)->GetMapping(i)->GetItemPairs().size());
    EXPECT_EQ(itemPairs, 1);
    ASSERT_EQ(Sync(), 0);
    // Four and not five: had the first copy's pair been lost, the next run would have taken the
    // copy for a new item and sent it back to the computer.
    EXPECT_EQ(Items(ComputerFolder(L"Journal")).size(), 4u);
    EXPECT_EQ(Items(DeviceFolder(L"Journal")).size(), 4u);

    // Cancelled while the first table is read: nothing changes.
    AddItem(ComputerFolder(L"Journal"), L"IPM.Activity", L"J5");
    RecordingProgress early;
    // The new J5 would have to be copied, so a device that still has four items shows that the run
    // stopped before it changed anything.
    early.cancelAtItemStep = 1;
    EXPECT_EQ(Sync(&early), -5);
    EXPECT_EQ(Items(DeviceFolder(L"Journal")).size(), 4u);
}

TEST_F(SyncRun, ARunCancelledAtAnyItemStepLosesNothingAndTheNextRunCompletesIt)
{
    // Synchronised once, then changed on both sides: A deleted and E added
    // on the computer, D deleted and Both edited on the device.
    auto prepare = [&] {
        Fresh(L"Notes", L"IPM.StickyNote", {{L"A", L"a"}, {L"B", L"b"}, {L"C", L"c"}, {L"Both", L"x"}},
              {{L"D", L"d"}, {L"Both", L"x"}}, kOlkRuleSynchronize);
        ASSERT_EQ(Sync(), 0);
        DeleteItemNamed(ComputerFolder(L"Notes"), L"A");
        AddItem(ComputerFolder(L"Notes"), L"IPM.StickyNote", L"E", L"e");
        DeleteItemNamed(DeviceFolder(L"Notes"), L"D");
        EditItem(DeviceFolder(L"Notes"), L"Both", L"edited");
    };
    const ItemSet done{{L"B", L"b"}, {L"C", L"c"}, {L"Both", L"edited"}, {L"E", L"e"}};
    prepare();
    // An uncancelled run sets the number of steps for the loop below and proves that the expected
    // result can be reached.
    RecordingProgress whole;
    ASSERT_EQ(Sync(&whole), 0);
    ASSERT_EQ(Items(ComputerFolder(L"Notes")), done);
    ASSERT_EQ(Items(DeviceFolder(L"Notes")), done);
    // Guards the loop: with only a few steps it would pass while testing hardly any point of
    // cancellation.
    ASSERT_GE(whole.itemSteps, 10);

    for (int at = 1; at <= whole.itemSteps; ++at) {
        SCOPED_TRACE(at);
        prepare();
        RecordingProgress cancelled;
        cancelled.cancelAtItemStep = at;
        // This holds for the last step too: a run cancelled there still answers -5 although little
        // or nothing is left to do.
        EXPECT_EQ(Sync(&cancelled), -5);
        // Right after: what each side keeps is there, once (Items fails on a
        // doubled subject).
        const ItemSet computer = Items(ComputerFolder(L"Notes"));
        const ItemSet device = Items(DeviceFolder(L"Notes"));
        for (const wchar_t* kept : {L"B", L"C", L"Both", L"E"})
            EXPECT_EQ(computer.count(kept), 1u) << ToAnsi(kept);
        // E is not asked for here, since its copy may not have been made yet. A and D are left out
        // on both sides, because their deletion may or may not have happened.
        for (const wchar_t* kept : {L"B", L"C", L"Both"})
            EXPECT_EQ(device.count(kept), 1u) << ToAnsi(kept);
        // The edit is the newer version, so no step may put the computer's old text over it.
        EXPECT_EQ(device.at(L"Both"), L"edited");
        ASSERT_EQ(Sync(), 0);
        EXPECT_EQ(Items(ComputerFolder(L"Notes")), done);
        EXPECT_EQ(Items(DeviceFolder(L"Notes")), done);
    }
}

TEST_F(SyncRun, FailuresAreReportedAndLeaveNoHalfWork)
{
    auto failCall = MapiControl<void(WINAPI*)(const char*, ULONG, HRESULT)>("HostSimMapi_FailCall");
    ASSERT_TRUE(failCall);
    AddItem(ComputerFolder(L"Notes"), L"IPM.StickyNote", L"Both", L"b");
    AddItem(DeviceFolder(L"Notes"), L"IPM.StickyNote", L"Both", L"b");
    AddItem(ComputerFolder(L"Tasks"), L"IPM.Task", L"Task", L"t");
    Rule(L"Notes", kOlkRuleSynchronize);
    Rule(L"Tasks", kOlkRuleSynchronize);

    // The first folder fails, the later one still runs; the store reports
    // the failure.
    failCall("IMAPIFolder::GetContentsTable", 1, MAPI_E_CALL_FAILED);
    // The failed Notes folder makes the result -1, but Tasks comes after it and is still copied.
    EXPECT_EQ(Sync(), -1);
    EXPECT_EQ(Items(DeviceFolder(L"Tasks")), (ItemSet{{L"Task", L"t"}}));

    // A new item whose copy cannot be saved: the folder pair fails, nothing
    // half made is left, the next run copies it once.
    AddItem(ComputerFolder(L"Tasks"), L"IPM.Task", L"Second", L"s");
    failCall("IMessage::SaveChanges", 1, MAPI_E_CALL_FAILED);
    EXPECT_EQ(Sync(), -1);
    EXPECT_EQ(Items(DeviceFolder(L"Tasks")), (ItemSet{{L"Task", L"t"}}));
    // The copy now fails at an earlier point than the save. Again the device must hold the first
    // task alone.
    failCall("IMessage::CopyTo", 1, MAPI_E_CALL_FAILED);
    EXPECT_EQ(Sync(), -1);
    EXPECT_EQ(Items(DeviceFolder(L"Tasks")), (ItemSet{{L"Task", L"t"}}));

    // An update whose save fails is not counted; the next run makes it.
    ASSERT_EQ(Sync(), 0);
    EditItem(ComputerFolder(L"Notes"), L"Both", L"edited");
    failCall("IMessage::SaveChanges", 1, MAPI_E_CALL_FAILED);
    RecordingProgress failed;
    // Unlike a failed copy, a failed update leaves the result at 0. It shows only in the counters,
    // where the item appears not even as unchanged.
    EXPECT_EQ(Sync(&failed), 0);
    // Entries 0 to 2 are the pair, the store and the Notes folder, so entry 3 is the end of Notes.
    // Tasks follows later.
    EXPECT_EQ(failed.calls[3], L"end 0 0 0 0 0 0 0 0");
    EXPECT_EQ(Items(DeviceFolder(L"Notes")), (ItemSet{{L"Both", L"b"}}));
    ASSERT_EQ(Sync(), 0);
    EXPECT_EQ(Items(DeviceFolder(L"Notes")), (ItemSet{{L"Both", L"edited"}}));
    EXPECT_EQ(Items(DeviceFolder(L"Tasks")), (ItemSet{{L"Task", L"t"}, {L"Second", L"s"}}));
}

TEST_F(SyncRun, WrongObjectsAreRefused)
{
    RecordingProgress progress;
    EXPECT_EQ(pc->manager->SyncProfilePair(device, computer, &progress), -3);
    // A refused call still reports the end, and nothing before it. The second call passes no
    // progress object, so a refusal must work without one.
    EXPECT_EQ(progress.calls, (std::vector<std::wstring>{L"sync"}));
    EXPECT_EQ(pc->manager->SyncProfilePair(computer, nullptr, nullptr), -3);
}

// A mail with a delivery time and attachments: by value (data) or by
// reference (path).
std::unique_ptr<MEntryID> AddMail(IQJOlkFolder* folder, const std::wstring& subject, const std::wstring& body,
                                  ULONGLONG delivered, const std::vector<std::pair<LONG, std::string>>& attachments)
{
    IMessage* message = nullptr;
    EXPECT_EQ(MapiFolderOf(folder)->CreateMessage(nullptr, 0, &message), S_OK);
    SPropValue values[4]{};
    values[0].ulPropTag = PR_MESSAGE_CLASS_W;
    values[0].Value.lpszW = const_cast<wchar_t*>(L"IPM.Note");
    values[1].ulPropTag = PR_SUBJECT_W;
    values[1].Value.lpszW = const_cast<wchar_t*>(subject.c_str());
    values[2].ulPropTag = PR_BODY_W;
    values[2].Value.lpszW = const_cast<wchar_t*>(body.c_str());
    values[3].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
    // A FILETIME holds the 64-bit time in two halves; the conversion to DWORD keeps the low 32
    // bits.
    values[3].Value.ft.dwLowDateTime = static_cast<DWORD>(delivered);
    values[3].Value.ft.dwHighDateTime = static_cast<DWORD>(delivered >> 32);
    EXPECT_EQ(message->SetProps(4, values, nullptr), S_OK);
    for (const auto& [method, text] : attachments) {
        ULONG number = 0;
        IAttach* attach = nullptr;
        EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, &attach), S_OK);
        SPropValue props[2]{};
        props[0].ulPropTag = PR_ATTACH_METHOD;
        props[0].Value.l = method;
        // Data by value is passed with its length and may hold zero bytes, while a reference is a
        // path that ends with its terminator.
        if (method == ATTACH_BY_VALUE) {
            props[1].ulPropTag = PR_ATTACH_DATA_BIN;
            props[1].Value.bin.cb = static_cast<ULONG>(text.size());
            props[1].Value.bin.lpb = reinterpret_cast<BYTE*>(const_cast<char*>(text.data()));
        } else {
            props[1].ulPropTag = PR_ATTACH_PATHNAME_A;
            props[1].Value.lpszA = const_cast<char*>(text.c_str());
        }
        EXPECT_EQ(attach->SetProps(2, props, nullptr), S_OK);
        // Saves the attachment into the open message. It reaches the store with the message's own
        // SaveChanges below, so this order must stay.
        EXPECT_EQ(attach->SaveChanges(0), S_OK);
        attach->Release();
    }
    EXPECT_EQ(message->SaveChanges(0), S_OK);
    message->Release();
    // The id is looked up by subject, so each mail of a folder needs a subject of its own.
    return ItemId(folder, subject);
}

TEST_F(SyncRun, FiltersHoldBackMailsPastTheirLimits)
{
    ASSERT_TRUE(GetMapi32Proxy()->HasAllEntryPoints());
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    IQJOlkFolder* inbox = ComputerFolder(L"Inbox");
    IMAPIFolder* folder = MapiFolderOf(inbox);
    const std::wstring linked = TempFolder() + L"zolkmgr-linked.txt";
    Write(linked, std::string(4000, 'x'));
    const ULONGLONG limit = 128000000000000000ULL;
    // Exact lies on the limits: Bigger has a longer body and comes one time unit later, and
    // Earlier comes one unit before. Each filter can thus be tested at its edge and one step past
    // it.
    auto exact = AddMail(inbox, L"Exact", L"body", limit, {});
    auto bigger = AddMail(inbox, L"Bigger", L"body!", limit + 1, {});
    auto earlier = AddMail(inbox, L"Earlier", L"body", limit - 1, {});
    auto byValue = AddMail(inbox, L"Value", L"", limit, {{ATTACH_BY_VALUE, std::string(1000, 'v')}});
    auto byReference = AddMail(inbox, L"Reference", L"", limit,
                               {{ATTACH_BY_REF_ONLY, ToAnsi(linked)},
                                {ATTACH_BY_REF_ONLY, "C:\\zolkmgr-nowhere\\missing.doc"},
                                {ATTACH_BY_REF_ONLY, "\\\\server\\share\\plan.doc"},
                                {ATTACH_BY_REF_ONLY, "\\\\.\\C:\\zolkmgr-device.doc"}});
    SPropValue* size = nullptr;
    IMessage* message = OpenMessage(folder, exact.get(), 0);
    ASSERT_EQ(MapiGetOneProp(message, PR_MESSAGE_SIZE, &size, 0), S_OK);
    // The size is read from the saved message, since it includes more than the subject and the
    // body.
    const DWORD exactSize = static_cast<DWORD>(size->Value.l);
    GetMapi32Proxy()->MAPIFreeBuffer(size);
    message->Release();

    MapiManager& manager = *pc->manager;
    // With no filter set, the largest mail passes. Setting a size limit back to 0 switches it off
    // again, so the later checks test one filter at a time.
    EXPECT_TRUE(manager.PassesFilters(folder, bigger.get()));
    // Size: the limit itself passes, one byte more is held back.
    manager.SetMaxMessageSize(exactSize);
    EXPECT_TRUE(manager.PassesFilters(folder, exact.get()));
    EXPECT_FALSE(manager.PassesFilters(folder, bigger.get()));
    manager.SetMaxMessageSize(0);
    // Attachments: by value their data, by reference only a file on a
    // drive here (a missing one counts 0), never a network or device path.
    const ULONG opened = callCount("OpenStreamOnFile");
    manager.SetMaxAttachmentSize(1000);
    EXPECT_TRUE(manager.PassesFilters(folder, byValue.get()));
    manager.SetMaxAttachmentSize(999);
    EXPECT_FALSE(manager.PassesFilters(folder, byValue.get()));
    // The four references add up to 4000: the linked file's 4000 bytes and nothing for the others.
    // The limit of 4000 passes and 3999 does not.
    manager.SetMaxAttachmentSize(4000);
    EXPECT_TRUE(manager.PassesFilters(folder, byReference.get()));
    manager.SetMaxAttachmentSize(3999);
    EXPECT_FALSE(manager.PassesFilters(folder, byReference.get()));
    EXPECT_EQ(callCount("OpenStreamOnFile") - opened, 4u);
    manager.SetMaxAttachmentSize(0);
    // Date: delivered at or after the limit, or at or before it.
    manager.SetDateFilter(static_cast<DWORD>(limit), static_cast<DWORD>(limit >> 32), 1);
    EXPECT_TRUE(manager.PassesFilters(folder, exact.get()));
    EXPECT_TRUE(manager.PassesFilters(folder, bigger.get()));
    EXPECT_FALSE(manager.PassesFilters(folder, earlier.get()));
    manager.SetDateFilter(static_cast<DWORD>(limit), static_cast<DWORD>(limit >> 32), 0);
    EXPECT_TRUE(manager.PassesFilters(folder, exact.get()));
    EXPECT_FALSE(manager.PassesFilters(folder, bigger.get()));
    EXPECT_TRUE(manager.PassesFilters(folder, earlier.get()));

    // In a sync, held-back mails stay where they are.
    manager.SetDateFilter(0, 0, 1);
    manager.SetMaxMessageSize(exactSize);
    Rule(L"Inbox", kOlkRuleSynchronize);
    ASSERT_EQ(Sync(), 0);
    ItemSet copied = Items(DeviceFolder(L"Inbox"));
    EXPECT_EQ(copied.count(L"Exact"), 1u);
    EXPECT_EQ(copied.count(L"Bigger"), 0u);
    DeleteFileW(linked.c_str());
}

} // namespace
