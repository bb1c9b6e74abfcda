// The Windows Mail engine on fixtures of Windows Mail's data under the Wine
// user's profile (contacts, Windows Calendar, the store in its default place
// and the settings key), with backups on the demo device E:. The registry is
// compared through Wine's own reg.exe.
#include "mailbackup/winmail/WinMail.h"

#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "mailbackup/registry/RegistrySnapshot.h"
#include "mailbackup/tests/MailTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>

namespace {

using mailtest::Exists;
using mailtest::ReadBytes;
using mailtest::WriteBytes;

const wchar_t kKey[] = L"Software\\Microsoft\\Windows Mail";
const wchar_t kDevice[] = L"E:\\ZentavoSettings\\Windows Mail";

// The expanded text must fit MAX_PATH characters including its terminator.
std::wstring Expand(const wchar_t* text)
{
    wchar_t buffer[MAX_PATH];
    ::ExpandEnvironmentStringsW(text, buffer, MAX_PATH);
    return buffer;
}

// Every file below folder by relative path, with its bytes.
using Tree = std::map<std::wstring, std::string>;
using scratch::ReadTree;

// The exit code is not passed on; RegExport tells success by the file. A failed assertion here
// ends only this function, and the caller runs on with the test marked as failed.
void RunReg(const std::wstring& arguments)
{
    std::wstring command = L"C:\\windows\\system32\\reg.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    ::WaitForSingleObject(process.hProcess, 60000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

// Wine's reg.exe export of HKCU\key; "<missing>" when the key is not there.
std::string RegExport(const std::wstring& key, const std::wstring& scratch)
{
    // The old export goes first. Otherwise a failed export would hand back the previous text, and
    // a comparison could pass on stale data.
    const std::wstring file = scratch + L"\\export.reg";
    ::DeleteFileW(file.c_str());
    RunReg(L"export \"HKCU\\" + key + L"\" \"" + file + L"\" /y");
    return ReadBytes(file);
}

// Creates the key when it is missing. The stored size includes the terminator, so L"yes" takes 8
// bytes.
void SetValue(const wchar_t* name, DWORD type, const std::wstring& text)
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

void SetDword(const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
}

// Reads the value without expanding its variables, so a test can tell %USERPROFILE% from the path
// it stands for. Problems come back in angle brackets, which no path can contain.
std::wstring RawStoreRoot()
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer, type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no key>";
    ::RegQueryValueExW(key, L"Store Root", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    return type == REG_EXPAND_SZ ? buffer : L"<wrong type>";
}

// Waits for the engine with a watchdog; false when it never became idle.
// Each poll sets the cancel flag anew, as the pages' polls do.
bool WaitIdle(WinMail& engine, bool cancel = false)
{
    // 1200 polls of 50 ms make a limit of about one minute.
    for (int i = 0; i < 1200; ++i) {
        if (engine.GetProgress(nullptr, cancel) == WINMAIL_IDLE)
            return true;
        ::Sleep(50);
    }
    return false;
}

// Appended to assertions, so that a wrong error count shows which operations failed.
std::wstring ErrorList(WinMail& engine)
{
    std::wstring text;
    for (int i = 0; i < engine.GetErrorCount(); ++i)
        text += std::wstring(L"[") + engine.GetErrorOperation(i) + L"][" + engine.GetErrorMessage(i) + L"]\n";
    return text;
}

// The figure FakeFreeSpace reports. The query is a plain function without context, so the number
// has to be global; set it before starting the engine.
std::uint64_t g_freeBytes = 0;

// Answers the same figure for every path and never fails.
BOOL FakeFreeSpace(const wchar_t*, ULARGE_INTEGER* freeToCaller)
{
    freeToCaller->QuadPart = g_freeBytes;
    return TRUE;
}

// Lays out a small Windows Mail installation in the profile of the account that runs the tests,
// with the engine's backups under kDevice. These are the real profile folders and the real
// settings key: CleanPc deletes them before and after each test, so run the tests only under an
// account whose mail data may be lost.
class WinMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        map.Set(L"g_szWinMailBackupsPath", kDevice);
        // The environment is given the address of a member, so TearDown has to take it back before
        // the fixture goes.
        SetAppEnvironment(&map);
        scratch = mailtest::MakeScratch(L"winmail");
        contacts = Expand(L"%USERPROFILE%\\Contacts");
        calendar = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Calendar");
        store = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail");
        // Where a restore moves the store it replaces; later ones get a number, as in "backup 2".
        aside = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\backup");
        backup = std::wstring(kDevice) + L"\\WinMail test " + std::to_wstring(::GetCurrentProcessId());
        // Needs the four folder paths set above.
        CleanPc();
        DeleteDirectoryTree(backup.c_str(), nullptr, false);

        WriteBytes(contacts + L"\\Anna Berg.contact", "<contact>Anna</contact>");
        WriteBytes(contacts + L"\\Friends\\Carl Dahl.contact", "<contact>Carl</contact>");
        WriteBytes(calendar + L"\\Calendars\\Home.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        WriteBytes(store + L"\\Local Folders\\Inbox\\one.eml", "Subject: one\r\n\r\nfirst");
        WriteBytes(store + L"\\Local Folders\\Sent Items\\two.eml", "Subject: two\r\n\r\nsecond");
        WriteBytes(store + L"\\WindowsMail.MSMessageStore", std::string(5000, 'x'));
        // Stored with the variable unexpanded and a trailing backslash, as RepairStoreRoot is
        // expected to write it too.
        SetValue(L"Store Root", REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\");
        SetDword(L"Check Mail", 30);
        // A subkey, so that the registry comparisons cover more than the top level.
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows Mail\\Mail", 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr);
        const DWORD one = 1;
        ::RegSetValueExW(key, L"Poll For Mail", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        ::RegCloseKey(key);
    }

    void TearDown() override
    {
        // The query is static and would otherwise stay in force for the next test.
        WinMail::SetFreeSpaceQuery(nullptr);
        SetAppEnvironment(nullptr);
        CleanPc();
        DeleteDirectoryTree(backup.c_str(), nullptr, false);
        mailtest::RemoveScratch(scratch);
    }

    void CleanPc()
    {
        for (const std::wstring& folder : {contacts, calendar, store, aside})
            DeleteDirectoryTree(folder.c_str(), nullptr, false);
        // Covers the numbers 2 to 999, the same range a test fills to leave the engine no free
        // name.
        for (int number = 2; number < 1000; ++number)
            if (Exists(aside + L" " + std::to_wstring(number)))
                DeleteDirectoryTree((aside + L" " + std::to_wstring(number)).c_str(), nullptr, false);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }

    // Uses the same prefixes as BackupState, so the two maps can be compared directly although the
    // folders lie in different places. Only files count; an empty folder does not show.
    Tree PcState() { return Merge({{L"contacts\\", contacts}, {L"calendar\\", calendar}, {L"mail\\", store}}); }
    Tree BackupState()
    {
        return Merge({{L"contacts\\", backup + L"\\contacts"}, {L"calendar\\", backup + L"\\calendar"},
                      {L"mail\\", backup + L"\\mail"}});
    }
    static Tree Merge(const std::map<std::wstring, std::wstring>& parts)
    {
        Tree all;
        for (const auto& [prefix, folder] : parts)
            for (const auto& [name, bytes] : ReadTree(folder))
                all[prefix + name] = bytes;
        return all;
    }

    // Starts one operation and waits for the worker to finish, so the caller may read errors and
    // files at once. A timeout fails the test but does not stop the caller.
    void Run(WinMail& engine, bool isBackup, int mask)
    {
        engine.SetBackupFolder(backup);
        if (isBackup)
            engine.StartBackup(mask);
        else
            engine.StartRestore(mask);
        ASSERT_TRUE(WaitIdle(engine));
    }

    EnvironmentMap map;
    std::wstring scratch, contacts, calendar, store, aside, backup;
};

TEST_F(WinMailTest, BackupChangeRestoreGivesBackThePcDataAndKeepsTheOldStore)
{
    const Tree original = PcState();
    const std::string registry = RegExport(kKey, scratch);
    ASSERT_NE(registry, "<missing>");

    WinMail engine;
    // 15 sets the four lowest bits of the mask. With it contacts, calendar, mail and registry all
    // end up in the backup, as the checks below confirm.
    Run(engine, true, 15);
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(BackupState(), original);
    // The snapshot, imported under a key of its own, is what reg exports of the PC's key.
    const std::wstring copyKey = L"Software\\Vrokmar\\WinMailCheck" + std::to_wstring(::GetCurrentProcessId());
    HKEY copy = nullptr;
    // The last part of the key is again Windows Mail, so the two exports differ only in the path
    // before it.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (copyKey + L"\\Windows Mail").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &copy, nullptr), ERROR_SUCCESS);
    ::RegCloseKey(copy);
    ASSERT_TRUE(RegistryKey::ImportFromFile(backup + L"\\mail.rgs", HKEY_CURRENT_USER, copyKey + L"\\Windows Mail"));
    std::string decoded = RegExport(copyKey + L"\\Windows Mail", scratch);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, copyKey.c_str());
    const std::string from = "HKEY_CURRENT_USER\\Software\\Vrokmar\\WinMailCheck" + std::to_string(::GetCurrentProcessId());
    std::wstring wideDecoded(reinterpret_cast<const wchar_t*>(decoded.data()), decoded.size() / 2);
    const std::wstring wideFrom(from.begin(), from.end());
    // Swaps the path of the check key for the real one in every section heading. It ends because
    // the replacement does not contain the text searched for.
    for (std::size_t at; (at = wideDecoded.find(wideFrom)) != std::wstring::npos;)
        wideDecoded.replace(at, wideFrom.size(), L"HKEY_CURRENT_USER\\Software\\Microsoft");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wideDecoded.data()), wideDecoded.size() * 2), registry);

    // One change of each kind: a contact edited, one added, a calendar deleted, a message added
    // and a setting altered.
    WriteBytes(contacts + L"\\Anna Berg.contact", "<contact>changed</contact>");
    WriteBytes(contacts + L"\\New.contact", "<contact>new</contact>");
    ::DeleteFileW((calendar + L"\\Calendars\\Home.ics").c_str());
    WriteBytes(store + L"\\Local Folders\\Inbox\\three.eml", "Subject: three");
    SetDword(L"Check Mail", 5);
    const Tree changedStore = ReadTree(store);

    Run(engine, false, 15);
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    // New.contact has to be gone as well, so a restore makes the folders equal to the backup and
    // does not merge into them.
    EXPECT_EQ(PcState(), original);
    EXPECT_EQ(RegExport(kKey, scratch), registry);
    EXPECT_EQ(ReadTree(aside), changedStore);

    // A second restore keeps that copy and puts the next one beside it.
    Run(engine, false, 15);
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(ReadTree(aside), changedStore);
    // The store moved aside this time is the one the first restore put there, hence equal to the
    // backup's mail.
    EXPECT_EQ(ReadTree(aside + L" 2"), ReadTree(backup + L"\\mail"));
}

