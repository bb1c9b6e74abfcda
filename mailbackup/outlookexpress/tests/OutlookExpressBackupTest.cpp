// The Outlook Express engine inside one process: folder names of user
// names, identity ids, a store copy that fails midway, new identity ids and
// names, the old store kept on restore (also when the restored store fails
// at any step) and the restore flags. The layout, snapshots
// and encryption are checked from outside by oebackup_checks.py.
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "mailbackup/tests/MailTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <deque>

using namespace mailtest;

namespace {

// Ids and user names of this process only: the check script and other runs
// may hold identities of their own in the same registry.
std::wstring UniqueId(int n)
{
    // The result is 38 characters plus the terminating null, so 64 leaves room to spare.
    wchar_t text[64];
    // The process id fills the first group as eight hex digits and n the last as twelve decimal
    // ones. With process id 4660 and n = 7 that is {00001234-1111-2222-3333-000000000007}, which
    // has the braced GUID form IsIdentityId asks for.
    std::swprintf(text, 64, L"{%08X-1111-2222-3333-%012d}", static_cast<unsigned>(::GetCurrentProcessId()), n);
    return text;
}

// Works on the real HKCU\Identities key and on a scratch folder. Each test takes its own values of
// n for MakeIdentity, because n picks both the registry id and the store folder; BackUpAndAim uses
// up n and n + 1.
class OutlookExpressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeScratch(L"oe");
        // MakeUniqueIdentity compares with the user names of all identities in the registry, so
        // the process id keeps names from elsewhere out of the expected results.
        user = L"Unit " + std::to_wstring(::GetCurrentProcessId());
    }
    // Runs after a failed ASSERT too, so the registry keys go even when a test stops halfway.
    void TearDown() override
    {
        for (const std::wstring& id : made)
            RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", id);
        RemoveScratch(root);
    }
    // An identity with a store of two files and a rules key.
    _IDENTITYINFO MakeIdentity(int n, const std::wstring& name)
    {
        const std::wstring id = UniqueId(n);
        // Noted before the first registry write, so that TearDown finds the key however far the
        // setup gets.
        made.push_back(id);
        const std::wstring key = L"Identities\\" + id;
        const std::wstring store = root + L"\\store" + std::to_wstring(n);
        WriteBytes(store + L"\\Inbox.dbx", "inbox");
        WriteBytes(store + L"\\Folders.dbx", "folders");
        RegWriteString(HKEY_CURRENT_USER, key, L"Username", name);
        RegWriteExpandString(HKEY_CURRENT_USER, key + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root",
                             store);
        // The value 1 is what a backup's rules snapshot will hold. Tests set the target's value to
        // 0 to see whether a restore replaced the key.
        RegWriteDword(HKEY_CURRENT_USER, key + L"\\Software\\Microsoft\\Outlook Express\\5.0\\Rules\\Mail\\000",
                      L"Enabled", 1);
        _IDENTITYINFO identity;
        identity.key = key;
        identity.userName = name;
        identity.selected = 1;
        return identity;
    }

    // Backs identity n up and returns a restore of it aimed at identity
    // n + 1 (made here too, user name + " target"), no flag set.
    _IDENTITYINFO BackUpAndAim(COutlookExpressBackupClass& engine, int n)
    {
        _IDENTITYINFO source = MakeIdentity(n, user);
        EXPECT_TRUE(engine.CreateBackupFolder(root + L"\\area\\"));
        EXPECT_TRUE(engine.BackupIdentity(&source, nullptr));
        const _IDENTITYINFO target = MakeIdentity(n + 1, user + L" target");
        _IDENTITYINFO restore;
        // The user name serves as the folder name as it stands, since it holds nothing that
        // IdentityFolderName would change.
        restore.folder = engine.GetBackupFolder() + L"Identities\\" + user + L"\\";
        // Id and key have to name the same identity: HasTarget checks that targetKey is
        // "Identities\" plus targetId and otherwise refuses the restore before any step.
        restore.targetId = UniqueId(n + 1);
        restore.targetKey = target.key;
        return restore;
    }

    std::wstring root, user;
    // Ids whose keys TearDown deletes. A test that creates an identity key without MakeIdentity
    // has to add its id here itself.
    std::vector<std::wstring> made;
};

