/*
 * Runs the state file code against real files in a test folder: replacing a file as a whole,
 * saving and loading the manager settings, and encrypting and decrypting through the device
 * storage. Most checks compare file bytes or the folder's listing, so a leftover or changed file
 * shows up as well as a wrong result. The settings tests set up an MDeviceStorage because a save
 * or load that is given one depends on the encrypted name too. The last test also installs the
 * global password check and has to take it out again.
 */
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/ManagerSettings.h"
#include "outlook/state/StateFile.h"
#include "outlook/state/tests/OlkStateTestSupport.h"
#include "storage/filesystem/DataPasswordCheck.h"

#include <gtest/gtest.h>

#include <cwchar>

// A save that fails at any write leaves the old file byte for byte and no
// working file beside it.
TEST(StateFile, AFailedWriteLeavesTheOldFile)
{
    TestFolder folder;
    const std::wstring path = folder.Path(L"privpmstg.ppi");
    const std::vector<BYTE> old = Pattern(100);
    constexpr int kWrites = 12;
    // Rounds 0 to 11 fail before the write of that number, so round 0 writes nothing at all. Round
    // 12 never meets the failure and shows that the same callback can succeed.
    for (int failAt = 0; failAt <= kWrites; ++failAt) {
        WriteBytes(path, old);
        const int result = WriteStateFile(path, [&](MMPrivateStream& stream) {
            for (int i = 0; i < kWrites; ++i) {
                // A failed write returns -1, so -3 shows that the callback's own result reaches
                // the caller.
                if (i == failAt)
                    return -3;
                if (stream.WriteInt32(i) != 0)
                    return -1;
            }
            return 0;
        });
        if (failAt < kWrites) {
            EXPECT_EQ(result, -3);
            EXPECT_EQ(ReadBytes(path), old) << failAt;
        } else {
            EXPECT_EQ(result, 0);
            // Twelve integers of 4 bytes make 48, which leaves no room for a header added by
            // WriteStateFile.
            EXPECT_EQ(ReadBytes(path).size(), 4u * kWrites);
        }
        EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"privpmstg.ppi"}) << failAt;
    }
    // The callback would succeed here, so the -1 comes from the missing folder.
    EXPECT_EQ(WriteStateFile(folder.Path(L"no such folder\\f"), [](MMPrivateStream&) { return 0; }), -1);
}

TEST(ManagerSettings, SaveNeedsAFolderAndADecryptedFile)
{
    TestFolder folder;
    ManagerSettings settings;
    settings.SetMaxMessageSize(1048576);
    EXPECT_EQ(settings.SaveManagerState(L"", nullptr), -1);
    // The file name is appended directly to the folder, so the folder has to end in a backslash.
    const std::wstring deviceFolder = folder.Root() + L"\\";
    ASSERT_EQ(settings.SaveManagerState(deviceFolder, nullptr), 0);
    const std::vector<BYTE> saved = ReadBytes(deviceFolder + kManagerStateFileName);
    ASSERT_EQ(saved.size(), 36u);

    // Both the plain and the ".enc" name: the storage cannot tell which is
    // current, so nothing is read or written.
    WriteBytes(deviceFolder + L"mgrsstg.ppi.enc", Pattern(50));
    MDeviceStorage storage;
    ASSERT_TRUE(storage.Init({folder.Root(), L"secret", false, true, L".enc"}));
    settings.SetMaxMessageSize(5);
    EXPECT_EQ(settings.SaveManagerState(deviceFolder, &storage), -1);
    EXPECT_EQ(ReadBytes(deviceFolder + kManagerStateFileName), saved);
    ManagerSettings loaded;
    EXPECT_EQ(loaded.LoadManagerState(deviceFolder, &storage), -1);
    // The refused load leaves the new object's 0 in place.
    EXPECT_EQ(loaded.GetMaxMessageSize(), 0u);
    ::DeleteFileW((deviceFolder + L"mgrsstg.ppi.enc").c_str());
    // With the second name gone the plain file is read. It still holds 1048576 because the save of
    // 5 was refused.
    EXPECT_EQ(loaded.LoadManagerState(deviceFolder, &storage), 0);
    EXPECT_EQ(loaded.GetMaxMessageSize(), 1048576u);

    // Saved through the storage, encrypted again, and loaded back.
    ASSERT_EQ(settings.SaveManagerState(deviceFolder, &storage), 0);
    ASSERT_TRUE(storage.EncryptFile(deviceFolder + kManagerStateFileName));
    EXPECT_FALSE(Exists(deviceFolder + kManagerStateFileName));
    // Only the encrypted name exists now, so the load has to go through the storage. The 5 was
    // kept in memory since the refused save.
    EXPECT_EQ(loaded.LoadManagerState(deviceFolder, &storage), 0);
    EXPECT_EQ(loaded.GetMaxMessageSize(), 5u);
}