TEST_F(WinMailTest, RestoreLeavesTheStoreAloneWhenItCannotBeMovedAside)
{
    WinMail engine;
    Run(engine, true, 15);
    ASSERT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    WriteBytes(store + L"\\Local Folders\\Inbox\\three.eml", "Subject: three");
    WriteBytes(contacts + L"\\New.contact", "<contact>new</contact>");
    const Tree changedStore = ReadTree(store);
    // Every name the old store could take is in use.
    ::CreateDirectoryW(aside.c_str(), nullptr);
    for (int number = 2; number < 1000; ++number)
        ::CreateDirectoryW((aside + L" " + std::to_wstring(number)).c_str(), nullptr);

    Run(engine, false, 15);
    ASSERT_EQ(engine.GetErrorCount(), 1) << ErrorList(engine);
    // Only the beginning is compared, because the operation text goes on after these words.
    EXPECT_EQ(std::wstring(engine.GetErrorOperation(0)).rfind(L"Move store folder ", 0), 0u) << ErrorList(engine);
    EXPECT_EQ(ReadTree(store), changedStore);
    // The failed move costs only the mail; the contacts are still restored and New.contact is
    // removed.
    EXPECT_EQ(ReadTree(contacts), ReadTree(backup + L"\\contacts"));
}

TEST_F(WinMailTest, FreeSpaceMustExceedOnePerCentAboveTheSize)
{
    WinMail::SetFreeSpaceQuery(FakeFreeSpace);
    // One per cent above 1000000 is 1010000. Exactly that much is refused, and one byte more is
    // enough.
    for (const auto& [free, enough] : {std::pair{1010000ull, false}, {1010001ull, true}, {0ull, false}}) {
        g_freeBytes = free;
        EXPECT_EQ(WinMail::HasEnoughFreeSpace(L"C:\\", 1000000), enough) << free;
    }
}