TEST(IdentityFolderNameTest, MapsWhatCannotBeAFolderName)
{
    // Separators and other forbidden characters become one underscore each, so ?" gives two. A
    // name of dots alone or an empty one becomes a single underscore, trailing dots and spaces are
    // replaced one by one, and a device name gets an underscore in front, even with an extension.
    // "Console" only begins like a device name and stays.
    const struct {
        const wchar_t* name;
        const wchar_t* folder;
    } rows[] = {
        {L"Main Identity", L"Main Identity"}, {L"Ivan \u0418\u0432\u0430\u043d", L"Ivan \u0418\u0432\u0430\u043d"},
        {L"..\\x", L".._x"},                  {L"..", L"_"},
        {L".", L"_"},                         {L"", L"_"},
        {L"a/b:c*d?\"e<f>g|h", L"a_b_c_d__e_f_g_h"},
        {L"C:\\Windows", L"C__Windows"},      {L"name. ", L"name__"},
        {L"con", L"_con"},                    {L"NUL.txt", L"_NUL.txt"},
        {L"Console", L"Console"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IdentityFolderName(row.name), row.folder) << std::string(row.folder, row.folder + wcslen(row.folder));
}

TEST(IdentityIdTest, OnlyABracedGuidIsAnId)
{
    // The id ends up in registry paths and folder paths, so near misses count as much as plain
    // nonsense. The row ending in "}x" has the right length of 38 but the wrong last character,
    // another has a G among the hex digits, and another has its fourth hyphen two places late.
    const struct {
        const wchar_t* id;
        bool valid;
    } rows[] = {
        {L"{5A1E0001-0C8B-4D2E-9F00-00000000A001}", true},
        {L"{5a1e0001-0c8b-4d2e-9f00-00000000a001}", true},
        {L"", false},
        {L"{}", false},
        {L"5A1E0001-0C8B-4D2E-9F00-00000000A001", false},
        {L"{5A1E0001-0C8B-4D2E-9F00-00000000A001}\\..\\..\\escaped", false},
        {L"{5A1E0001-0C8B-4D2E-9F00-00000000A00}x", false},
        {L"{5A1E0001-0C8B-4D2E-9F00-00000000A0G1}", false},
        {L"{5A1E0001-0C8B-4D2E-9F0000-000000A001}", false},
        {L"{..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..}", false},
        {L"{5A1E0001-0C8B-4D2E-9F00-00000000A001}}", false},
        // Full-width digits are digits to iswxdigit in some libraries.
        {L"{\uFF15A1E0001-0C8B-4D2E-9F00-00000000A00}", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsIdentityId(row.id), row.valid) << std::string(row.id, row.id + wcslen(row.id));
}

TEST_F(OutlookExpressTest, StoreCopyFailingMidwayLeavesNoBackup)
{
    _IDENTITYINFO identity = MakeIdentity(1, user);
    COutlookExpressBackupClass engine;
    engine.GetSeams().now = [] { return std::time_t(1211025802); };
    // Replaces the real store copy. The "&& false" reports failure although Inbox.dbx did arrive,
    // so the engine has a half-filled folder to clean up.
    engine.GetSeams().copyStore = [](const std::wstring& src, const std::wstring& dst, ICopyCallback*) {
        // One file arrives, the second does not.
        return ::CopyFileW((src + L"\\Inbox.dbx").c_str(), (dst + L"\\Inbox.dbx").c_str(), FALSE) && false;
    };
    const std::wstring area = root + L"\\area";
    ASSERT_TRUE(engine.CreateBackupFolder(area + L"\\"));
    const std::wstring folder = engine.GetBackupFolder();
    // Shows that the folder and its descriptor existed before the failure, so their absence
    // afterwards is the work of the cleanup.
    ASSERT_TRUE(Exists(folder + L"backup.dsc2"));
    EXPECT_FALSE(engine.BackupIdentity(&identity, nullptr));
    EXPECT_FALSE(Exists(folder));
    // Later steps of the same run write nothing.
    engine.BackupAddressBook();
    _IDENTITYINFO again = identity;
    EXPECT_FALSE(engine.BackupIdentity(&again, nullptr));
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(CountFiles(area), 0u);
}

TEST_F(OutlookExpressTest, UserNameWithSeparatorsStaysInsideTheBackup)
{
    _IDENTITYINFO identity = MakeIdentity(2, L"..\\x");
    COutlookExpressBackupClass engine;
    const std::wstring area = root + L"\\area";
    ASSERT_TRUE(engine.CreateBackupFolder(area + L"\\"));
    ASSERT_TRUE(engine.BackupIdentity(&identity, nullptr));
    const std::wstring idFolder = engine.GetBackupFolder() + L"Identities\\.._x";
    EXPECT_EQ(ReadBytes(idFolder + L"\\Messages\\Inbox.dbx"), "inbox");
    // Only the folder name is mapped; the descriptor keeps the user name unchanged.
    EXPECT_EQ(ReadDescriptorString(idFolder, L"Identity", L"Username"), L"..\\x");
    // Taken as a path, "Identities\..\x" would be this folder.
    EXPECT_FALSE(Exists(engine.GetBackupFolder() + L"x"));
    EXPECT_FALSE(Exists(engine.GetBackupFolder() + L"Messages"));
    EXPECT_FALSE(Exists(area + L"\\x"));

    // The restore's working copy is named the same way.
    identity.folder = idFolder + L"\\";
    identity.messages = 1;
    const std::wstring work = root + L"\\work";
    // Besides copying, this points identity.folder at the working copy, so a restore that follows
    // reads from there and not from the backup.
    engine.CopyIdentitiesToTemp({&identity}, work + L"\\", nullptr);
    EXPECT_EQ(identity.folder, work + L"\\Identities\\.._x\\");
    EXPECT_EQ(ReadBytes(work + L"\\Identities\\.._x\\Messages\\Folders.dbx"), "folders");
    EXPECT_FALSE(Exists(root + L"\\x"));
}

TEST_F(OutlookExpressTest, BackupFolderWithoutItsDateFails)
{
    COutlookExpressBackupClass engine;
    // The clock is fixed so that the test can work out the backup folder's name before the engine
    // creates it.
    engine.GetSeams().now = [] { return std::time_t(1211025802); };
    const std::wstring area = root + L"\\area";
    const std::wstring name = L"OE " + FormatBackupTime(1211025802, L"%Y-%m-%d %H-%M-%S");
    // The descriptor's place is taken by a folder: "Date" cannot be written.
    ASSERT_TRUE(CreateDirectoryTree((area + L"\\" + name + L"\\backup.dsc2").c_str(), false));
    EXPECT_FALSE(engine.CreateBackupFolder(area + L"\\"));
    EXPECT_TRUE(engine.GetBackupFolder().empty());
    // With no backup folder in the engine, even a sound identity has to be refused.
    _IDENTITYINFO identity = MakeIdentity(3, user);
    EXPECT_FALSE(engine.BackupIdentity(&identity, nullptr));
    EXPECT_FALSE(Exists(area + L"\\" + name + L"\\Identities"));
}

TEST_F(OutlookExpressTest, UniqueIdentityStartsOverAtEveryClash)
{
    const std::wstring id = UniqueId(4);
    MakeIdentity(4, user);
    // The first random id is taken as well.
    const std::wstring second = L"{0007" + id.substr(5);
    made.push_back(second);
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + second, L"Username", L"(Zentavo Restored) " + user);
    // Takes the plain restored name's first numbered variant, which forces the name search on to "
    // - 2".
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + UniqueId(5), L"Username", L"(Zentavo Restored) " + user + L" - 1");
    made.push_back(UniqueId(5));

    COutlookExpressBackupClass engine;
    // 7 is padded to "0007" and clashes with the second id. 31234 is cut to its first four digits,
    // "3123", which is free, so 99 is never drawn.
    std::deque<int> randoms = {7, 31234, 99};
    unsigned seeded = 0;
    engine.GetSeams().now = [] { return std::time_t(1211025802); };
    engine.GetSeams().seedRandom = [&](unsigned seed) { seeded = seed; };
    engine.GetSeams().random = [&] {
        const int r = randoms.front();
        randoms.pop_front();
        return r;
    };
    std::wstring outId, outName;
    ASSERT_TRUE(engine.MakeUniqueIdentity(id, user, outId, outName, L"Zentavo Restored"));
    EXPECT_EQ(seeded, 1211025802u);
    EXPECT_EQ(outId, L"{3123" + id.substr(5));
    EXPECT_EQ(outName, L"(Zentavo Restored) " + user + L" - 2");

    // A random source that never leaves the clash gives up.
    engine.GetSeams().random = [] { return 7; };
    const std::wstring before = outId;
    // The id passed in is already the one that 7 produces, so each try builds the same taken id
    // until kMaxIdTries is reached. The out parameters are written only on success, so outId keeps
    // its earlier value.
    EXPECT_FALSE(engine.MakeUniqueIdentity(second, user, outId, outName, L"Zentavo Restored"));
    EXPECT_EQ(outId, before);
}

