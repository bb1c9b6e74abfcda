// Computer profiles against the MAPI stand-in: the stores a logon finds,
// folders found across them, and accounts of both registry schemes imported
// with regedit.
#include "outlook/mapi/MProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace mmapi_utils;

namespace {

Mapi32Proxy* Mapi()
{
    return GetMapi32Proxy();
}

// MProfile's destructor is protected: profiles go through Release.
struct ProfileDeleter {
    void operator()(MProfile* profile) const { profile->Release(); }
};
using ProfilePtr = std::unique_ptr<MProfile, ProfileDeleter>;

class ComputerProfile : public ::testing::Test {
protected:
    // Builds a real MAPI profile with two stores for each test. The tests count on this order:
    // "Main Folders" is added first, comes out at index 0 and is the default store.
    void SetUp() override
    {
        ASSERT_EQ(Mapi()->MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(Mapi()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_temp = temp;
        // Clears a profile left by an aborted run, whose name would make CreateProfile fail. The
        // result is ignored because normally there is none.
        m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kProfile), nullptr, 0, MAPI_UNICODE), S_OK);
        AddStore(L"Main Folders", m_temp + L"zentavo-profile-main.pst");
        AddStore(L"Second Folders", m_temp + L"zentavo-profile-second.pst");
    }
    void TearDown() override
    {
        m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
        m_admin->Release();
        Mapi()->MAPIUninitialize();
        DeleteFileW((m_temp + L"zentavo-profile-main.pst").c_str());
        DeleteFileW((m_temp + L"zentavo-profile-second.pst").c_str());
        DeleteFileW((m_temp + L"zentavo-profile-foreign.pst").c_str());
        // These accounts lie outside the MAPI profile, so deleting the profile does not take them
        // along. They are deleted by name, which leaves other accounts under the shared key alone.
        for (const wchar_t* key : {L"zentavo-test-1", L"zentavo-test-2"})
            RegDeleteTreeW(HKEY_CURRENT_USER,
                           (std::wstring(L"Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\") + key)
                               .c_str());
    }

    void AddStore(const wchar_t* display, const std::wstring& file)
    {
        // Deletes an old file of that name first, so that no folders from an earlier run turn up
        // in the new store.
        DeleteFileW(file.c_str());
        AddPstStore(m_admin, kProfile, display, file);
    }

    // Imports a .reg text with Wine's regedit.
    void Import(const std::string& text)
    {
        const std::wstring file = m_temp + L"zentavo-profile-accounts.reg";
        // The REGEDIT4 header marks the single-byte text format, which matches the narrow string
        // written here. It has to be the first line, followed by a blank one.
        const std::string content = "REGEDIT4\r\n\r\n" + text;
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        // The file was opened with share mode 0, so regedit could not read it until this handle is
        // closed.
        CloseHandle(handle);
        // The path is quoted because the temporary folder may contain spaces, and /s keeps regedit
        // from waiting for an answer in a dialog.
        EXPECT_EQ(RunAndWait(L"regedit.exe /s \"" + file + L"\""), 0);
        DeleteFileW(file.c_str());
    }

    static constexpr const wchar_t* kProfile = L"Zentavo MAPI profile test";
    IProfAdmin* m_admin = nullptr;
    std::wstring m_temp;
};

TEST_F(ComputerProfile, StoresAreReadOnceWithTheirServiceAndFoldersFoundAcrossThem)
{
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode);
        // A new object for each round: the stores are read once and kept, so SetUnicode has to
        // come before the first GetStoreCount.
        ProfilePtr profile(new MProfile(kProfile, true, kOlkComputerSide, 11));
        profile->SetUnicode(unicode);
        ASSERT_EQ(profile->GetStoreCount(), 2);
        EXPECT_EQ(profile->GetStore(2), nullptr);
        EXPECT_EQ(profile->GetStore(-1), nullptr);
        // A computer profile only shows the stores it found. Creating one gives null and opening a
        // storage gives false.
        EXPECT_EQ(profile->CreateStore(L"x"), nullptr);
        EXPECT_FALSE(profile->OpenStorage(L"E:\\", nullptr, false, false, nullptr));
        auto* main = static_cast<MMsgStoreInfo*>(profile->GetStore(0));
        auto* second = static_cast<MMsgStoreInfo*>(profile->GetStore(1));
        EXPECT_STREQ(main->GetName(), L"Main Folders");
        EXPECT_TRUE(main->IsDefaultStore());
        EXPECT_FALSE(second->IsDefaultStore());
        // Expected in both rounds: the service is a property of the store in the MAPI profile and
        // does not follow SetUnicode.
        EXPECT_EQ(main->GetServiceName(), L"" MAPI_SERVICE_UNICODE_PST);
        EXPECT_FALSE(main->UsesLongTermIds());
        EXPECT_EQ(main->GetProfile(), profile.get());
        ASSERT_NE(main->GetRootFolder(), nullptr);

        // The part before the first backslash names the store, the rest the folder inside it. A
        // null identifier leaves the path as the only way to find the folder.
        MFolder* inbox = profile->FindFolder(L"Second Folders\\Inbox", nullptr);
        ASSERT_NE(inbox, nullptr);
        EXPECT_EQ(inbox->GetOwnerStore(), second);
        // The store name matches without regard to case, the folders not.
        EXPECT_EQ(profile->FindFolder(L"second folders\\Inbox", nullptr), nullptr);
        // A store renamed since: found by identifier in any store.
        EXPECT_EQ(profile->FindFolder(L"Old Name\\Inbox", inbox->GetEntryID()), inbox);
        // The same stale store name as in the check before, but without the identifier there is
        // nothing to fall back on. With it, the search returned the very same MFolder object as
        // the lookup by path, so the profile hands out its folder objects again and does not build
        // new ones.
        EXPECT_EQ(profile->FindFolder(L"Old Name\\Inbox", nullptr), nullptr);
    }