TEST_F(WinMailTest, RestoreWithoutSpaceLeavesRegistryAndFilesAsTheyWere)
{
    WinMail engine;
    Run(engine, true, 15);
    ASSERT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    // The PC moves on: another store, a value the backup lacks, another count.
    SetValue(L"Store Root", REG_EXPAND_SZ, scratch + L"\\elsewhere\\");
    SetValue(L"Added Later", REG_SZ, L"yes");
    SetDword(L"Check Mail", 7);
    WriteBytes(contacts + L"\\New.contact", "<contact>new</contact>");
    const Tree before = PcState();
    const std::string registry = RegExport(kKey, scratch);

    // Set only after the backup, which needs the real free space to succeed.
    WinMail::SetFreeSpaceQuery(FakeFreeSpace);
    // Far less than the backup holds, since the message store alone is 5000 bytes.
    g_freeBytes = 10;
    Run(engine, false, 15);
    ASSERT_EQ(engine.GetErrorCount(), 1) << ErrorList(engine);
    EXPECT_STREQ(engine.GetErrorOperation(0), L"Not enough free space");
    // The space check has to come before the registry import: all three settings changed above
    // would show a partial restore.
    EXPECT_EQ(RegExport(kKey, scratch), registry);
    EXPECT_EQ(PcState(), before);
    EXPECT_FALSE(Exists(aside));
}