TEST_F(OutlookExpressTest, RestoreKeepsEveryOldStore)
{
    COutlookExpressBackupClass engine;
    _IDENTITYINFO restore = BackUpAndAim(engine, 6);
    // BackUpAndAim(engine, 6) aims at identity 7, whose store is this folder. Its parent is root,
    // so that is where the moved stores appear.
    const std::wstring store = root + L"\\store7";
    restore.messages = 1;
    for (const wchar_t* expected : {L"backup", L"backup 2", L"backup 3"}) {
        // Marks the store with the name it should be moved to, so that a later round overwriting
        // an earlier kept store would show up in the contents.
        WriteBytes(store + L"\\Inbox.dbx", std::string("old ") + std::string(expected, expected + wcslen(expected)));
        ASSERT_TRUE(engine.RestoreIdentity(nullptr, &restore, nullptr));
        EXPECT_EQ(engine.GetMovedStoreFolder(), root + L"\\" + expected);
        EXPECT_EQ(ReadBytes(root + L"\\" + expected + L"\\Inbox.dbx"),
                  std::string("old ") + std::string(expected, expected + wcslen(expected)));
        EXPECT_EQ(ReadBytes(store + L"\\Inbox.dbx"), "inbox");
    }
}

TEST_F(OutlookExpressTest, StoreThatCannotMoveIsLeftAloneAndReported)
{
    COutlookExpressBackupClass engine;
    _IDENTITYINFO restore = BackUpAndAim(engine, 10);
    const std::wstring store = root + L"\\store11";
    WriteBytes(store + L"\\Inbox.dbx", "old inbox");
    const std::wstring rules = restore.targetKey + L"\\Software\\Microsoft\\Outlook Express\\5.0\\Rules\\Mail\\000";
    // Differs from the 1 in the snapshot, so the last check can tell that the rules step ran after
    // the messages step had failed.
    RegWriteDword(HKEY_CURRENT_USER, rules, L"Enabled", 0);
    // Held open without delete sharing: the folder cannot be renamed.
    HANDLE held = ::CreateFileW(store.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Without this handle the rename would succeed and the test would prove nothing. Opening a
    // folder with CreateFileW needs FILE_FLAG_BACKUP_SEMANTICS.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    restore.messages = restore.messageRules = 1;
    // The result is kept and checked later, so the handle is closed before anything else touches
    // the store.
    const bool restored = engine.RestoreIdentity(nullptr, &restore, nullptr);
    ::CloseHandle(held);
    EXPECT_FALSE(restored);
    EXPECT_TRUE(engine.GetMovedStoreFolder().empty());
    EXPECT_EQ(ReadBytes(store + L"\\Inbox.dbx"), "old inbox");
    EXPECT_FALSE(Exists(root + L"\\backup"));
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, rules, L"Enabled"), 1u);   // the other steps still ran
}

