// Device profiles on E: against the MAPI stand-in: personal folders files
// ppstf_N.pst opened through a temporary MAPI profile that goes with the
// session, never touching the user's profile of the same name.
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/state/MDeviceStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace mmapi_utils;

namespace {

// A folder of its own, apart from the explorer tests. File names are appended to it, hence the
// trailing backslash.
const wchar_t kFolder[] = L"E:\\zentavo-device-profile-test\\";
const wchar_t kName[] = L"Zentavo Device Test";

// Frees a profile through its Release, so a test that stops at a failed assertion still gives it
// back.
struct Releaser {
    void operator()(MPrivateProfile* profile) const { profile->Release(); }
};
using ProfilePtr = std::unique_ptr<MPrivateProfile, Releaser>;

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looked up by Wine's reg, as another program would see the registry.
bool ProfileKeyExists(const std::wstring& name)
{
    return RegQueryFindsProfile(name);
}

void EmptyFolder()
{
    // The folder can be removed only when empty, so the names the tests may leave are listed.
    // ppstf_1.pst.enc is not among them: the test that makes it deletes it.
    for (const wchar_t* name : {L"ppstf_0.pst", L"ppstf_1.pst", L"ppstf_2.pst", L"ppstf_0.pst.enc"})
        DeleteFileW((std::wstring(kFolder) + name).c_str());
    RemoveDirectoryW(kFolder);
}

class DeviceProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MAPI has to be initialized before the profile administration is asked for. TearDown goes
        // the other way: the administration is released first, then MAPI is shut down.
        ASSERT_EQ(GetMapi32Proxy()->MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        EmptyFolder();
        ASSERT_TRUE(CreateDirectoryW(kFolder, nullptr));
        // The user's own profile of the device profile's name.
        m_admin->DeleteProfile(const_cast<LPTSTR>(kName), MAPI_UNICODE);
        // The delete before this may fail because there is usually nothing to delete. It clears a
        // profile left by an aborted run, whose name would be taken here.
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kName), nullptr, 0, MAPI_UNICODE), S_OK);
    }
    void TearDown() override
    {
        m_admin->DeleteProfile(const_cast<LPTSTR>(kName), MAPI_UNICODE);
        // The temporary profile's name is the device profile's name plus the marker. It is
        // normally gone by now; this catches a test that stopped with a session open.
        m_admin->DeleteProfile(const_cast<LPTSTR>((std::wstring(kName) + MPrivateProfile::kMapiProfileMarker).c_str()),
                               MAPI_UNICODE);
        m_admin->Release();
        GetMapi32Proxy()->MAPIUninitialize();
        EmptyFolder();
    }
    ProfilePtr NewProfile(bool unicode = true)
    {
        ProfilePtr profile(new MPrivateProfile(kFolder, kName, 0, 11));
        // Set before a store is made, because CreateStore follows it: IsUnicodePst of the new
        // store gives back this value.
        profile->SetUnicode(unicode);
        return profile;
    }
    IProfAdmin* m_admin = nullptr;
};

TEST_F(DeviceProfile, StoresArePpstfFilesOpenedThroughATemporaryProfileGoneWithTheSession)
{
    // Each round has to leave the folder empty, as the second one expects its first file to be
    // ppstf_0.pst again.
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode);
        ProfilePtr profile = NewProfile(unicode);
        const std::wstring mapiName = profile->GetMapiProfileName();
        EXPECT_NE(mapiName, kName);
        // Constructing the profile registers nothing with MAPI; the temporary profile appears with
        // the first store.
        EXPECT_FALSE(ProfileKeyExists(mapiName));

        // A null name gives the default "Private Folders". The call also opens the session: no
        // OpenMapiProfile comes before it, yet the root folder can be reached right after.
        IQJOlkMsgStoreInfo* first = profile->CreateStore(nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->GetName(), L"Private Folders");
        EXPECT_EQ(first->GetSide(), kOlkDeviceSide);
        EXPECT_EQ(static_cast<MPrivateMsgStoreInfo*>(first)->GetStoreFile(), std::wstring(kFolder) + L"ppstf_0.pst");
        EXPECT_EQ(static_cast<MPrivateMsgStoreInfo*>(first)->IsUnicodePst(), unicode);
        EXPECT_TRUE(Exists(std::wstring(kFolder) + L"ppstf_0.pst"));
        ASSERT_NE(first->GetRootFolder(), nullptr);
        EXPECT_GT(first->GetRootFolder()->GetChildCount(), 0);
        EXPECT_TRUE(profile->IsMapiProfileCreated());
        EXPECT_TRUE(ProfileKeyExists(mapiName)) << "the session's own profile is there while it lasts";
        // The return values are 0 for opened now, 1 for already open and -1 for failed.
        EXPECT_EQ(profile->OpenMapiProfile(), 1);

        // A second store while the first is open: the profile is built again.
        IQJOlkMsgStoreInfo* second = profile->CreateStore(L"More Folders");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(static_cast<MPrivateMsgStoreInfo*>(second)->GetStoreFile(), std::wstring(kFolder) + L"ppstf_1.pst");
        EXPECT_EQ(profile->GetStoreCount(), 2);
        // Both roots are asked for after the rebuild, and none is kept from before it, because the
        // session they came from has been replaced.
        ASSERT_NE(first->GetRootFolder(), nullptr);
        ASSERT_NE(second->GetRootFolder(), nullptr);
        EXPECT_TRUE(ProfileKeyExists(kName));

        EXPECT_EQ(profile->CloseMapiProfile(), 0);
        EXPECT_FALSE(ProfileKeyExists(mapiName));
        EXPECT_TRUE(ProfileKeyExists(kName)) << "the user's profile of that name was touched";

        // Opened again from the files.
        EXPECT_EQ(profile->OpenMapiProfile(), 0);
        // The store objects stay in the profile's list while it is closed. Only their MAPI session
        // is new, so index 1 is still the second store.
        ASSERT_NE(profile->GetStore(1)->GetRootFolder(), nullptr);
        EXPECT_EQ(profile->CloseMapiProfile(), 0);
        EXPECT_FALSE(ProfileKeyExists(mapiName));

        // Removing a store takes its file with it. Asked again for the same store, the profile no
        // longer has it and answers -1.
        EXPECT_EQ(profile->RemoveStore(second), 0);
        EXPECT_FALSE(Exists(std::wstring(kFolder) + L"ppstf_1.pst"));
        EXPECT_EQ(profile->RemoveStore(second), -1);
        // Deletes the files of the remaining stores and drops them from the list as well, so the
        // count falls from 1 to 0.
        EXPECT_EQ(profile->DeleteStoreFiles(), 0);
        EXPECT_EQ(profile->GetStoreCount(), 0);
        EXPECT_FALSE(Exists(std::wstring(kFolder) + L"ppstf_0.pst"));
    }
}

