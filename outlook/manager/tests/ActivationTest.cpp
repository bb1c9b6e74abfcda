// A device profile run with the computer's Outlook under Wine, on the MAPI
// stand-in and the fake Outlook: the profile made over the device's files,
// its values, accounts and side files, Outlook started on it, and all of it
// taken back; a name already taken and a store the storage refuses change
// nothing.
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MProfileList.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/state/MAccountPOP3.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mmapi_utils;
using namespace olkmanager::test;

namespace {

// Runs a MapiManager over a scratch device folder and checks what it leaves behind through three
// separate routes: MAPI's admin tables, the raw registry and the files on disk. The fixture first
// puts the computer in a known state, with one user profile that is the default, and the tests
// then build a device profile, activate it, close Outlook and deactivate it. That order matters,
// because both activation and deactivation are refused while Outlook runs. Results are told apart
// by number: 0 is success, 1 means this manager already has the profile active, -6 that Outlook is
// running, and -1 that the work failed.
const wchar_t kRoot[] = L"E:\\zolkact-test\\";
const wchar_t kUserProfile[] = L"Zentavo Activation User";
const wchar_t kDevice[] = L"Travel Mail";
// Ends in a backslash so that a profile name can be appended directly.
const char kProfiles[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\";
// Holds the Outlook 2000 accounts and their counter. TearDown deletes the whole key, so nothing
// set up here outlives a test.
const char kOmi[] = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager";
// Start writes the StoresFile value under this key, and the first test reads the file named there
// to learn which stores the started Outlook saw.
const wchar_t kOutlookHostSim[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Outlook";

// The manager is given up through Release, so unique_ptr must not use plain delete on it.
struct ManagerDeleter {
    void operator()(MapiManager* manager) const { manager->Release(); }
};
using ManagerPtr = std::unique_ptr<MapiManager, ManagerDeleter>;
struct ListDeleter {
    void operator()(IQJOlkProfileList* list) const { list->Release(); }
};

// GetTempPathW returns a path ending in a backslash, so callers append file names without adding
// one.
std::wstring Temp()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

// The TRUE asks for the application data folder to be created if it is missing. The result ends in
// a backslash, ready for a file name.
std::wstring OutlookFolder()
{
    wchar_t appData[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE);
    return std::wstring(appData) + L"\\Microsoft\\Outlook\\";
}

// A value's type and bytes; type 0 when it is not there.
std::pair<DWORD, std::string> Value(const std::string& key, const char* name)
{
    // A value longer than this buffer makes the query fail, and it would then be reported as not
    // there.
    BYTE data[1024] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return {0, {}};
    const LONG read = RegQueryValueExA(opened, name, nullptr, &type, data, &size);
    // Closed before the result is looked at, so that a missing value does not leak the key.
    RegCloseKey(opened);
    if (read != ERROR_SUCCESS)
        return {0, {}};
    // Built from the byte count, so embedded zeros and a text's terminator stay in the string. The
    // 15 characters of "Travel Mail.FAV" therefore compare as 16 bytes.
    return {type, std::string(reinterpret_cast<char*>(data), size)};
}

// A key that cannot be opened counts as absent, whatever the reason for the failure.
bool KeyThere(const std::string& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// Gives the number's bytes as they lie in memory, to match what Value returns for a REG_DWORD: 3
// becomes 03 00 00 00.
std::string Dword(DWORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Shared state of the tests: the registered Outlook, the manager under test, a separate MAPI admin
// interface for looking at its work from outside, and the list that holds the device profile.
// Start and TearDown are a pair, and a test that needs another Outlook version calls both again
// itself.
class Activation : public ::testing::Test {
protected:
    void SetUp() override { Start(11); }
    // Builds the starting state for one Outlook version: an empty device folder, an initialized
    // manager, and the user's profile as the only default. Leftovers of an interrupted run are
    // removed on the way, so a test does not depend on how the last one ended.
    void Start(int version)
    {
        ShutdownMapi();
        DeleteTree(kRoot);
        // Creation fails when the folder already exists, so this also proves that the old tree was
        // really deleted.
        ASSERT_TRUE(CreateDirectoryW(kRoot, nullptr));
        ASSERT_TRUE(m_outlook.Register(version));
        m_storesFile = Temp() + L"zolkact-stores.txt";
        // The first test waits for this file to appear. A copy left by an earlier run would end
        // the wait at once with old contents.
        DeleteFileW(m_storesFile.c_str());
        // The size is in bytes and counts the terminator, hence one more character times the width
        // of wchar_t.
        RegSetKeyValueW(HKEY_CURRENT_USER, kOutlookHostSim, L"StoresFile", REG_SZ, m_storesFile.c_str(),
                        static_cast<DWORD>((m_storesFile.size() + 1) * sizeof(wchar_t)));
        IQJOlkSyncManager* made = nullptr;
        ASSERT_EQ(CreateMapiManager(&made), 0);
        // The factory hands out the interface, while the tests also call members of the concrete
        // class. From here on m_manager holds the reference and releases it.
        m_manager.reset(static_cast<MapiManager*>(made));
        ASSERT_EQ(m_manager->Initialize(kRoot, nullptr), 0);
        ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        // The results are ignored because the profiles are normally not there. If one were left
        // over, the CreateProfile below would fail on the duplicate name.
        for (const wchar_t* name : {kUserProfile, kDevice})
            m_admin->DeleteProfile(const_cast<LPTSTR>(name), MAPI_UNICODE);
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kUserProfile), nullptr, 0, MAPI_UNICODE), S_OK);
        // Gives the tests a known default profile, so they can see that it is replaced by
        // activation and restored afterwards.
        ASSERT_EQ(m_admin->SetDefaultProfile(const_cast<LPTSTR>(kUserProfile), MAPI_UNICODE), S_OK);
        m_devices.reset(new MProfileList());
        // Removes the Outlook folder of the account the tests run under, with everything in it, so
        // that a side file found there later can only have come from the test.
        DeleteTree(OutlookFolder());
    }
    void TearDown() override
    {
        // Outlook goes first, since a running Outlook keeps the profile from being deactivated.
        if (OutlookRuns())
            CloseOutlook();
        m_devices.reset();
        m_manager.reset();
        // The pointer is null when Start stopped before getting the admin interface. It is cleared
        // again after the release, so a second TearDown does not release it twice.
        if (m_admin) {
            for (const wchar_t* name : {kUserProfile, kDevice})
                m_admin->DeleteProfile(const_cast<LPTSTR>(name), MAPI_UNICODE);
            m_admin->Release();
            m_admin = nullptr;
        }
        ShutdownMapi();
        DeleteTree(kRoot);
        DeleteFileW(m_storesFile.c_str());
        SHDeleteKeyA(HKEY_CURRENT_USER, kOmi);
    }

    // The device profile with that many stores and POP3 accounts, saved.
    IQJOlkProfile* Device(int stores, std::vector<const wchar_t*> accounts = {})
    {
        // The returned pointer is borrowed: tests do not release it, and the profile stays in
        // m_devices until TearDown.
        IQJOlkProfile* profile = m_manager->CreatePrivateProfile(kDevice);
        EXPECT_NE(profile, nullptr);
        // There are two names, so the store count must lie between 0 and 2; a larger one would
        // read past the array.
        const wchar_t* names[] = {L"Travel Folders", L"Archive"};
        for (int i = 0; i < stores; ++i)
            EXPECT_NE(profile->CreateStore(names[i]), nullptr);
        for (const wchar_t* account : accounts) {
            // The account is built for the registered Outlook version, so the same helper serves
            // the tests for version 11 and version 9.
            auto* pop3 = new MAccountPOP3(account, m_manager->OutlookVersion());
            pop3->Fields().pop3Server = std::wstring(L"pop.") + account + L".example";
            profile->GetAccounts()->Add(pop3);
        }
        m_devices->Add(profile);
        EXPECT_EQ(m_manager->SavePrivateProfiles(m_devices.get()), 0);
        return profile;
    }

    // Asks the manager for a fresh list at each call, so the answer reflects the present state.
    // The name is empty when no profile is the default or the list could not be had.
    std::wstring DefaultProfile()
    {
        IQJOlkProfileList* list = nullptr;
        EXPECT_EQ(m_manager->GetProfiles(&list), 0);
        std::wstring name;
        for (int i = 0; list && i < list->GetCount(); ++i)
            if (list->GetAt(i)->IsDefaultProfile())
                name = list->GetAt(i)->GetName();
        if (list)
            list->Release();
        return name;
    }

    // A list that could not be fetched also fails the test through EXPECT_EQ, so a false result is
    // not silently taken for a missing profile.
    bool ProfileThere(const wchar_t* name)
    {
        IQJOlkProfileList* list = nullptr;
        EXPECT_EQ(m_manager->GetProfiles(&list), 0);
        const bool there = list && list->FindByName(name);
        if (list)
            list->Release();
        return there;
    }

    // (service name, display name) of every service of a computer profile.
    std::vector<std::pair<std::wstring, std::wstring>> Services(const wchar_t* profile)
    {
        // Stays empty when the profile cannot be opened, which is why the callers check the size
        // before they index. Rows keep the table's order, and the first test relies on it.
        std::vector<std::pair<std::wstring, std::wstring>> out;
        IMsgServiceAdmin* services = nullptr;
        if (FAILED(m_admin->AdminServices(const_cast<LPTSTR>(profile), nullptr, 0, MAPI_UNICODE, &services)))
            return out;
        IMAPITable* table = nullptr;
        if (SUCCEEDED(services->GetMsgServiceTable(MAPI_UNICODE, &table))) {
            // The macro declares a tag array with room for exactly two tags and the same layout as
            // SPropTagArray, which is why it can be cast below. The order of the tags fixes the
            // indexes into lpProps.
            SizedSPropTagArray(2, columns) = {2, {PR_SERVICE_NAME_W, PR_DISPLAY_NAME_W}};
            SRowSet* rows = nullptr;
            if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0,
                                           &rows))) {
                for (ULONG i = 0; i < rows->cRows; ++i)
                    out.emplace_back(MapiValueText(rows->aRow[i].lpProps[0]), MapiValueText(rows->aRow[i].lpProps[1]));
                MapiFreeRows(rows);
            }
            table->Release();
        }
        services->Release();
        return out;
    }

    // The stores a profile keeps as its default: the providers whose
    // section holds STATUS_DEFAULT_STORE (only SetDefaultStore puts it there).
    std::vector<std::wstring> DefaultStores(const wchar_t* profile)
    {
        // A profile that cannot be opened gives a marker text instead of an empty list, so the
        // failure cannot pass for a profile without a default store.
        std::vector<std::wstring> out;
        IMsgServiceAdmin* services = nullptr;
        if (FAILED(m_admin->AdminServices(const_cast<LPTSTR>(profile), nullptr, 0, MAPI_UNICODE, &services)))
            return {L"<no services>"};
        IMAPITable* table = nullptr;
        if (SUCCEEDED(services->GetProviderTable(MAPI_UNICODE, &table))) {
            SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_W, PR_RESOURCE_FLAGS}};
            SRowSet* rows = nullptr;
            if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0,
                                           &rows))) {
                // A row without the flags column is skipped. The flags are a bit mask, so the
                // default bit is tested on its own and other bits may be set beside it.
                for (ULONG i = 0; i < rows->cRows; ++i)
                    if (const SPropValue* flags = RowColumn(rows->aRow[i], 1, PR_RESOURCE_FLAGS))
                        if (flags->Value.l & STATUS_DEFAULT_STORE)
                            out.push_back(MapiValueText(rows->aRow[i].lpProps[0]));
                MapiFreeRows(rows);
            }
            table->Release();
        }
        services->Release();
        return out;
    }

    OutlookRegistration m_outlook;
    ManagerPtr m_manager;
    IProfAdmin* m_admin = nullptr;
    std::unique_ptr<IQJOlkProfileList, ListDeleter> m_devices;
    std::wstring m_storesFile;
};