TEST_F(OutlookExpressTest, DateIsWrittenOnlyWhenTheBackupIsFinished)
{
    _IDENTITYINFO identity = MakeIdentity(20, user);
    COutlookExpressBackupClass engine;
    engine.GetSeams().now = [] { return std::time_t(1211025802); };
    ASSERT_TRUE(engine.CreateBackupFolder(root + L"\\area\\"));
    ASSERT_TRUE(engine.BackupIdentity(&identity, nullptr));
    // Everything is there but "Date": the lists do not offer it yet.
    EXPECT_TRUE(ReadDescriptorString(engine.GetBackupFolder(), L"BACKUP INFO", L"Date").empty());
    // Proves that the descriptor can be read, so the empty "Date" above means the value is absent
    // and not the file.
    EXPECT_FALSE(ReadDescriptorString(engine.GetBackupFolder(), L"BACKUP INFO", L"Computer Name").empty());
    ASSERT_TRUE(engine.FinishBackup());
    EXPECT_EQ(ReadDescriptorString(engine.GetBackupFolder(), L"BACKUP INFO", L"Date"),
              FormatBackupTime(1211025802, L"%Y-%m-%d %H-%M-%S"));
}

// A restored store takes the old one's place only when complete: a copy
// that stops midway, an old store that cannot move aside and a new store
// that cannot move in each leave the old store in its place, nothing
// beside it, and a false result.
TEST_F(OutlookExpressTest, RestoredStoreFailingAtAnyStepLeavesTheOldStoreInPlace)
{
    enum Fault { kCopy, kMoveAside, kMoveIn };
    int n = 30;
    for (Fault fault : {kCopy, kMoveAside, kMoveIn}) {
        // A new engine each round, so the seams replaced for one fault do not carry over to the
        // next.
        COutlookExpressBackupClass engine;
        _IDENTITYINFO restore = BackUpAndAim(engine, n);
        const std::wstring store = root + L"\\store" + std::to_wstring(n + 1);
        WriteBytes(store + L"\\Inbox.dbx", "old inbox");
        // A file in a subfolder shows that the whole tree is still there, not just its top level.
        WriteBytes(store + L"\\Sub\\Deep.dbx", "old deep");
        int moves = 0;
        if (fault == kCopy)
            engine.GetSeams().copyStore = [](const std::wstring& src, const std::wstring& dst, ICopyCallback*) {
                return ::CopyFileW((src + L"\\Inbox.dbx").c_str(), (dst + L"\\Inbox.dbx").c_str(), FALSE) && false;
            };
        // RestoreMessages first moves the old store aside, then the new one in. When the second
        // move fails, a third brings the old store back; it is let through here, and the kMoveIn
        // round depends on it. In the kCopy round no move is made.
        engine.GetSeams().moveFolder = [&](const std::wstring& from, const std::wstring& to) {
            ++moves;
            if ((fault == kMoveAside && moves == 1) || (fault == kMoveIn && moves == 2)) {
                ::SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
            return ::MoveFileW(from.c_str(), to.c_str()) != FALSE;
        };
        restore.messages = 1;
        EXPECT_FALSE(engine.RestoreIdentity(nullptr, &restore, nullptr)) << fault;
        EXPECT_EQ(ReadBytes(store + L"\\Inbox.dbx"), "old inbox") << fault;
        EXPECT_EQ(ReadBytes(store + L"\\Sub\\Deep.dbx"), "old deep") << fault;
        EXPECT_EQ(CountFiles(store), 2u) << fault;   // Inbox.dbx and Folders.dbx
        EXPECT_FALSE(Exists(store + L".restoring")) << fault;
        EXPECT_FALSE(Exists(root + L"\\backup")) << fault;
        EXPECT_TRUE(engine.GetMovedStoreFolder().empty()) << fault;
        // Each round uses two identities, 30 and 31, then 32 and 33, then 34 and 35.
        n += 2;
    }
}

TEST_F(OutlookExpressTest, RestoreWithoutAnIdentityOfItsOwnWritesNothing)
{
    COutlookExpressBackupClass engine;
    _IDENTITYINFO aimed = BackUpAndAim(engine, 40);
    // The empty id would put the Outlook Express key straight below Identities. The other starts
    // with a valid id, so a check of the beginning alone would let it through.
    for (const std::wstring& id : {std::wstring(), UniqueId(41) + L"\\..\\..\\Escaped"}) {
        _IDENTITYINFO restore = aimed;
        restore.targetId = id;
        restore.targetKey = L"Identities\\" + id;
        // With every flag set, the false result cannot come from the early return for a restore
        // that has nothing to do.
        restore.messages = restore.messageRules = restore.blocked = restore.signatures = restore.accounts =
            restore.settings = 1;
        EXPECT_FALSE(engine.RestoreIdentity(nullptr, &restore, nullptr));
        HKEY key = nullptr;
        EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities\\Software", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Escaped", 0, KEY_READ, &key), ERROR_SUCCESS);
    }
    std::wstring outId, outName;
    EXPECT_FALSE(engine.MakeUniqueIdentity(UniqueId(41) + L"\\..\\x", user, outId, outName, L"Zentavo Restored"));
    // The id is refused before the registry is opened, and the out parameters stay untouched.
    EXPECT_TRUE(outId.empty());
}