TEST_F(WinMailTest, CancelStopsAtTheNextFileAndSkipsTheRegistry)
{
    // Enough small files to keep the copy running while the test polls it.
    for (int i = 0; i < 1000; ++i)
        WriteBytes(contacts + L"\\Many\\c" + std::to_wstring(i) + L".contact", "x");
    WinMail engine;
    engine.SetBackupFolder(backup);
    engine.StartBackup(WINMAIL_CONTACTS | WINMAIL_REGISTRY);
    int percent = 0;
    // Waits until 2 per cent are done, so that the cancel hits a copy in progress. The limit of
    // 60000 polls keeps a stuck engine from hanging the test.
    for (int i = 0; i < 60000 && engine.GetProgress(&percent, false) != WINMAIL_IDLE && percent < 2; ++i)
        ::Sleep(1);
    // This call is the cancel itself, and its answer shows that the engine was still busy.
    ASSERT_NE(engine.GetProgress(&percent, true), WINMAIL_IDLE) << "the copy ended before it could be cancelled";
    const unsigned atCancel = mailtest::CountFiles(backup + L"\\contacts\\Many");
    // Must go on passing true: a poll with false would take the cancel back.
    ASSERT_TRUE(WaitIdle(engine, true));
    const unsigned atEnd = mailtest::CountFiles(backup + L"\\contacts\\Many");
    // The file being copied at the cancel may still be finished, but no further one started.
    EXPECT_LE(atEnd, atCancel + 1);
    EXPECT_LT(atEnd, 1000u);
    EXPECT_FALSE(Exists(backup + L"\\mail.rgs"));
}