// The narrow spelling of kDevice under the profiles key; the two names must be changed together.
const std::string kProfileKey = std::string(kProfiles) + "Travel Mail";

// Follows one profile through its whole life: activation, the refusals while Outlook runs, and
// deactivation, after which the user's default is back and the device still has its files.
TEST_F(Activation, TheDeviceProfileRunsWithOutlookAndGoesBackToTheDevice)
{
    IQJOlkProfile* device = Device(2);
    const std::wstring root = kRoot;
    Write(root + L"Travel Mail.xml", "<xml/>");
    Write(root + L"Travel Mail.FAV", "favourites");
    // Shares its first eleven letters with the profile but is not the profile's name plus an
    // extension, so it catches a match made on the prefix alone.
    Write(root + L"Travel Mailbox.txt", "not a side file");
    ASSERT_TRUE(WriteCollectionFile(root + L"Travel Mail.srs", 40));
    // Kept from before activation, to compare both with the copy beside Outlook's files and with
    // the device's file at the end.
    const std::string srs = Contents(root + L"Travel Mail.srs");

    ASSERT_EQ(m_manager->ActivateProfile(device), 0);
    EXPECT_EQ(DefaultProfile(), kDevice);
    auto services = Services(kDevice);
    // Two stores and the address book.
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0].second, L"Travel Folders");
    EXPECT_EQ(services[1].second, L"Archive");
    // (The stand-in, as MAPI, names the address book from its service file.)
    EXPECT_EQ(services[2].first, L"CONTAB");
    // The profile keeps the first store of the device as its default store.
    EXPECT_EQ(DefaultStores(kDevice), std::vector<std::wstring>{L"Travel Folders"});

    // The Outlook values, byte for byte (text written without its
    // terminator is kept with it, as Windows does).
    const std::string today = kProfileKey + "\\0a0d020000000000c000000000000046";
    EXPECT_EQ(Value(today, "001e0336"), std::make_pair(DWORD(REG_SZ), std::string("IPF.TodaysOutlook", 18)));
    EXPECT_EQ(Value(today, "001e023d"), std::make_pair(DWORD(REG_SZ), std::string("Travel Mail.FAV", 16)));
    EXPECT_EQ(Value(today, "0003036f"), std::make_pair(DWORD(REG_BINARY), std::string(4, '\0')));
    // This value holds the name as wide text with its terminator, stored as binary: 11 characters
    // plus one, times two, makes 24 bytes.
    const std::wstring wideName = L"Travel Mail";
    EXPECT_EQ(Value(kProfileKey + "\\3517490d76624c419a828607e2a54604", "001f6000"),
              std::make_pair(DWORD(REG_BINARY),
                             std::string(reinterpret_cast<const char*>(wideName.c_str()), (wideName.size() + 1) * 2)));
    std::string collection;
    // The expected value is 16 bytes long, with the values 20 to 35.
    for (int i = 20; i < 36; ++i)
        collection += static_cast<char>(i);
    EXPECT_EQ(Value(kProfileKey + "\\8503020000000000c000000000000046", "0102300b"),
              std::make_pair(DWORD(REG_BINARY), collection));

    // The side files beside Outlook's own; other names stay.
    const std::wstring outlook = OutlookFolder();
    EXPECT_EQ(Contents(outlook + L"Travel Mail.FAV"), "favourites");
    EXPECT_EQ(Contents(outlook + L"Travel Mail.srs"), srs);
    EXPECT_FALSE(Exists(outlook + L"Travel Mailbox.txt"));

    // Outlook was started on the profile and sees its stores; while it
    // runs nothing moves.
    std::string seen;
    // Outlook starts in its own time, so the file is polled for up to 300 times 100 ms, about 30
    // seconds. Contents gives "<missing>" until it exists.
    for (int i = 0; i < 300 && (seen = Contents(m_storesFile)) == "<missing>"; ++i)
        Sleep(100);
    EXPECT_NE(seen.find("Travel Folders"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Archive"), std::string::npos) << seen;
    // The manager answers that the profile is already active before the running Outlook matters,
    // so this is 1 and not -6.
    EXPECT_EQ(m_manager->ActivateProfile(device), 1);
    EXPECT_EQ(m_manager->DeactivateProfile(), -6);
    {
        // A second manager has nothing active of its own, so here the running Outlook decides the
        // result.
        IQJOlkSyncManager* other = nullptr;
        ASSERT_EQ(CreateMapiManager(&other), 0);
        ASSERT_EQ(other->Initialize(kRoot, nullptr), 0);
        EXPECT_EQ(other->ActivateProfile(device), -6);
        other->Release();
    }
    // The refused calls must have left the active profile and its side files in place.
    EXPECT_TRUE(ProfileThere(kDevice));
    EXPECT_TRUE(Exists(outlook + L"Travel Mail.FAV"));

    ASSERT_TRUE(CloseOutlook());
    // Possible only now that Outlook is closed; the same call gave -6 above.
    EXPECT_EQ(m_manager->DeactivateProfile(), 0);
    EXPECT_FALSE(ProfileThere(kDevice));
    EXPECT_FALSE(KeyThere(kProfileKey));
    EXPECT_EQ(DefaultProfile(), kUserProfile);
    EXPECT_FALSE(Exists(outlook + L"Travel Mail.FAV"));
    EXPECT_EQ(Contents(root + L"Travel Mail.FAV"), "favourites");
    EXPECT_EQ(Contents(root + L"Travel Mail.srs"), srs);
    // With nothing active any more, deactivating is still a success.
    EXPECT_EQ(m_manager->DeactivateProfile(), 0);
}

// The lower limits: a device without stores and a collection stream too short to give a value.
// Activation still succeeds, with only the address book in the profile.
TEST_F(Activation, ShortCollectionStreamAndNoStores)
{
    auto reset = MapiControl<void(WINAPI*)()>("HostSimMapi_Reset");
    auto callCount = MapiControl<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    ASSERT_TRUE(reset && callCount);
    IQJOlkProfile* device = Device(0);
    ASSERT_TRUE(WriteCollectionFile(std::wstring(kRoot) + L"Travel Mail.srs", 19));
    // Reset directly before activation, so that the count below covers only the calls made by
    // ActivateProfile.
    reset();
    ASSERT_EQ(m_manager->ActivateProfile(device), 0);
    // Without stores there is no need for a MAPI session, so none is opened.
    EXPECT_EQ(callCount("MAPILogonEx"), 0u);
    const auto services = Services(kDevice);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].first, L"CONTAB");
    // Type 0 is Value's answer for a value that is not there: the short stream leaves it out
    // altogether.
    EXPECT_EQ(Value(kProfileKey + "\\8503020000000000c000000000000046", "0102300b").first, 0u);
    EXPECT_EQ(DefaultProfile(), kDevice);
    ASSERT_TRUE(CloseOutlook());
    EXPECT_EQ(m_manager->DeactivateProfile(), 0);
}