TEST_F(OutlookExpressTest, RestoreRunsOnlyFlaggedStepsWithTheirFiles)
{
    COutlookExpressBackupClass engine;
    _IDENTITYINFO restore = BackUpAndAim(engine, 8);
    const std::wstring idFolder = engine.GetBackupFolder() + L"Identities\\" + user;
    const std::wstring oeKey = restore.targetKey + L"\\Software\\Microsoft\\Outlook Express\\5.0";
    RegWriteDword(HKEY_CURRENT_USER, oeKey + L"\\Rules\\Mail\\000", L"Enabled", 0);
    // A value that no snapshot holds; it survives only if the key is not replaced.
    RegWriteString(HKEY_CURRENT_USER, oeKey + L"\\Block Senders\\Mail", L"kept", L"yes");

    EXPECT_FALSE(engine.RestoreIdentity(nullptr, &restore, nullptr));   // no flag at all

    // Blocked senders flagged, but its snapshot is missing (the key did not
    // exist at backup): the key stays. Rules not flagged: they stay too.
    ASSERT_FALSE(Exists(idFolder + L"\\blocked.reg2"));
    restore.blocked = 1;
    // A missing snapshot counts as success: ReplaceKey returns true and leaves the key alone.
    EXPECT_TRUE(engine.RestoreIdentity(nullptr, &restore, nullptr));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, oeKey + L"\\Block Senders\\Mail", L"kept"), L"yes");
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, oeKey + L"\\Rules\\Mail\\000", L"Enabled"), 0u);
    EXPECT_EQ(ReadBytes(root + L"\\store9\\Inbox.dbx"), "inbox");   // messages not flagged: untouched store
    // The target's store was made with the same contents as the backup, so the absence of a moved
    // store is what shows that no messages were restored.
    EXPECT_FALSE(Exists(root + L"\\backup"));

    restore.messageRules = 1;
    EXPECT_TRUE(engine.RestoreIdentity(nullptr, &restore, nullptr));
    // The rules snapshot exists, so the key is replaced and the 0 set above gives way to the 1
    // from the backup.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, oeKey + L"\\Rules\\Mail\\000", L"Enabled"), 1u);
}

} // namespace
