// The Outlook Express worker dialog under a display: a backup, a restore
// and the end of Virudavo Rododir Express, each run modally while a
// watcher notes the caption and status line; the identity switch values,
// the temporary folder, the operation and the skipped identity afterwards.
#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/LanguageTable.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/portable/OutlookExpressProgressDlg.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "mailbackup/tests/MailTestSupport.h"
#include "platform/framework/tests/TestSupport.h"
#include "storage/engine/CryptEngine.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

using namespace mailtest;

namespace {

// HKCU key that steers the wab32.dll beside the test: "WabLog" names the file it logs its opens
// to, and "WabQueryRowsFailAfter" limits its row queries.
constexpr const wchar_t* kHostSimKey = L"Software\\Vrokmar\\Zentavo\\HostSim";
// Starts with a backslash because it is appended straight to "Identities\" plus an id, or to an
// empty key, which then leads to the hive's own "Software" tree.
constexpr const wchar_t* kOeTail = L"\\Software\\Microsoft\\Outlook Express\\5.0";

// The process id fills the first group, so that test processes running at the same time do not
// share identity keys in HKCU; n tells the identities of one process apart. Process 4660 with n =
// 1 gives {00001234-5EED-2222-3333-000000000001}. The 38 characters fit the buffer.
std::wstring Id(int n)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"{%08X-5EED-2222-3333-%012d}", static_cast<unsigned>(::GetCurrentProcessId()), n);
    return text;
}

std::wstring BinFolder()
{
    // The result has no trailing backslash, so callers put one in front of the file name.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

class LanguageHost : public TestUiHost {
public:
    // The tests compare dialog texts with English literals, so the texts must come from the
    // language library that SetUp loads.
    std::wstring GetString(UINT id) override { return CMultilangSupport::Instance().GetString(id); }
};

// Notes every caption and status line the dialog shows while it runs.
// Collects the worker dialog's captions and status lines. A hook on the
// creating (UI) thread sees every text the dialog and its status line are
// given, however briefly; the polling thread adds what it reads meanwhile.
class Watcher {
public:
    // Must be constructed on the thread that later calls RunModal, because the hook is set for the
    // constructing thread only. The polling thread already runs when the constructor body is
    // entered.
    Watcher()
        : m_thread([this] {
              while (!m_stop) {
                  if (const HWND dialog = FindOwnWindow(L"")) {
                      // Read first: the texts are asked of the UI thread,
                      // whose hook takes the lock too.
                      const std::wstring caption = WindowText(dialog);
                      const std::wstring status = WindowText(::GetDlgItem(dialog, IDC_PROGRESS_LINE1));
                      std::lock_guard<std::mutex> lock(m_lock);
                      captions.insert(caption);
                      statuses.insert(status);
                  }
                  ::Sleep(5);
              }
          })
    {
        // Set before the hook, since the static callback reaches the object only through this
        // pointer. There can be one Watcher at a time: a second one would take the pointer over
        // and clear it on destruction.
        s_current = this;
        m_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &Watcher::OnMessage, nullptr, ::GetCurrentThreadId());
    }
    // The hook goes first, so that no callback finds a half-dead object. The join then has to
    // finish before the sets and the lock are destroyed, and destroying a thread that is still
    // joinable would end the program.
    ~Watcher()
    {
        if (m_hook)
            ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
        m_stop = true;
        m_thread.join();
    }
    std::set<std::wstring> captions, statuses;

    // Returns copies taken under the lock, because the polling thread keeps inserting until the
    // destructor runs. Tests therefore call this inside the Watcher's scope and check the copies
    // afterwards.
    std::pair<std::set<std::wstring>, std::set<std::wstring>> Seen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return {captions, statuses};
    }