TEST_F(DeviceProfile, ALeftoverTemporaryProfileIsMadeAgainAndARemovedProfileOpensNothing)
{
    ProfilePtr profile = NewProfile();
    const std::wstring mapiName = profile->GetMapiProfileName();
    // Stands for a run that ended without closing: the temporary name is already taken when the
    // profile wants to create it.
    ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(mapiName.c_str()), nullptr, 0, MAPI_UNICODE), S_OK);
    ASSERT_NE(profile->CreateStore(nullptr), nullptr);
    EXPECT_EQ(profile->CloseMapiProfile(), 0);
    EXPECT_FALSE(ProfileKeyExists(mapiName));
    EXPECT_TRUE(ProfileKeyExists(kName));

    // From here the profile refuses to open although its store file still exists, and the refusal
    // leaves no temporary profile in the registry.
    profile->MarkRemoved();
    EXPECT_EQ(profile->OpenMapiProfile(), -1);
    EXPECT_EQ(profile->CreateStore(nullptr), nullptr);
    EXPECT_FALSE(ProfileKeyExists(mapiName));
}

TEST_F(DeviceProfile, ATakenEncName_AndAFileTheStorageCannotDecrypt)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Declared before the profile, which only holds a pointer to it, so the storage is destroyed
    // last.
    MDeviceStorage storage;
    DeviceStorageOptions options;
    options.temporaryFolder = temp;
    options.password = L"secret";
    options.useExtension = true;
    options.extension = L".enc";
    ASSERT_TRUE(storage.Init(options));

    // ppstf_0.pst.enc takes the name ppstf_0.pst.
    const std::wstring enc = std::wstring(kFolder) + L"ppstf_0.pst.enc";
    // The file stays empty because only its name counts: with the extension in use, the numbering
    // skips 0 and goes on to ppstf_1.pst.
    HANDLE file = CreateFileW(enc.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    ProfilePtr profile = NewProfile();
    profile->SetStorage(&storage);
    IQJOlkMsgStoreInfo* store = profile->CreateStore(nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(static_cast<MPrivateMsgStoreInfo*>(store)->GetStoreFile(), std::wstring(kFolder) + L"ppstf_1.pst");
    EXPECT_EQ(profile->CloseMapiProfile(), 0);

    // Both names of ppstf_1.pst there: the storage cannot tell which is
    // current, so the profile does not open, and stays half built until
    // it is closed.
    const std::wstring plain = std::wstring(kFolder) + L"ppstf_1.pst";
    // The copy works only because ppstf_1.pst still lies under its plain name after the close.
    ASSERT_TRUE(CopyFileW(plain.c_str(), (plain + L".enc").c_str(), FALSE));
    EXPECT_EQ(profile->OpenMapiProfile(), -1);
    // The 1 means only that the profile counts as open after the failed attempt. CloseMapiProfile
    // is needed to clear the half-built profile before another try.
    EXPECT_EQ(profile->OpenMapiProfile(), 1);
    EXPECT_EQ(profile->CloseMapiProfile(), 0);
    EXPECT_FALSE(ProfileKeyExists(profile->GetMapiProfileName()));
    DeleteFileW((plain + L".enc").c_str());
    // Takes the storage away before the profile is released, so the release no longer involves it.
    profile->SetStorage(nullptr);
}

} // namespace