    // No logon: no stores, and none later.
    ProfilePtr missing(new MProfile(L"Zentavo no such profile", false, kOlkComputerSide, 11));
    // Asked twice to show that the failed logon is a lasting empty result and not an error that
    // appears only on the second call.
    EXPECT_EQ(missing->GetStoreCount(), 0);
    EXPECT_EQ(missing->GetStoreCount(), 0);
}

// The stand-in's profile section of the store shown under the name: the
// subkey holding its display name as UTF-16 ("001f3001") and its provider
// ("01023414").
std::wstring StoreSection(const wchar_t* profile, const std::wstring& display)
{
    const std::wstring path = std::wstring(MAPI_PROFILES_KEY_W) + L"\\" + profile;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"";
    std::wstring found;
    wchar_t name[256];
    // Stops at the first match, or when the enumeration runs out, in which case the result stays
    // empty.
    for (DWORD i = 0; found.empty(); ++i) {
        // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
        // returned. A short name would otherwise leave too little room for a longer one.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Binary registry data need not end in a zero, and RegGetValueW adds one only for string
        // types. The buffer is therefore zeroed and the last wchar_t is held back: 512 - 2 = 510
        // bytes, at most 255 characters and a terminator.
        wchar_t text[256] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        // Both conditions count: a matching display name alone is not enough, the provider value
        // has to be there too. The second query passes no buffer, as only the value's existence
        // matters.
        if (RegGetValueW(key, name, L"001f3001", RRF_RT_REG_BINARY, nullptr, text, &size) == ERROR_SUCCESS &&
            display == text && RegGetValueW(key, name, L"01023414", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
                                   ERROR_SUCCESS)
            found = path + L"\\" + name;
    }
    RegCloseKey(key);
    // The path is relative to HKEY_CURRENT_USER; callers put the root in front themselves.
    return found;
}

TEST_F(ComputerProfile, AStoreOfAnUnknownProviderIsSkippedAndOneWithoutAProviderKept)
{
    AddStore(L"Foreign Folders", m_temp + L"zentavo-profile-foreign.pst");
    const std::wstring foreign = StoreSection(kProfile, L"Foreign Folders");
    // Both sections are looked up before either is changed. StoreSection needs the provider value,
    // so it could no longer find this section once that value is deleted.
    const std::wstring second = StoreSection(kProfile, L"Second Folders");
    // An empty path would point the reg commands below at the root of HKCU, so the test stops here
    // instead.
    ASSERT_FALSE(foreign.empty());
    ASSERT_FALSE(second.empty());
    // Set and removed by Wine's reg: a provider nobody knows, and none.
    ASSERT_EQ(RunReg(L"add \"HKCU\\" + foreign +
                     L"\" /v 01023414 /t REG_BINARY /d 0123456789abcdef0123456789abcdef /f"),
              0);
    // Without its provider value the second store is of unknown kind but not foreign, and the
    // checks below expect it to stay.
    ASSERT_EQ(RunReg(L"delete \"HKCU\\" + second + L"\" /v 01023414 /f"), 0);

    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode);
        ProfilePtr profile(new MProfile(kProfile, true, kOlkComputerSide, 11));
        profile->SetUnicode(unicode);
        // Three stores are registered and two are counted. The skipped one leaves no gap or null
        // entry in the list.
        ASSERT_EQ(profile->GetStoreCount(), 2);
        EXPECT_STREQ(profile->GetStore(0)->GetName(), L"Main Folders");
        EXPECT_STREQ(profile->GetStore(1)->GetName(), L"Second Folders");
        // The kept store is not only listed but can be opened, as its Inbox is found. The skipped
        // store is absent from the folder search as well.
        EXPECT_NE(profile->FindFolder(L"Second Folders\\Inbox", nullptr), nullptr);
        EXPECT_EQ(profile->FindFolder(L"Foreign Folders\\Inbox", nullptr), nullptr);
    }
}