private:
    static LRESULT CALLBACK OnMessage(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // WH_CALLWNDPROC hands over a sent message before the window procedure gets it, so a text
        // that is replaced at once is still noted. A null text is skipped because a std::wstring
        // cannot be built from it.
        if (code == HC_ACTION && s_current && message->message == WM_SETTEXT && message->lParam) {
            const std::wstring text = reinterpret_cast<const wchar_t*>(message->lParam);
            std::lock_guard<std::mutex> lock(s_current->m_lock);
            // The status line is known by its control id; of the other windows only those without
            // WS_CHILD count as captions. Texts of buttons and other child controls are dropped.
            if (::GetDlgCtrlID(message->hwnd) == IDC_PROGRESS_LINE1)
                s_current->statuses.insert(text);
            else if (!(::GetWindowLongW(message->hwnd, GWL_STYLE) & WS_CHILD))
                s_current->captions.insert(text);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // A hook callback gets no user pointer, so the current object has to be found through a
    // static.
    static inline Watcher* s_current = nullptr;
    HHOOK m_hook = nullptr;
    std::mutex m_lock;
    std::atomic<bool> m_stop{false};
    // Declared last on purpose: members are initialised in declaration order, and the thread uses
    // the sets, the lock and the stop flag from its first pass on.
    std::thread m_thread;
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English is fixed here whatever the PC's language is, as the expected captions and status
        // lines are English.
        CMultilangSupport::Instance().LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        root = MakeScratch(L"oeworker");
        map.Set(L"QVX_HOST_TEMP_PATH", root + L"\\hosttemp");
        map.Set(L"QVX_HOST_EXEC_PATH", root + L"\\hostexec");
        ::CreateDirectoryW((root + L"\\hosttemp").c_str(), nullptr);
        ::CreateDirectoryW((root + L"\\hostexec").c_str(), nullptr);
        SetAppEnvironment(&map);
        // The switch values: "Start As" is missing and comes back empty.
        RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Default User ID", L"{DEFAULT}");
        // "{LAST}" is also the section name the address book tests use for the book of the PC's
        // current identity, so the two must stay the same.
        RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Last User ID", L"{LAST}");
        RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Last Username", L"Last one");
        DeleteValue(L"Start As");
        home = MakeIdentity(1, L"Home", root + L"\\store1");
        // Together with Folders.dbx this makes 305000 bytes, the total that CreateBackup expects.
        // Changing either size means changing the numbers there and in the tests that check
        // Inbox.dbx.
        WriteBytes(root + L"\\store1\\Inbox.dbx", std::string(300000, 'm'));
        WriteBytes(root + L"\\store1\\Folders.dbx", std::string(5000, 'f'));
    }
    // The tests write to the real registry of the user, so everything named here must go even when
    // a test stopped at a failed ASSERT; gtest runs TearDown in that case too.
    void TearDown() override
    {
        for (const std::wstring& id : made)
            RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", id);
        for (const wchar_t* name : {L"Default User ID", L"Last User ID", L"Last Username", L"Start As"})
            DeleteValue(name);
        // The WAB trees are removed whole from both hives, so this is limited to tests that wrote
        // there and set the flag.
        if (wabSet) {
            HKEY key = nullptr;
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, kHostSimKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                ::RegDeleteValueW(key, L"WabLog");
                ::RegCloseKey(key);
            }
            RegDeleteSubTree(HKEY_LOCAL_MACHINE, L"Software\\Microsoft", L"WAB");
            RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Microsoft", L"WAB");
        }
        // The environment holds a pointer to the member map, which dies with the fixture, so it is
        // unset here.
        SetAppEnvironment(nullptr);
        RemoveScratch(root);
    }

    static void DeleteValue(const wchar_t* name)
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            ::RegDeleteValueW(key, name);
            ::RegCloseKey(key);
        }
    }

    // Writes the registry side of an identity and returns a matching record that is already
    // selected. The id goes into "made" first, so that TearDown deletes the key. An empty store
    // leaves "Store Root" unwritten, which makes the identity's store unreadable for a backup.
    _IDENTITYINFO MakeIdentity(int n, const std::wstring& name, const std::wstring& store)
    {
        const std::wstring id = Id(n);
        made.push_back(id);
        RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + id, L"Username", name);
        RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + id, L"User ID", id);
        if (!store.empty())
            RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + id + kOeTail, L"Store Root", store);
        _IDENTITYINFO identity;
        identity.key = L"Identities\\" + id;
        identity.id = id;
        identity.userName = name;
        identity.selected = 1;
        return identity;
    }

    void ExpectSwitchValuesBack()
    {
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Identities", L"Default User ID"), L"{DEFAULT}");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Identities", L"Last User ID"), L"{LAST}");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Identities", L"Last Username"), L"Last one");
        // RegReadString could not tell an empty value from a missing one here, so type and size
        // are asked directly. A size of one wchar_t is the terminator alone: the value exists and
        // is empty.
        DWORD type = 0, size = 0;
        ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Identities", L"Start As", RRF_RT_ANY, &type, nullptr, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(size, sizeof(wchar_t));
    }

    // Creates a backup of the identities; returns its folder.
    std::wstring CreateBackup(std::vector<_IDENTITYINFO*> identities, std::vector<std::wstring>& skipped,
                              Watcher* watcher = nullptr, std::time_t at = 0)
    {
        COutlookExpressProgressDlg dlg;
        // A nonzero time replaces the dialog's clock, so that a test can make two backups at
        // chosen times and expect two folders.
        if (at)
            dlg.GetSeams().now = [at] { return at; };
        dlg.reportSkipped = [&](const std::wstring& text) { skipped.push_back(text); };
        dlg.SetOperation(OE_OPERATION_CREATE_BACKUP);
        dlg.SetWorkPath(root + L"\\device\\");
        dlg.m_identities = &identities;
        EXPECT_EQ(dlg.RunModal(), 0);
        EXPECT_EQ(dlg.GetOperation(), OE_OPERATION_NONE);
        // Only Home may add to the total: 300000 + 5000 bytes. Callers must therefore pass Home as
        // the one selected identity with a readable store; unreadable, null and unselected entries
        // add nothing.
        EXPECT_EQ(dlg.GetTotalSize(), 305000u);
        // The division is done in integers before the cast: 305000 / 1024 gives 297, so the bar
        // counts whole kilobytes.
        EXPECT_EQ(dlg.BarMaximum(), static_cast<float>(305000 / 1024));
        (void)watcher;
        // The folder ends with a backslash; the tests append "Identities\..." or "WAB\..."
        // directly.
        return dlg.GetBackupFolder();
    }

    std::wstring root;
    EnvironmentMap map;
    std::vector<std::wstring> made;
    _IDENTITYINFO home;
    bool wabSet = false;
};