TEST(ManagerSettings, NewSettingsAndMailKinds)
{
    ManagerSettings settings;
    // Both outputs start with values other than the expected ones, which shows that GetDateFilter
    // sets them.
    FILETIME date{1, 1};
    BYTE after = 0;
    settings.GetDateFilter(&date, &after);
    EXPECT_EQ(date.dwLowDateTime | date.dwHighDateTime, 0u);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(settings.GetConflictMode(), kConflictLeaveBoth);
    for (int kind = 0; kind <= 12; ++kind)
        EXPECT_EQ(IsMailKind(kind), (kind >= 1 && kind <= 4) || kind == 11) << kind;
}

TEST(MDeviceStorage, InitNeedsAnExistingFolderAndAFailedInitRefusesWork)
{
    TestFolder folder;
    MDeviceStorage storage;
    EXPECT_FALSE(storage.EncryptFile(folder.Path(L"f")));
    EXPECT_FALSE(storage.Init({L"", L"pw"}));
    EXPECT_FALSE(storage.Init({folder.Path(L"missing"), L"pw"}));
    EXPECT_FALSE(storage.IsReady());
    EXPECT_FALSE(storage.DecryptFile(folder.Path(L"f")));
    // An object whose Init failed can be initialised again. The third value selects the strong
    // cipher.
    ASSERT_TRUE(storage.Init({folder.Root(), L"pw", true, true, L".enc"}));
    std::wstring path = L"x.ppi";
    storage.AddExtension(path);
    EXPECT_EQ(path, L"x.ppi.enc");
    // Adding the extension to a name that already has it changes nothing.
    storage.AddExtension(path);
    EXPECT_EQ(path, L"x.ppi.enc");
    // The strong cipher round-trips too.
    WriteBytes(folder.Path(L"f"), Pattern(3000));
    EXPECT_TRUE(storage.EncryptFile(folder.Path(L"f")));
    EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"f.enc"});
    EXPECT_TRUE(storage.DecryptFile(folder.Path(L"f")));
    EXPECT_EQ(ReadBytes(folder.Path(L"f")), Pattern(3000));
}

// Under a password the program's check refuses, an encrypted state file is
// decrypted under neither name (a half-renamed pair included) and nothing
// reads it; every file stays byte for byte. The password the check takes
// decrypts them.
TEST(MDeviceStorage, AWrongPasswordDecryptsNothing)
{
    TestFolder folder;
    MDeviceStorage writer;
    ASSERT_TRUE(writer.Init({folder.Root(), L"secret", false, true, L".enc"}));
    WriteBytes(folder.Path(L"a.ppi"), Pattern(3000, 2));
    WriteBytes(folder.Path(L"b.pst"), Pattern(777, 3));
    ASSERT_TRUE(writer.EncryptFile(folder.Path(L"a.ppi")));   // lies as a.ppi.enc
    ASSERT_TRUE(writer.EncryptFile(folder.Path(L"b.pst")));
    // Puts encrypted bytes back under the plain name, so the name alone doesn't tell whether the
    // file is encrypted.
    ASSERT_TRUE(::MoveFileW(folder.Path(L"b.pst.enc").c_str(), folder.Path(L"b.pst").c_str()));   // rename never came
    ManagerSettings settings;
    ASSERT_EQ(settings.SaveManagerState(folder.Root() + L"\\", nullptr), 0);
    ASSERT_TRUE(writer.EncryptFile(folder.Path(kManagerStateFileName)));
    const std::vector<std::wstring> names = folder.List();
    std::vector<std::vector<BYTE>> before;
    for (const std::wstring& name : names)
        before.push_back(ReadBytes(folder.Path(name)));

    // The destructor takes the check out because a failed ASSERT leaves the test at once;
    // otherwise the check would stay in force for later tests.
    struct CheckOnlyTakesSecret {
        CheckOnlyTakesSecret()
        {
            DataPasswordCheck::Set([](const wchar_t* password) { return std::wcscmp(password, L"secret") == 0; });
        }
        ~CheckOnlyTakesSecret() { DataPasswordCheck::Set({}); }
    } check;
    MDeviceStorage storage;
    // Init accepts the wrong password; the refusal comes only when a file is to be decrypted.
    ASSERT_TRUE(storage.Init({folder.Root(), L"wrong", false, true, L".enc"}));
    EXPECT_FALSE(storage.DecryptFile(folder.Path(L"a.ppi")));
    EXPECT_FALSE(storage.DecryptFile(folder.Path(L"b.pst")));
    ManagerSettings loaded;
    EXPECT_EQ(loaded.LoadManagerState(folder.Root() + L"\\", &storage), -1);
    EXPECT_EQ(folder.List(), names);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadBytes(folder.Path(names[i])), before[i]) << std::string(names[i].begin(), names[i].end());

    // A second Init on the same object replaces the password.
    ASSERT_TRUE(storage.Init({folder.Root(), L"secret", false, true, L".enc"}));
    EXPECT_TRUE(storage.DecryptFile(folder.Path(L"a.ppi")));
    EXPECT_TRUE(storage.DecryptFile(folder.Path(L"b.pst")));
    EXPECT_EQ(loaded.LoadManagerState(folder.Root() + L"\\", &storage), 0);
    EXPECT_EQ(ReadBytes(folder.Path(L"a.ppi")), Pattern(3000, 2));
    EXPECT_EQ(ReadBytes(folder.Path(L"b.pst")), Pattern(777, 3));
}
