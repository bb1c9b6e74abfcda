// privpstg.ppi through the explorer: device profiles with their stores and
// accounts saved and read back, the file kept whole when it cannot be
// decrypted, and both files encrypted again when the explorer goes.
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MPrivateProfileExplorer.h"
#include "outlook/state/MAccountPOP3.h"
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/StateFile.h"
#include "platform/mapi/MapiNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Paths are made by appending a bare file name to this constant, so the trailing backslash has to
// stay.
const wchar_t kFolder[] = L"E:\\zentavo-explorer-test\\";

// Replaces the whole file, because CREATE_ALWAYS truncates what is there. Empty data leaves a file
// of zero length, which the "empty" damage case needs to be something other than no file.
void Put(const std::wstring& path, const std::string& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
}

// Reads the raw bytes, so a test can tell the plain signature from encrypted data. A file that
// cannot be opened gives "<missing>", while one of zero length gives "", which keeps the two apart
// in comparisons.
std::string Contents(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string data(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
    CloseHandle(file);
    return data;
}

class Explorer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleaning before as well as after matters: a folder left by an aborted run would make
        // CreateDirectoryW fail and stop the test at once.
        Clean();
        ASSERT_TRUE(CreateDirectoryW(kFolder, nullptr));
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_temp = temp;
    }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        // RemoveDirectoryW removes only an empty folder, so a test that leaves a file under a new
        // name must have that name added here. Names that do not exist merely make DeleteFileW
        // fail, which is ignored.
        for (const wchar_t* name : {L"privpstg.ppi", L"privpstg.ppi.enc", L"privpmstg.ppi", L"privpmstg.ppi.corrupted"})
            DeleteFileW((std::wstring(kFolder) + name).c_str());
        RemoveDirectoryW(kFolder);
    }
    // Leaves the extension options at their defaults. In the tests that use it the encrypted file
    // keeps its own name, so they read the same path before and after.
    bool InitStorage(MDeviceStorage& storage, const wchar_t* password)
    {
        DeviceStorageOptions options;
        options.temporaryFolder = m_temp;
        options.password = password;
        return storage.Init(options);
    }
    // One device profile with two stores and a POP3 account, one removed.
    static IQJOlkProfileList* MakeList()
    {
        // The caller gets a list it must release. That one Release is the whole cleanup: profiles,
        // stores and the account are handed on through the Add calls and not released by the
        // tests.
        auto* list = new MProfileList();
        auto* profile = new MPrivateProfile(kFolder, L"Travel", 0, 11);
        const BYTE idBytes[] = {1, 2, 3, 4, 5};
        profile->AddStore(new MPrivateMsgStoreInfo(kFolder, profile, L"Private Folders",
                                                   (std::wstring(kFolder) + L"ppstf_0.pst").c_str(),
                                                   L"" MAPI_SERVICE_UNICODE_PST, false, new MEntryID(5, idBytes),
                                                   kOlkDeviceSide));
        // Differs from the first store in each saved trait: a path outside the folder, the ANSI
        // service and no entry ID. Read back, C:\elsewhere\ppstf_3.pst becomes ppstf_3.pst in
        // kFolder, and the ID is still null.
        profile->AddStore(new MPrivateMsgStoreInfo(kFolder, profile, L"Archive", L"C:\\elsewhere\\ppstf_3.pst",
                                                   L"" MAPI_SERVICE_ANSI_PST, false, nullptr, kOlkDeviceSide));
        auto* account = new MAccountPOP3(L"Work", 11);
        account->Fields().pop3Server = L"pop.example.org";
        profile->GetAccounts()->Add(account);
        list->Add(profile);
        auto* removed = new MPrivateProfile(kFolder, L"Gone", 0, 11);
        // The list now counts two profiles but only one is written: "Gone" must not come back when
        // the file is read.
        removed->MarkRemoved();
        list->Add(removed);
        return list;
    }
    std::wstring m_temp;
};