TEST_F(WorkerTest, CreateBacksUpTheSelectedIdentityAndReportsTheOneWhoseStoreCannotBeRead)
{
    LanguageHost host;
    // No store root: the size of its store cannot be read.
    _IDENTITYINFO broken = MakeIdentity(2, L"Broken", L"");
    // Shares Home's readable store, so its absence from the backup can only come from selected
    // being 0.
    _IDENTITYINFO unselected = MakeIdentity(3, L"Left", root + L"\\store1");
    unselected.selected = 0;
    std::vector<std::wstring> skipped;
    std::wstring folder;
    std::set<std::wstring> captions, statuses;
    {
        Watcher watcher;
        // The unreadable identity comes first and a null entry second, so Home is backed up only
        // if the worker carries on past both.
        folder = CreateBackup({&broken, nullptr, &home, &unselected}, skipped, &watcher);
        ::Sleep(50);
        std::tie(captions, statuses) = watcher.Seen();
    }
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(ReadBytes(folder + L"Identities\\Home\\Messages\\Inbox.dbx").size(), 300000u);
    EXPECT_FALSE(Exists(folder + L"Identities\\Broken"));
    EXPECT_FALSE(Exists(folder + L"Identities\\Left"));
    EXPECT_EQ(ReadDescriptorString(folder, L"Identity", L"Username"), L"Home");
    // One report for four entries: the null and the unselected one are passed over without a word.
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find(L"\"Broken\""), std::wstring::npos);
    EXPECT_TRUE(captions.count(L"Creating backup")) << captions.size();
    EXPECT_TRUE(statuses.count(L"Creating backup of \"Home\"")) << statuses.size();
    ExpectSwitchValuesBack();
}