// Shows that accounts travel both ways: they are written to the registry at activation, and what
// stands there at deactivation is read back into the device's profile.
TEST_F(Activation, AccountsOfTheProfileFormComeBackChanged)
{
    IQJOlkProfile* device = Device(1, {L"Home", L"Work"});
    ASSERT_EQ(m_manager->ActivateProfile(device), 0);
    const std::string accounts = kProfileKey + "\\9375CFF0413111d3B88A00104B2A6676";
    // The two accounts take the numbers 1 and 2, which leaves 3 as the next.
    EXPECT_EQ(Value(accounts, "NextAccountID"), std::make_pair(DWORD(REG_DWORD), Dword(3)));
    // The identifiers count down as the account numbers go up: account 1 has 0xFFFFFFFE and
    // account 2 has 0xFFFFFFFD, so the sum is 0xFFFFFFFF both times.
    EXPECT_EQ(Value(accounts + "\\00000001", "Mini UID"), std::make_pair(DWORD(REG_DWORD), Dword(0xFFFFFFFE)));
    EXPECT_EQ(Value(accounts + "\\00000002", "Mini UID"), std::make_pair(DWORD(REG_DWORD), Dword(0xFFFFFFFD)));
    EXPECT_EQ(Value(accounts + "\\00000002", "clsid"),
              std::make_pair(DWORD(REG_SZ), std::string("{ED475411-B0D6-11D2-8C3B-00104B2A6676}", 39)));
    // The list of accounts in their order, as two little-endian DWORDs, 1 and 2. The length is
    // given because the text holds zeros.
    EXPECT_EQ(Value(accounts, "{ED475418-B0D6-11D2-8C3B-00104B2A6676}"),
              std::make_pair(DWORD(REG_BINARY), std::string("\1\0\0\0\2\0\0\0", 8)));

    // Outlook changes the second account while the profile is active.
    MAccountPOP3 changed(L"Work", 11);
    changed.Fields().pop3Server = L"pop.changed.example";
    HKEY key = nullptr;
    // Written straight to the account's key, past the manager, so that only the reading at
    // deactivation can bring the change back.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (accounts + "\\00000002").c_str(), 0, KEY_SET_VALUE, &key), 0);
    EXPECT_EQ(changed.WriteToRegistry(key, false), 0);
    RegCloseKey(key);
    ASSERT_TRUE(CloseOutlook());
    ASSERT_EQ(m_manager->DeactivateProfile(), 0);
    // Index 1 is the account stored under number 2, since the list counts from zero. It is fetched
    // again from the device because deactivation may have replaced the object.
    auto* work = dynamic_cast<MAccountPOP3*>(device->GetAccounts()->GetAt(1));
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->GetPop3Server(), L"pop.changed.example");
    EXPECT_FALSE(KeyThere(accounts));
}