TEST_F(Explorer, ProfilesAreSavedAndReadBackWithoutTheRemovedOnes)
{
    const std::wstring path = std::wstring(kFolder) + L"privpstg.ppi";
    // Without a storage nothing is encrypted, so the bytes on disk can be compared directly.
    MPrivateProfileExplorer explorer(kFolder, nullptr, 11);
    IQJOlkProfileList* list = nullptr;
    // No file exists yet. For profiles that is a success with an empty list, not a null one,
    // unlike LoadMappings, which reports kStateFileMissing and gives null.
    ASSERT_EQ(explorer.LoadProfiles(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    // Each successful load gives a list the caller must release, and the next load overwrites the
    // pointer.
    list->Release();

    IQJOlkProfileList* saved = MakeList();
    ASSERT_EQ(explorer.SaveProfiles(saved), 0);
    saved->Release();
    ASSERT_EQ(explorer.LoadProfiles(&list), 0);
    ASSERT_EQ(list->GetCount(), 1);
    // The list hands out the interface type. The cast rests on LoadProfiles building
    // MPrivateProfile objects.
    auto* profile = static_cast<MPrivateProfile*>(list->GetAt(0));
    EXPECT_STREQ(profile->GetName(), L"Travel");
    EXPECT_EQ(profile->GetSide(), kOlkDeviceSide);
    ASSERT_EQ(profile->GetStoreCount(), 2);
    auto* first = static_cast<MPrivateMsgStoreInfo*>(profile->GetStore(0));
    auto* second = static_cast<MPrivateMsgStoreInfo*>(profile->GetStore(1));
    EXPECT_STREQ(first->GetName(), L"Private Folders");
    EXPECT_EQ(first->GetStoreFile(), std::wstring(kFolder) + L"ppstf_0.pst");
    EXPECT_TRUE(first->IsUnicodePst());
    ASSERT_NE(first->GetEntryID(), nullptr);
    EXPECT_EQ(first->GetEntryID()->GetSize(), 5);
    // A store file is always read into the profiles folder.
    EXPECT_EQ(second->GetStoreFile(), std::wstring(kFolder) + L"ppstf_3.pst");
    EXPECT_FALSE(second->IsUnicodePst());
    // A store saved without an entry ID reads back with a null pointer, not with an ID of size 0.
    EXPECT_EQ(second->GetEntryID(), nullptr);
    ASSERT_EQ(profile->GetAccounts()->GetCount(), 1);
    auto* account = static_cast<IQJOlkAccountPop3*>(profile->GetAccounts()->GetAt(0));
    EXPECT_EQ(account->GetName(), L"Work");
    EXPECT_EQ(account->GetPop3Server(), L"pop.example.org");

    // Saved again from what was read: the same bytes.
    const std::string before = Contents(path);
    // The list read back lacks the removed profile and has the second store's path moved into
    // kFolder. Equal bytes therefore also show that the first save wrote neither "Gone" nor the
    // folder C:\elsewhere.
    ASSERT_EQ(explorer.SaveProfiles(list), 0);
    EXPECT_EQ(Contents(path), before);
    list->Release();
}

TEST_F(Explorer, AFileTheStorageCannotDecryptIsNeitherLoadedNorReplaced)
{
    const std::wstring path = std::wstring(kFolder) + L"privpstg.ppi";
    // Declared outside the explorers' scopes because an explorer keeps using the storage in its
    // destructor, to encrypt the file again. The storage has to outlive it.
    MDeviceStorage right;
    ASSERT_TRUE(InitStorage(right, L"right password"));
    {
        // The inner scope is what triggers the encryption: the file is plain while this explorer
        // lives and is encrypted at the closing brace.
        MPrivateProfileExplorer explorer(kFolder, &right, 11);
        IQJOlkProfileList* list = MakeList();
        ASSERT_EQ(explorer.SaveProfiles(list), 0);
        list->Release();
        EXPECT_EQ(Contents(path).substr(0, 8), "QJPPISTG");
    }
    // Gone: the file lies encrypted.
    const std::string encrypted = Contents(path);
    // Contents gives "<missing>" for a lost file, which would also differ from the signature, so
    // the file's presence is settled first.
    ASSERT_NE(encrypted, "<missing>");
    EXPECT_NE(encrypted.substr(0, 8), "QJPPISTG");

    // A storage that cannot tell which of two names is current cannot
    // decrypt the file: no list, and no empty list written over it.
    MDeviceStorage twoNames;
    DeviceStorageOptions options;
    options.temporaryFolder = m_temp;
    // The same password as before, so the refusal below comes from the two names and not from a
    // wrong key.
    options.password = L"right password";
    options.useExtension = true;
    options.extension = L".enc";
    ASSERT_TRUE(twoNames.Init(options));
    const std::wstring enc = path + L".enc";
    // Both names now hold identical bytes. The storage refuses because both exist, not because
    // their contents differ.
    ASSERT_TRUE(CopyFileW(path.c_str(), enc.c_str(), FALSE));
    {
        MPrivateProfileExplorer explorer(kFolder, &twoNames, 11);
        // A non-null start value shows that a failed load sets the pointer to null itself. It is
        // never dereferenced.
        IQJOlkProfileList* list = reinterpret_cast<IQJOlkProfileList*>(1);
        EXPECT_EQ(explorer.LoadProfiles(&list), -1);
        EXPECT_EQ(list, nullptr);
        IQJOlkProfileList* empty = new MProfileList();
        // Saving has to fail as well, or a caller carrying on after the failed load would replace
        // the user's profiles with an empty list.
        EXPECT_EQ(explorer.SaveProfiles(empty), -1);
        empty->Release();
    }
    // Checked after the explorer is gone, so its destructor has not touched or encrypted either
    // file a second time.
    EXPECT_EQ(Contents(path), encrypted);
    EXPECT_EQ(Contents(enc), encrypted);
    DeleteFileW(enc.c_str());

    // Built after the storages, so it is destroyed before them and can still encrypt through them
    // when the test ends.
    MPrivateProfileExplorer explorer(kFolder, &right, 11);
    IQJOlkProfileList* list = nullptr;
    ASSERT_EQ(explorer.LoadProfiles(&list), 0);
    // Still the one profile saved at the start: the refused load and save lost nothing.
    EXPECT_EQ(list->GetCount(), 1);
    list->Release();
}

} // namespace

namespace {

TEST_F(Explorer, TheMappingsAreEncryptedOnlyOnceTheirFolderIsKnown)
{
    const std::wstring mappings = std::wstring(kFolder) + L"privpmstg.ppi";
    MDeviceStorage storage;
    ASSERT_TRUE(InitStorage(storage, L"password"));
    // A mappings file the explorer never touched stays as it is.
    {
        // The constructor is given the profiles folder only. The explorer learns where the
        // mappings lie from the folder passed to SaveMappings or LoadMappings.
        MPrivateProfileExplorer explorer(kFolder, &storage, 11);
        MProfileFolderMappingList list;
        // The list lives on the stack, so SaveMappings must not take ownership of it. The file is
        // plain here and gets encrypted when the explorer leaves the scope.
        ASSERT_EQ(explorer.SaveMappings(kFolder, &list), 0);
        EXPECT_EQ(Contents(mappings).substr(0, 13), "0002QJPPMISTG");
    }
    // A missing file would pass this check too. The load in the next block shows that the file is
    // there and can be read.
    EXPECT_NE(Contents(mappings).substr(0, 13), "0002QJPPMISTG");
    {
        MPrivateProfileExplorer explorer(kFolder, &storage, 11);
        MProfileFolderMappingList* read = nullptr;
        ASSERT_EQ(explorer.LoadMappings(kFolder, &read), 0);
        ASSERT_NE(read, nullptr);
        // A mappings list is deleted by the caller, while a profile list is released.
        delete read;
        EXPECT_EQ(Contents(mappings).substr(0, 13), "0002QJPPMISTG");
    }
    {
        // This explorer neither saves nor loads mappings. The storage decrypts the file directly,
        // and it is still plain after the explorer has gone, since the explorer never learned the
        // folder.
        MPrivateProfileExplorer explorer(kFolder, &storage, 11);
        ASSERT_TRUE(storage.DecryptFile(mappings));
    }
    EXPECT_EQ(Contents(mappings).substr(0, 13), "0002QJPPMISTG");
}

} // namespace

namespace {

// A damaged state file is an error, never an empty or partial list: the
// profiles file stays as it lies, the pairings file goes aside whole.
TEST_F(Explorer, DamagedStateFilesAreErrorsAndKept)
{
    const std::wstring profiles = std::wstring(kFolder) + L"privpstg.ppi";
    const std::wstring mappings = std::wstring(kFolder) + L"privpmstg.ppi";
    // No storage, so both files lie in plain and the offsets used below fall on known bytes.
    MPrivateProfileExplorer explorer(kFolder, nullptr, 11);
    IQJOlkProfileList* saved = MakeList();
    ASSERT_EQ(explorer.SaveProfiles(saved), 0);
    saved->Release();
    auto pairings = std::make_unique<MProfileFolderMappingList>();
    auto pairing = std::make_unique<MProfileFolderMapping>(L"Outlook", L"Travel");
    // One side has a two-byte entry ID and the other none, so the good file holds both forms.
    pairing->AddMapping(std::make_unique<MFolderMapping>(L"S\\Inbox", std::make_unique<MEntryID>(2, reinterpret_cast<const BYTE*>("ab")),
                                                         L"D\\Inbox", nullptr));
    pairings->Add(std::move(pairing));
    ASSERT_EQ(explorer.SaveMappings(kFolder, pairings.get()), 0);
    const std::string goodProfiles = Contents(profiles), goodMappings = Contents(mappings);

    // Takes a copy, so the good bytes serve each case anew. The XOR changes one bit and leaves the
    // length alone: 'P' (0x50) at index 2 of "QJPPISTG" becomes 0x10.
    auto flipped = [](std::string data, std::size_t at) {
        data[at] = static_cast<char>(data[at] ^ 0x40);
        return data;
    };
    // The signatures are 8 and 13 bytes long, so offsets 8 and 13 are the first bytes after them.
    // Index 6 of "0002QJPPMISTG" is a 'P' inside the signature. "trailing" adds a single zero byte
    // to otherwise good data, and "empty" is a file that exists with no bytes.
    const struct {
        const char* name;
        std::string profiles, mappings;
    } cases[] = {
        {"cut", goodProfiles.substr(0, goodProfiles.size() - 3), goodMappings.substr(0, goodMappings.size() - 3)},
        {"signature", flipped(goodProfiles, 2), flipped(goodMappings, 6)},
        {"count", flipped(goodProfiles, 8), flipped(goodMappings, 13)},
        {"trailing", goodProfiles + '\0', goodMappings + '\0'},
        {"empty", "", ""},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        Put(profiles, damaged.profiles);
        IQJOlkProfileList* list = reinterpret_cast<IQJOlkProfileList*>(1);
        EXPECT_EQ(explorer.LoadProfiles(&list), kStateFileDamaged);
        EXPECT_EQ(list, nullptr);
        // The damaged profiles file is left under its own name with its bytes unchanged.
        EXPECT_EQ(Contents(profiles), damaged.profiles);

        // The previous round moved the mappings file away, so it is written anew. The .corrupted
        // copy of that round is still there and must be replaced, since the last check of each
        // round compares it with this round's bytes.
        Put(mappings, damaged.mappings);
        MProfileFolderMappingList* read = reinterpret_cast<MProfileFolderMappingList*>(1);
        EXPECT_EQ(explorer.LoadMappings(kFolder, &read), kStateFileDamaged);
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(Contents(mappings), "<missing>");
        EXPECT_EQ(Contents(mappings + L".corrupted"), damaged.mappings);
    }
    // No file at all is no pairings, and nothing is set aside.
    DeleteFileW((mappings + L".corrupted").c_str());
    MProfileFolderMappingList* read = nullptr;
    EXPECT_EQ(explorer.LoadMappings(kFolder, &read), kStateFileMissing);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(Contents(mappings + L".corrupted"), "<missing>");
}

} // namespace