// Without a test hook the skipped identity is a question to the user: it
// reaches the UI thread while the worker dialog runs modally, and the
// worker goes on once it is answered.
TEST_F(WorkerTest, TheWorkersQuestionIsAnsweredWhileItsDialogRuns)
{
    // If the worker's question and the modal loop waited for each other, RunModal would never
    // return; the watchdog puts a limit on that wait.
    Watchdog watchdog("the Outlook Express worker's question", 60000);
    LanguageHost host;
    std::vector<std::wstring> asked;
    DWORD askedOn = 0;
    bool overTheDialog = false;
    // Takes the place of the real box and answers OK at once. It captures locals by reference, so
    // it has to be removed before they go out of scope.
    MessageBoxService::Instance().SetRunner([&](const MessageBoxRequest& request) {
        asked.push_back(request.text);
        askedOn = ::GetCurrentThreadId();
        overTheDialog = !host.Stack().empty();
        return static_cast<int>(MB_RESULT_OK);
    });
    // Puts the default runner back on every way out, including a failed ASSERT. Being declared
    // after the captured locals, it is destroyed before them.
    struct DefaultRunner {
        ~DefaultRunner() { MessageBoxService::Instance().SetRunner(nullptr); }
    } defaultRunner;
    _IDENTITYINFO broken = MakeIdentity(2, L"Broken", L"");
    std::vector<_IDENTITYINFO*> identities{&broken, &home};
    COutlookExpressProgressDlg dlg;
    dlg.SetOperation(OE_OPERATION_CREATE_BACKUP);
    dlg.SetWorkPath(root + L"\\device\\");
    dlg.m_identities = &identities;
    EXPECT_EQ(dlg.RunModal(), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(L"\"Broken\""), std::wstring::npos);
    // RunModal is called on the test's thread, so equal ids prove that the worker handed the
    // question over instead of asking it itself.
    EXPECT_EQ(askedOn, ::GetCurrentThreadId());
    EXPECT_TRUE(overTheDialog);
    EXPECT_EQ(ReadBytes(dlg.GetBackupFolder() + L"Identities\\Home\\Messages\\Inbox.dbx").size(), 300000u);
}

// "contact" lines of the stand-in's address book file, all sections.
int ContactsInBook(const std::wstring& file)
{
    const std::string text = ReadBytes(file);
    int count = 0;
    // Counts "contact " only at the start of the text or after a line break, so the same letters
    // inside a line do not count. The check for 0 comes first because there is no character before
    // it.
    for (std::size_t at = text.find("contact "); at != std::string::npos; at = text.find("contact ", at + 1))
        if (at == 0 || text[at - 1] == '\n')
            ++count;
    return count;
}