// Outlook 2000 keeps its accounts in one place for the whole user, so the device's accounts must
// fit in beside those already there and leave again without disturbing them.
TEST_F(Activation, Outlook2000AccountsTakeTheNextOmiNumbersAndGiveThemBack)
{
    // SetUp has already prepared version 11, so that state is taken down before the start with
    // version 9.
    TearDown();
    Start(9);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kOmi) + "\\Accounts\\00000001").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              0);
    // Differs from the device's "Work" only in case, which is enough to count as a clash. The size
    // 5 is four letters and the terminator.
    RegSetValueExA(key, "Account Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("work"), 5);
    RegCloseKey(key);
    // Directly under the OMI key this value is a number, the next free account number, although
    // the accounts use the same value name for their text.
    const DWORD five = 5;
    RegSetKeyValueA(HKEY_CURRENT_USER, kOmi, "Account Name", REG_DWORD, &five, sizeof(five));

    IQJOlkProfile* device = Device(1, {L"Home", L"Work"});
    ASSERT_EQ(m_manager->ActivateProfile(device), 0);
    const std::string omiAccounts = std::string(kOmi) + "\\Accounts";
    // The device's two accounts took 5 and 6, so the counter moved on to 7.
    EXPECT_EQ(Value(kOmi, "Account Name"), std::make_pair(DWORD(REG_DWORD), Dword(7)));
    // Taking c_str() cuts the stored bytes at the terminator, so that they compare with plain
    // text.
    EXPECT_EQ(Value(omiAccounts + "\\00000005", "Account Name").second.c_str(), std::string("Home"));
    // The clashing name is decorated with the profile's.
    EXPECT_EQ(Value(omiAccounts + "\\00000006", "Account Name").second.c_str(), std::string("Work (Travel Mail)"));
    // Outlook 2000 has one IMAIL service in the profile for each account, so two are expected.
    int imail = 0;
    for (auto& service : Services(kDevice))
        imail += service.first == L"IMAIL";
    EXPECT_EQ(imail, 2);

    ASSERT_TRUE(CloseOutlook());
    ASSERT_EQ(m_manager->DeactivateProfile(), 0);
    EXPECT_FALSE(KeyThere(omiAccounts + "\\00000005"));
    EXPECT_FALSE(KeyThere(omiAccounts + "\\00000006"));
    // The user's own account stays, and the counter below returns from 7 to 5.
    EXPECT_TRUE(KeyThere(omiAccounts + "\\00000001"));
    EXPECT_EQ(Value(kOmi, "Account Name"), std::make_pair(DWORD(REG_DWORD), Dword(5)));
}