TEST_F(WinMailTest, EmptyOrMissingStoreRootSkipsTheMail)
{
    for (bool remove : {false, true}) {
        // Without this the second round would find the files of the first and prove nothing.
        DeleteDirectoryTree(backup.c_str(), nullptr, false);
        if (remove) {
            HKEY key = nullptr;
            ::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key);
            ::RegDeleteValueW(key, L"Store Root");
            ::RegCloseKey(key);
        } else {
            SetValue(L"Store Root", REG_EXPAND_SZ, L"");
        }
        WinMail engine;
        Run(engine, true, 15);
        ASSERT_EQ(engine.GetErrorCount(), 1) << ErrorList(engine);
        // Compared letter by letter, so the spelling has to be the engine's own.
        EXPECT_STREQ(engine.GetErrorOperation(0), L"Retreive Windows Mail store folder");
        EXPECT_FALSE(Exists(backup + L"\\mail"));
        EXPECT_TRUE(Exists(backup + L"\\contacts\\Anna Berg.contact"));
        // A missing mail folder stops neither the contacts nor the registry snapshot.
        EXPECT_TRUE(Exists(backup + L"\\mail.rgs"));
    }
}

TEST_F(WinMailTest, PortableRunStartsOnTheBackupAndEndsWhereThePcWas)
{
    WinMail engine;
    Run(engine, true, 15);
    ASSERT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    // The backup's own contacts and settings differ from the PC's.
    WriteBytes(backup + L"\\contacts\\Anna Berg.contact", "<contact>on the device</contact>");
    // The setting is 99 just long enough to be exported into the backup, then returns to 30. From
    // here on device and PC differ, and the test can tell whose value is in force.
    SetDword(L"Check Mail", 99);
    ASSERT_TRUE(RegistryKey::ExportToFile(HKEY_CURRENT_USER, kKey, backup + L"\\mail.rgs"));
    SetDword(L"Check Mail", 30);
    const Tree pc = PcState();
    const std::string registry = RegExport(kKey, scratch);
    const std::wstring host = scratch + L"\\host\\WinMail";

    engine.StartPortableRun(host);
    // Checked without waiting: the portable calls do their work before they return.
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>on the device</contact>");
    // The mail is not copied to the PC; the store root points into the backup, and the run works
    // on it there.
    EXPECT_EQ(RawStoreRoot(), backup + L"\\mail");
    WriteBytes(contacts + L"\\Met During The Run.contact", "<contact>new</contact>");

    // The host folder is given with a trailing backslash here and without one at the start; both
    // forms must work.
    engine.EndPortableRun(host + L"\\");
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(RegExport(kKey, scratch), registry);
    EXPECT_EQ(PcState(), pc);
    EXPECT_FALSE(Exists(host));
    // Contacts made during the run go back to the device, while the PC returns to its own.
    EXPECT_EQ(ReadBytes(backup + L"\\contacts\\Met During The Run.contact"), "<contact>new</contact>");
}

TEST_F(WinMailTest, PortableRunOnABackupWithoutContactsKeepsThePcContacts)
{
    WinMail engine;
    Run(engine, true, 15);
    // A backup may have been made without contacts. The run must not read this as an empty list
    // and clear the PC's.
    DeleteDirectoryTree((backup + L"\\contacts").c_str(), nullptr, false);
    const Tree pcContacts = ReadTree(contacts);
    const std::wstring host = scratch + L"\\host\\WinMail";
    engine.StartPortableRun(host);
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(ReadTree(contacts), pcContacts);
    engine.EndPortableRun(host);
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(ReadTree(contacts), pcContacts);
}

TEST_F(WinMailTest, PortableRunReplacesNothingWhenThePcCannotBeSaved)
{
    WinMail engine;
    Run(engine, true, 15);
    // Makes the backup differ from the PC, so a contact replaced by mistake would be noticed.
    WriteBytes(backup + L"\\contacts\\Anna Berg.contact", "<contact>on the device</contact>");
    const Tree pc = PcState();
    const std::string registry = RegExport(kKey, scratch);
    // The host folder would lie below a file: nothing can be saved there.
    WriteBytes(scratch + L"\\blocked", "file");
    engine.StartPortableRun(scratch + L"\\blocked\\WinMail");
    EXPECT_GT(engine.GetErrorCount(), 0);
    // Saving the PC's data comes before replacing it, and when the save fails the run must go no
    // further.
    EXPECT_EQ(PcState(), pc);
    EXPECT_EQ(RegExport(kKey, scratch), registry);
}