TEST_F(WorkerTest, RestoreWritesOnlyRecordsWithATargetAndRemovesItsTemporaryFolder)
{
    LanguageHost host;
    // The PC's current identity's address book holds one contact ("Alice");
    // the backup's address book is exported with that identity current.
    const std::wstring book = root + L"\\book.wab";
    WriteBytes(book, "section {LAST}\ncontact 1\n3001001F 41006C00690063006500\n");
    RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\WAB\\DLLPath", L"", BinFolder() + L"\\wab32.dll");
    RegWriteExpandString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L"", book);
    wabSet = true;
    std::vector<std::wstring> skipped;
    const std::wstring backup = CreateBackup({&home}, skipped);
    ASSERT_TRUE(skipped.empty());
    _IDENTITYINFO target = MakeIdentity(4, L"Target", root + L"\\store4");
    // The stand-in logs every open of the address book from here on.
    RegWriteString(HKEY_CURRENT_USER, kHostSimKey, L"WabLog", root + L"\\wab.log");
    // Cleared so that the check at the end means something: a restore with an empty target key
    // would write to this very path, the bare tail under HKCU.
    RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Microsoft", L"Outlook Express");

    _IDENTITYINFO record;
    record.folder = backup + L"Identities\\Home\\";
    record.userName = L"Home";
    record.id = home.id;
    record.messages = 1;
    record.settings = 1;
    record.targetId = target.id;
    record.targetKey = L"Identities\\" + target.id;
    record.targetUserName = L"Target";
    // Differs from the first record in its three empty target fields alone, so any trace of a
    // second restore shows that the missing target was not respected.
    _IDENTITYINFO untargeted = record;
    untargeted.targetId.clear();
    untargeted.targetKey.clear();
    untargeted.targetUserName.clear();
    std::vector<_IDENTITYINFO*> list{&record, &untargeted};
    std::wstring source = backup;
    std::set<std::wstring> captions;
    {
        Watcher watcher;
        COutlookExpressProgressDlg dlg;
        dlg.SetOperation(OE_OPERATION_RESTORE_BACKUP);
        dlg.m_sourceFolder = &source;
        dlg.m_identities = &list;
        EXPECT_EQ(dlg.RunModal(), 0);
        EXPECT_EQ(dlg.GetOperation(), OE_OPERATION_NONE);
        const std::wstring work = dlg.GetWorkPath();
        // Only the length and the "QVXTEMP" prefix are compared, as the twelve characters after it
        // may differ. "\hosttemp" has nine characters, hence the offset of 9 in the next check.
        ASSERT_EQ(work.size(), root.size() + std::wstring(L"\\hosttemp\\QVXTEMP000000000000\\").size()) << work;
        EXPECT_EQ(work.find(L"\\QVXTEMP"), root.size() + 9);
        // The dialog still returns the path after the run, while the folder itself must be gone.
        EXPECT_FALSE(Exists(work));
        ::Sleep(50);
        captions = watcher.Seen().first;
    }
    EXPECT_TRUE(captions.count(L"Restoring backup"));
    // The contact went into the target identity's book, and into no book
    // of an empty identity id.
    EXPECT_EQ(ContactsInBook(book), 2) << ReadBytes(book);
    EXPECT_NE(ReadBytes(book).find("section " + std::string(target.id.begin(), target.id.end())), std::string::npos);
    const std::string log = ReadBytes(root + L"\\wab.log");
    int opens = 0;
    for (std::size_t at = log.find("WABOpen "); at != std::string::npos; at = log.find("WABOpen ", at + 1))
        ++opens;
    // The log was switched on after the backup, so this open belongs to the restore of the first
    // record; the second must not open the book at all.
    EXPECT_EQ(opens, 1) << log;
    EXPECT_EQ(ReadBytes(root + L"\\store4\\Inbox.dbx").size(), 300000u);
    // The record without a target wrote nothing under "Identities\" nor at the root.
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Outlook Express", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, std::wstring(L"Identities\\") + kOeTail, L"Store Root").empty());
    ExpectSwitchValuesBack();
}

// Contact records of an address book export file; -1 when it is not one.
int ContactsInExport(const std::string& data)
{
    // Layout read here: "OME" and a zero byte, then per contact a byte 1, an entry count and the
    // entries, then a closing zero byte. An entry is four skipped bytes, a four-byte length and
    // the data. The smallest file has five bytes and holds 0 contacts. The explicit length of 4
    // keeps the zero byte in the compared string.
    if (data.size() < 5 || data.compare(0, 4, std::string("OME\0", 4)) != 0)
        return -1;
    std::size_t at = 4;
    int count = 0;
    // Little-endian. The cast to unsigned char stops bytes from 0x80 up from being sign-extended
    // into the higher ones.
    auto u32 = [&](std::size_t from) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[from])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[from + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[from + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[from + 3])) << 24;
    };
    while (at < data.size() && data[at] == 1) {
        if (at + 2 > data.size())
            return -1;
        const int entries = static_cast<unsigned char>(data[at + 1]);
        at += 2;
        for (int i = 0; i < entries; ++i) {
            if (at + 8 > data.size())
                return -1;
            // With one entry of two data bytes, "at" goes from 4 to 6 and then to 6 + 8 + 2 = 16;
            // a zero byte there in a file of 17 bytes gives one contact. A length that leads past
            // the end is caught by the next check or by the final one.
            at += 8 + u32(at + 4);
        }
        ++count;
    }
    // The closing zero must be the very last byte, so cut-off files and files with extra bytes
    // give -1. The size is compared first, which keeps data[at] inside the string.
    return at + 1 == data.size() && data[at] == 0 ? count : -1;
}