// The user already has a profile with the device's name. Activation must fail without touching it,
// and neither deactivating nor closing and initializing again may delete it as if the manager had
// made it.
TEST_F(Activation, AProfileOfThatNameIsNeverTakenOver)
{
    IQJOlkProfile* device = Device(1);
    ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kDevice), nullptr, 0, MAPI_UNICODE), S_OK);
    AddPstStore(m_admin, kDevice, L"The User's Own", Temp() + L"zolkact-own.pst");
    // The service list serves as a fingerprint of the user's profile, compared after each stage.
    const auto before = Services(kDevice);
    EXPECT_EQ(m_manager->ActivateProfile(device), -1);
    EXPECT_EQ(Services(kDevice), before);
    EXPECT_EQ(DefaultProfile(), kUserProfile);
    EXPECT_FALSE(OutlookRuns());
    EXPECT_EQ(m_manager->DeactivateProfile(), 0);
    // A full close and new start, to show that the manager kept no record that would make it clean
    // up this profile later.
    EXPECT_EQ(m_manager->Close(), 0);
    ASSERT_EQ(m_manager->Initialize(kRoot, nullptr), 0);
    EXPECT_TRUE(ProfileThere(kDevice));
    EXPECT_EQ(Services(kDevice), before);
    EXPECT_EQ(DefaultProfile(), kUserProfile);
    DeleteFileW((Temp() + L"zolkact-own.pst").c_str());
}