TEST_F(WinMailTest, EndingARunThatCannotRestoreThePcKeepsTheHostFolder)
{
    WinMail engine;
    Run(engine, true, 15);
    const std::wstring host = scratch + L"\\host\\WinMail";
    engine.StartPortableRun(host);
    ASSERT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    // A contact held open without sharing cannot be replaced by the PC's own.
    HANDLE held = ::CreateFileW((contacts + L"\\Anna Berg.contact").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    engine.EndPortableRun(host);
    ::CloseHandle(held);
    EXPECT_GT(engine.GetErrorCount(), 0);
    // The host folder holds the only copy of the PC's own data at this point, so it may go only
    // after a complete restore.
    EXPECT_EQ(ReadBytes(host + L"\\contacts\\Anna Berg.contact"), "<contact>Anna</contact>");
    EXPECT_TRUE(Exists(host + L"\\mail.rgs"));
    // Once the contact is free, ending again puts everything back and cleans up.
    engine.EndPortableRun(host);
    // A count of zero also shows that the errors of the failed attempt do not carry over into the
    // next call.
    EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
    EXPECT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>Anna</contact>");
    EXPECT_FALSE(Exists(host));
}

TEST_F(WinMailTest, RepairStoreRootResetsAStoreInTheBackupsFolderWhateverTheDriveLetter)
{
    const std::wstring defaultRoot = L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\";
    // The first two cases differ only in the drive letter, and both are reset although the device
    // is E:. In the last one the folder merely begins with the same text, so the comparison has to
    // end at a whole folder name.
    const struct {
        std::wstring storeRoot;
        bool reset;
    } cases[] = {
        {L"F:\\ZentavoSettings\\Windows Mail\\WinMail 2008-05-17 14-03-22\\mail", true},
        {L"E:\\ZentavoSettings\\Windows Mail\\WinMail 2008-05-17 14-03-22\\mail", true},
        {L"C:\\Mail Elsewhere\\", false},
        {L"F:\\ZentavoSettings\\Windows Mailbox\\mail", false},
    };
    for (const auto& item : cases) {
        SetValue(L"Store Root", REG_EXPAND_SZ, item.storeRoot);
        WinMail engine;
        engine.RepairStoreRoot();
        EXPECT_EQ(engine.GetErrorCount(), 0) << ErrorList(engine);
        // A store root that is not reset must keep its exact text.
        EXPECT_EQ(RawStoreRoot(), item.reset ? defaultRoot : item.storeRoot) << item.storeRoot;
    }
}

TEST_F(WinMailTest, DestroyingABusyEngineReturnsAfterItsWorkerEnded)
{
    for (int i = 0; i < 1000; ++i)
        WriteBytes(contacts + L"\\Many\\c" + std::to_wstring(i) + L".contact", "x");
    auto engine = std::make_unique<WinMail>();
    engine->SetBackupFolder(backup);
    engine->StartBackup(WINMAIL_CONTACTS);
    int percent = 0;
    for (int i = 0; i < 60000 && engine->GetProgress(&percent, false) != WINMAIL_IDLE && percent < 2; ++i)
        ::Sleep(1);
    ASSERT_NE(engine->GetProgress(nullptr, false), WINMAIL_IDLE) << "the copy ended before the engine went";
    // The destructor runs while the worker is still copying.
    engine.reset();
    const unsigned afterDelete = mailtest::CountFiles(backup + L"\\contacts\\Many");
    ::Sleep(500);
    // A worker that outlived the engine would have added files during the half second.
    EXPECT_EQ(mailtest::CountFiles(backup + L"\\contacts\\Many"), afterDelete);
    // Fewer than 1000 files means the destructor cut the copy short and did not wait for it to
    // complete.
    EXPECT_LT(afterDelete, 1000u);
}

} // namespace