TEST_F(WorkerTest, FailedSecondAddressBookExportLeavesTheFirst)
{
    LanguageHost host;
    // The identity's own book holds one contact, the PC's current identity's
    // three; the stand-in fails the third row query of an open, so the
    // export after the loop (of the PC's book) fails.
    const std::wstring book = root + L"\\book.wab";
    const std::string homeId(home.id.begin(), home.id.end());
    WriteBytes(book, "section " + homeId + "\ncontact 1\n3001001F 48006F006D006500\n"
                     "section {LAST}\ncontact 1\n3001001F 4100\ncontact 2\n3001001F 4200\n"
                     "contact 3\n3001001F 4300\n");
    RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\WAB\\DLLPath", L"", BinFolder() + L"\\wab32.dll");
    RegWriteExpandString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L"", book);
    wabSet = true;
    // Two row queries per open succeed. That is enough for Home's single contact but not for the
    // three of the PC's book, so the first export succeeds and the second one breaks off midway.
    RegWriteDword(HKEY_CURRENT_USER, kHostSimKey, L"WabQueryRowsFailAfter", 2);
    std::vector<std::wstring> skipped;
    const std::wstring backup = CreateBackup({&home}, skipped, nullptr, 1211025802);
    HKEY key = nullptr;
    // Removed before the first ASSERT, since TearDown does not delete this value and a leftover
    // would make the exports of later tests fail.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kHostSimKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, L"WabQueryRowsFailAfter");
        ::RegCloseKey(key);
    }
    ASSERT_FALSE(backup.empty());
    // 1 is Home's export. Any part of the PC's book in the file would show as another count, or as
    // -1 if the file were broken off.
    EXPECT_EQ(ContactsInExport(ReadBytes(backup + L"WAB\\wab_backup.bak")), 1);
    EXPECT_EQ(ReadDescriptorString(backup, L"BACKUP DATA", L"WAB"), L"1");
    EXPECT_EQ(CountFiles(backup + L"WAB"), 1u);   // no working file left beside it
    EXPECT_FALSE(ReadDescriptorString(backup, L"BACKUP INFO", L"Date").empty());

    // Every export failing: no file, and "WAB" says so.
    RegWriteDword(HKEY_CURRENT_USER, kHostSimKey, L"WabQueryRowsFailAfter", 0);
    // With a limit of 0 the first row query already fails, so neither export can leave a file. The
    // time is a minute later to get a folder of its own.
    const std::wstring second = CreateBackup({&home}, skipped, nullptr, 1211025802 + 60);
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kHostSimKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, L"WabQueryRowsFailAfter");
        ::RegCloseKey(key);
    }
    // In a shared folder the first run's export would still lie there and spoil the checks below.
    ASSERT_NE(second, backup);
    EXPECT_FALSE(Exists(second + L"WAB\\wab_backup.bak"));
    EXPECT_NE(ReadDescriptorString(second, L"BACKUP DATA", L"WAB"), L"1");
    // A failed address book export is not reported as a skipped identity, in either run.
    EXPECT_TRUE(skipped.empty());
}