// A failed delete must not make the manager forget the profile. It stays active, with its side
// files in place, until a later attempt succeeds.
TEST_F(Activation, ADeactivationThatCannotDeleteTheProfileStaysActivatedForClose)
{
    auto failCall = MapiControl<void(WINAPI*)(const char*, ULONG, HRESULT)>("HostSimMapi_FailCall");
    ASSERT_TRUE(failCall);
    IQJOlkProfile* device = Device(1);
    const std::wstring root = kRoot;
    Write(root + L"Travel Mail.FAV", "favourites");
    ASSERT_EQ(m_manager->ActivateProfile(device), 0);
    // Closed first, so that the failure below comes from the delete and not from the check for a
    // running Outlook.
    ASSERT_TRUE(CloseOutlook());

    // Set only after activation, so that it meets the delete made by DeactivateProfile. The later
    // delete made by Close goes through.
    failCall("IProfAdmin::DeleteProfile", 1, MAPI_E_CALL_FAILED);
    EXPECT_EQ(m_manager->DeactivateProfile(), -1);
    EXPECT_TRUE(ProfileThere(kDevice));
    EXPECT_TRUE(Exists(OutlookFolder() + L"Travel Mail.FAV"));
    // The result 1 shows that the manager still counts the profile as active.
    EXPECT_EQ(m_manager->ActivateProfile(device), 1);

    // Close tries again, and this time the profile goes.
    EXPECT_EQ(m_manager->Close(), 0);
    // The manager is opened again because the helpers below ask it for the computer's profiles.
    ASSERT_EQ(m_manager->Initialize(kRoot, nullptr), 0);
    EXPECT_FALSE(ProfileThere(kDevice));
    EXPECT_EQ(DefaultProfile(), kUserProfile);
    EXPECT_FALSE(Exists(OutlookFolder() + L"Travel Mail.FAV"));
    EXPECT_EQ(Contents(root + L"Travel Mail.FAV"), "favourites");
}