TEST_F(ComputerProfile, AccountsOfBothSchemes)
{
    // Outlook 2002 and later: the accounts section of the profile, POP3
    // accounts by their clsid ("Work" and "Home" as UTF-16 binary).
    Import("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
           "Subsystem\\Profiles\\Zentavo MAPI profile test\\9375CFF0413111d3B88A00104B2A6676\\00000001]\r\n"
           "\"clsid\"=\"{ED475411-B0D6-11D2-8C3B-00104B2A6676}\"\r\n"
           "\"Account Name\"=hex:57,00,6f,00,72,00,6b,00,00,00\r\n"
           "\"POP3 Server\"=hex:70,00,6f,00,70,00,00,00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
           "Subsystem\\Profiles\\Zentavo MAPI profile test\\9375CFF0413111d3B88A00104B2A6676\\00000002]\r\n"
           "\"clsid\"=\"{ed475414-b0d6-11d2-8c3b-00104b2a6676}\"\r\n"
           "\"Account Name\"=hex:48,00,54,00,54,00,50,00,00,00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
           "Subsystem\\Profiles\\Zentavo MAPI profile test\\9375CFF0413111d3B88A00104B2A6676\\00000003]\r\n"
           "\"clsid\"=\"{ed475411-b0d6-11d2-8c3b-00104b2a6676}\"\r\n"
           "\"Account Name\"=hex:48,00,6f,00,6d,00,65,00,00,00\r\n\r\n"
           // Outlook 2000: the Internet mail service's section names the
           // account of the account manager.
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
           "Subsystem\\Profiles\\Zentavo MAPI profile test\\0123456789abcdef0123456789abcdef]\r\n"
           "\"001e3d0b\"=hex:4d,61,69,6c,53,65,72,76,69,63,65,45,6e,74,72,79,00\r\n"
           "\"001e661f\"=hex:6f,6c,64,20,6d,61,69,6c,00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\"
           "zentavo-test-1]\r\n"
           "\"Account Name\"=\"Old Mail\"\r\n"
           "\"POP3 Server\"=\"pop.example.org\"\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\"
           "zentavo-test-2]\r\n"
           "\"Account Name\"=\"Other\"\r\n\r\n");

    // Of the three accounts imported into the profile's section, the first and third carry the
    // same clsid, once in upper and once in lower case, and both count. The second has a different
    // clsid and is left out, which gives two accounts in the order of their subkeys.
    ProfilePtr recent(new MProfile(kProfile, false, kOlkComputerSide, 11));
    EXPECT_EQ(recent->LoadAccounts(), 0);
    IQJOlkAccountList* accounts = recent->GetAccounts();
    ASSERT_EQ(accounts->GetCount(), 2);
    EXPECT_EQ(accounts->GetAt(0)->GetName(), L"Work");
    EXPECT_EQ(static_cast<IQJOlkAccountPop3*>(accounts->GetAt(0))->GetPop3Server(), L"pop");
    EXPECT_EQ(accounts->GetAt(1)->GetName(), L"Home");
    // Loading again must not add the accounts a second time. The list pointer from before is used
    // on purpose: it stays valid across the second load.
    EXPECT_EQ(recent->LoadAccounts(), 0);
    EXPECT_EQ(accounts->GetCount(), 2);

    // The registry is unchanged and only the last argument differs. With 9 instead of 11 the
    // profile's account section is passed over, and the account is taken from the account manager.
    ProfilePtr older(new MProfile(kProfile, false, kOlkComputerSide, 9));
    EXPECT_EQ(older->LoadAccounts(), 0);
    // The account manager holds two test accounts, but only the one named in the profile's service
    // section belongs to this profile. The server checked next is that of zentavo-test-1; "Other"
    // is not picked up.
    ASSERT_EQ(older->GetAccounts()->GetCount(), 1);
    EXPECT_EQ(static_cast<IQJOlkAccountPop3*>(older->GetAccounts()->GetAt(0))->GetPop3Server(), L"pop.example.org");

    ProfilePtr none(new MProfile(L"Zentavo no such profile", false, kOlkComputerSide, 11));
    // A profile that does not exist is no error when loading accounts: the result is 0 and
    // GetAccounts still gives a list, an empty one.
    EXPECT_EQ(none->LoadAccounts(), 0);
    EXPECT_EQ(none->GetAccounts()->GetCount(), 0);
}

} // namespace