TEST_F(WorkerTest, SettingsOperationEndsThePortableUse)
{
    Watchdog watchdog("ending the portable use, with work on the UI thread", 120000);
    LanguageHost host;
    // The temporary identity is made by hand, as the test covers only the end of a use and never
    // calls StartPortable.
    const std::wstring temporary = Id(9);
    made.push_back(temporary);
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + temporary, L"Username", L"(USB Drive) Home");
    RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Last User ID", temporary);
    // The use ran on a backup of an encrypting device: ending it encrypts
    // the backup again, with its progress window made on the UI thread.
    const std::wstring backup = root + L"\\device\\OE 2026-01-01 10-00-00";
    WriteBytes(backup + L"\\IDENTITIES\\Home\\Messages\\Inbox.dbx", std::string(5000, 'm'));
    WriteBytes(backup + L"\\backup.dsc2", "[BACKUP INFO]\r\nDate=2026-01-01 10-00-00\r\n");
    AppConfiguration settings;
    settings.SetDependentFile((root + L"\\Zentavo.ini").c_str());
    settings.SetIndependentFile((root + L"\\Zentavo.ini").c_str());
    settings.WriteSetting(12, L"1");
    wcscpy_s(g_dataEncryptionPassword, L"worker secret");
    std::vector<DWORD> cryptThreads;
    PortableOeState& state = CSafeOutlookExpress::State();
    // Called with the engine that ends the use. The nested hook notes the thread on which the
    // crypt engine is made, which is where its progress window belongs.
    state.seams.prepareEngine = [&cryptThreads](COutlookExpressBackupClass& engine) {
        engine.GetSeams().makeCryptEngine = [&cryptThreads] {
            cryptThreads.push_back(::GetCurrentThreadId());
            return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
        };
    };
    // Clears the class-wide state and the global password for the tests that follow. It is
    // declared before "safe" and so destroyed after it: the destructor of "safe" can still end an
    // active use with hooks and password in place.
    struct Forget {
        ~Forget()
        {
            g_dataEncryptionPassword[0] = 0;
            CSafeOutlookExpress::State().seams.prepareEngine = nullptr;
            CSafeOutlookExpress::State().settings = nullptr;
        }
    } forget;
    CSafeOutlookExpress safe(&settings);
    // From here the state is filled in as for a running use: the identity to delete, the backup
    // folder and the PC's values to put back. Without active being set there would be no use to
    // end.
    state.active = 1;
    state.newId = temporary;
    state.runningIdentity = std::make_unique<_IDENTITYINFO>();
    // Names the identity's folder inside the backup, although the encryption is checked on the
    // whole backup above it.
    state.runningIdentity->folder = backup + L"\\IDENTITIES\\Home\\";
    state.lastUserId = L"{LAST}";
    state.defaultUserId = L"{DEFAULT}";
    state.lastUserName = L"Last one";
    // Empty, as "Start As" was missing on the PC; it comes back as an existing empty value, which
    // ExpectSwitchValuesBack checks.
    state.startAs = L"";
    state.wabPath = root + L"\\user.wab";
    std::set<std::wstring> captions, statuses;
    {
        Watcher watcher;
        COutlookExpressProgressDlg dlg;
        dlg.SetOperation(OE_OPERATION_RESTORE_IDENTITY_SETTINGS);
        EXPECT_EQ(dlg.RunModal(), 0);
        EXPECT_EQ(dlg.GetOperation(), OE_OPERATION_NONE);
        ::Sleep(50);
        std::tie(captions, statuses) = watcher.Seen();
        // Run again without an operation: nothing but the bar.
        EXPECT_EQ(dlg.RunModal(), 0);
        // The first run reset the operation, so the second has no work and must still end with a
        // full bar.
        EXPECT_EQ(dlg.BarPosition(), 100.0f);
    }
    EXPECT_EQ(IsPortableOutlookExpressActive(), 0);
    EXPECT_TRUE(captions.count(L"Changing Outlook Express settings"));
    EXPECT_TRUE(statuses.count(L"Restoring Outlook Express Settings") ||
                statuses.count(L"Restoring Outlook Express Settings successful!"));
    HKEY key = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, (L"Identities\\" + temporary).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ExpectSwitchValuesBack();
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L""),
              root + L"\\user.wab");
    // Compares the whole list: exactly one crypt engine was made, and on the test's thread, not on
    // the worker's.
    EXPECT_EQ(cryptThreads, std::vector<DWORD>{::GetCurrentThreadId()});
    std::vector<std::wstring> encrypted, plain;
    SplitByHeader(backup, L"", encrypted, plain);
    // The mail store is encrypted, while the descriptor beside it stays plain.
    EXPECT_EQ(encrypted, std::vector<std::wstring>{L"IDENTITIES\\Home\\Messages\\Inbox.dbx"});
    EXPECT_EQ(plain, std::vector<std::wstring>{L"backup.dsc2"});
    // The record of the running identity is released when the use ends, so nothing is left for a
    // second end to work on.
    EXPECT_FALSE(state.runningIdentity);
}

} // namespace