// Activation fails halfway, at the second store, and what was done before that point must be
// undone, including the first store's decryption.
TEST_F(Activation, AStoreTheStorageRefusesTakesTheWholeProfileBack)
{
    // Set before the profile is made, so that the storage is in force for the whole test.
    ASSERT_TRUE(m_manager->SetDeviceStorage(Temp().c_str(), L"secret", false, true, L".zen"));
    IQJOlkProfile* device = Device(2);
    Write(std::wstring(kRoot) + L"Travel Mail.FAV", "favourites");
    // The second store's file is there both plain and encrypted: the
    // storage cannot tell which one holds the data.
    auto* second = dynamic_cast<MPrivateMsgStoreInfo*>(device->GetStore(1));
    ASSERT_NE(second, nullptr);
    Write(second->GetStoreFile(), "plain");
    Write(second->GetStoreFile() + L".zen", "encrypted");

    // The checks that follow go through the traces of a successful activation one by one: profile,
    // default, side file, registry key and running Outlook.
    EXPECT_EQ(m_manager->ActivateProfile(device), -1);
    EXPECT_FALSE(ProfileThere(kDevice));
    EXPECT_EQ(DefaultProfile(), kUserProfile);
    EXPECT_FALSE(Exists(OutlookFolder() + L"Travel Mail.FAV"));
    EXPECT_FALSE(KeyThere(kProfileKey));
    EXPECT_FALSE(OutlookRuns());
    EXPECT_EQ(m_manager->DeactivateProfile(), 0);

    // The first store, decrypted before the second was refused, lies
    // encrypted again under the extended name (the storage's header:
    // its size, AES-128, the marker) and decrypts to the store it was.
    auto* first = dynamic_cast<MPrivateMsgStoreInfo*>(device->GetStore(0));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(Exists(first->GetStoreFile()));
    // The header is 41 bytes long: the marker starts at offset 36 and takes 5 bytes with its zero.
    // Its first field holds the same number, 0x29.
    const std::string header = Contents(first->GetStoreFile() + L".zen").substr(0, 41);
    ASSERT_EQ(header.size(), 41u);
    EXPECT_EQ(header.substr(0, 4), std::string("\x29\0\2\0", 4));
    EXPECT_EQ(header.substr(36), std::string("----\0", 5));
    // A separate storage object with the same settings decrypts the file, so the check does not
    // depend on state inside the manager.
    MDeviceStorage storage;
    ASSERT_TRUE(storage.Init(Temp().c_str(), L"secret", false, true, L".zen"));
    ASSERT_TRUE(storage.DecryptFile(first->GetStoreFile()));
    // An SQLite file starts with these 15 characters and a zero, so finding them shows that the
    // decrypted bytes are a database again.
    EXPECT_EQ(Contents(first->GetStoreFile()).substr(0, 16), std::string("SQLite format 3\0", 16));
    // The refused store's two files are as they were.
    EXPECT_EQ(Contents(second->GetStoreFile()), "plain");
    EXPECT_EQ(Contents(second->GetStoreFile() + L".zen"), "encrypted");
}

} // namespace
