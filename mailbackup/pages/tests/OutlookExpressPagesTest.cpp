// The Virudavo Rododir Express page under a display, on two identities of
// the prefix (and the device identity, which no page offers): the create
// sub-page's single check and its reservation on a counting gauge, a real
// backup through the worker dialog, the backup lists with their filters,
// empty texts and removal, and the restore into a new or an existing
// identity, checked with Wine's own reg.exe. A thread answers the boxes.
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/LanguageTable.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/OutlookExpressSubCreate.h"
#include "mailbackup/pages/OutlookExpressSubLists.h"
#include "mailbackup/pages/OutlookExpressSubRestore.h"
#include "mailbackup/pages/tests/MailPageScene.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "mailbackup/tests/MailTestSupport.h"
#include "security/encryption/IDiskSizeManager.h"
#include "storage/engine/CryptEngine.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <vector>

using namespace mailtest;
using namespace mailpagetest;

namespace {

constexpr const wchar_t* kOeTail = L"\\Software\\Microsoft\\Outlook Express\\5.0";

// Process 420 (hexadecimal 1A4) and n = 1 give {000001A4-0E0E-4444-5555-000000000001}. The process
// id keeps parallel runs apart, and the fixed middle lets a later run recognise what this one left
// behind.
std::wstring Id(int n)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"{%08X-0E0E-4444-5555-%012d}", static_cast<unsigned>(::GetCurrentProcessId()), n);
    return text;
}

void WriteIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const std::wstring& value)
{
    ::WritePrivateProfileStringW(section, key, value.c_str(), file.c_str());
}

// Builds a page on a scratch folder and three identities, and clears up by comparison: names under
// Identities that were not there before the test are deleted at the end, whether the fixture, a
// restore or a portable run made them.
class OePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language comes before the page, since the tests compare the English texts that its
        // controls and lists show.
        SelectEnglish();
        root = MakeScratch(L"oepages");
        area = root + L"\\device\\Outlook Express";
        // The order counts, because CreateDirectoryW makes one level at a time: the device folder
        // must exist before the area inside it.
        for (const std::wstring& folder : {root + L"\\hosttemp", root + L"\\hostexec", root + L"\\device", area})
            ::CreateDirectoryW(folder.c_str(), nullptr);
        map.Set(L"QVX_HOST_TEMP_PATH", root + L"\\hosttemp");
        map.Set(L"QVX_HOST_EXEC_PATH", root + L"\\hostexec");
        map.Set(L"g_szOutlookExpressBackupsPath", area);
        // Set before the page is created, which needs these paths. The map is a member, so it
        // lives as long as the pointer is in use.
        SetAppEnvironment(&map);
        // Must run before the names are noted below; leftovers would otherwise count as the
        // prefix's own and survive this test too.
        RemoveLeftoverIdentities();
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Identities", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            for (DWORD i = 0;; ++i) {
                const std::wstring name = RegEnumSubKeyName(key, i);
                if (name.empty())
                    break;
                before.insert(name);
            }
            ::RegCloseKey(key);
        }
        // TearDown pairs these values with its own list of names by index, so both lists must keep
        // the same names in the same order.
        for (const wchar_t* name : {L"Default User ID", L"Last User ID", L"Last Username", L"Start As"})
            saved.push_back(RegReadString(HKEY_CURRENT_USER, L"Identities", name));
        // The three sizes differ, so a reservation or a copied file shows which identity it came
        // from.
        MakeIdentity(1, L"Home", root + L"\\store1", 300000);
        MakeIdentity(2, L"Work", root + L"\\store2", 100000);
        MakeIdentity(3, L"Device", root + L"\\store3", 5000);
        // This value marks the identity as the device's own, which the pages must leave out of
        // their lists.
        RegWriteDword(HKEY_CURRENT_USER, L"Identities\\" + Id(3), L"QVX Mobile Identity", 1);

        window = MakeHostWindow(L"Outlook Express pages");
        // The page is held by a plain pointer and deleted in TearDown. The callback counts the
        // changes to busy and ignores the changes back.
        page = new COutlookExpressMain(window, nullptr, &gauge, [this](bool busy) { busyCalls += busy ? 1 : 0; });
        ASSERT_TRUE(page->Create(IDD_OE_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(200);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so the page and the window may
        // still be null.
        if (page)
            fw::Window::DestroyAndDelete(page);
        if (window)
            ::DestroyWindow(window);
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            // Names are collected first and deleted after the loop, because deleting inside it
            // would shift the indexes: with key 2 gone, key 3 becomes key 2, and the next step to
            // 3 would miss it.
            std::vector<std::wstring> made;
            for (DWORD i = 0;; ++i) {
                const std::wstring name = RegEnumSubKeyName(key, i);
                if (name.empty())
                    break;
                if (!before.count(name))
                    made.push_back(name);
            }
            ::RegCloseKey(key);
            for (const std::wstring& name : made)
                RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", name);
        }
        const wchar_t* names[] = {L"Default User ID", L"Last User ID", L"Last Username", L"Start As"};
        for (std::size_t i = 0; i < saved.size(); ++i)
            RegWriteString(HKEY_CURRENT_USER, L"Identities", names[i], saved[i]);
        // Withdrawn before the fixture, and with it the map, is destroyed.
        SetAppEnvironment(nullptr);
        RemoveScratch(root);
    }

    // Identities of an earlier run of these tests, or of the worker's tests,
    // that ended before its clean-up (their fixture ids, and the identities
    // restores made).
    static void RemoveLeftoverIdentities()
    {
        std::vector<std::wstring> leftovers;
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        for (DWORD i = 0;; ++i) {
            const std::wstring name = RegEnumSubKeyName(key, i);
            if (name.empty())
                break;
            const std::wstring user = RegReadString(HKEY_CURRENT_USER, L"Identities\\" + name, L"Username");
            // The first two marks are parts of fixture ids. A restored identity is known by its
            // user name instead; rfind with position 0 tests whether the name starts with the
            // prefix.
            if (name.find(L"-0E0E-4444-5555-") != std::wstring::npos || name.find(L"-5EED-2222-3333-") != std::wstring::npos
                || user.rfind(L"(Zentavo Restored) ", 0) == 0)
                leftovers.push_back(name);
        }
        ::RegCloseKey(key);
        for (const std::wstring& name : leftovers)
            RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", name);
    }

    // The key name and the User ID value are the same, as a test later expects of a restored
    // identity. The store holds one file, so its size is exactly the given number of bytes.
    void MakeIdentity(int n, const std::wstring& name, const std::wstring& store, std::size_t bytes)
    {
        const std::wstring key = L"Identities\\" + Id(n);
        RegWriteString(HKEY_CURRENT_USER, key, L"Username", name);
        RegWriteString(HKEY_CURRENT_USER, key, L"User ID", Id(n));
        RegWriteString(HKEY_CURRENT_USER, key + kOeTail, L"Store Root", store);
        WriteBytes(store + L"\\Inbox.dbx", std::string(bytes, 'm'));
    }

    // A backup folder written by hand: its descriptor with the date given
    // and one identity folder.
    std::wstring FixtureBackup(const std::wstring& stamp, const std::wstring& date, const std::wstring& user = L"Home")
    {
        const std::wstring folder = area + L"\\OE " + stamp;
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring dsc = folder + L"\\backup.dsc2";
        WriteIni(dsc, L"BACKUP INFO", L"Date", date);
        WriteIni(dsc, L"BACKUP INFO", L"Computer Name", L"PC");
        WriteIni(dsc, L"Identity", L"Username", user);
        WriteIni(dsc, L"Identity", L"ID", Id(1));
        WriteIni(dsc, L"BACKUP DATA", L"Identities", L"1");
        ::CreateDirectoryW((folder + L"\\IDENTITIES").c_str(), nullptr);
        ::CreateDirectoryW((folder + L"\\IDENTITIES\\Home").c_str(), nullptr);
        // The identity folder and its own descriptor say Home whatever user is passed. Another
        // user therefore makes a backup whose main descriptor leads to no identity folder.
        const std::wstring identity = folder + L"\\IDENTITIES\\Home\\backup.dsc2";
        WriteIni(identity, L"Identity", L"Username", L"Home");
        WriteIni(identity, L"Identity", L"ID", Id(1));
        WriteIni(identity, L"Identity", L"Messages", L"1");
        return folder;
    }

    // Walks two levels: the top rows are groups and their children are the identities, in the
    // order shown.
    std::vector<std::wstring> ListedNames()
    {
        std::vector<std::wstring> names;
        CTreeListCtrl& tree = page->CreatePage()->Tree();
        for (CTreeListItem* top = tree.GetRootItem(); top; top = tree.GetNextSiblingItem(top))
            for (CTreeListItem* row = tree.GetChildItem(top); row; row = tree.GetNextSiblingItem(row))
                names.push_back(tree.GetItemText(row, 0));
        return names;
    }

    // Looks the row up anew at each call, because the page may have rebuilt its rows since the
    // last one. Null when no identity has the name.
    CTreeListItem* RowNamed(const std::wstring& name)
    {
        COutlookExpressSubCreate* create = page->CreatePage();
        for (const _IDENTITYINFO* identity : create->Identities())
            if (identity->userName == name)
                return create->RowOf(identity);
        return nullptr;
    }

    // A real backup of Home through the create sub-page and the worker.
    void BackUpHome()
    {
        page->SelectTab(COutlookExpressMain::kCreateTab);
        PumpFor(100);
        CTreeListItem* home = RowNamed(L"Home");
        ASSERT_NE(home, nullptr);
        // The check must come first, as the page allows a backup only with an identity checked and
        // its space reserved.
        page->CreatePage()->Tree().SetCheck(home, TRUE);
        // Called directly instead of through a click. The worker's dialog runs inside this call,
        // so the backup is finished when it returns.
        page->CreatePage()->OnCreateBackup();
        PumpFor(100);
    }

    bool Checked(UINT id) { return ::SendMessageW(page->GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(HWND parent, UINT id) { return ::IsWindowEnabled(::GetDlgItem(parent, id)) != FALSE; }

    // Declared first, so it is destroyed after the other members.
    LanguageHost host;
    std::wstring root, area;
    EnvironmentMap map;
    std::set<std::wstring> before;
    std::vector<std::wstring> saved;
    CountingGauge gauge;
    int busyCalls = 0;
    HWND window = nullptr;
    COutlookExpressMain* page = nullptr;
};

} // namespace

// Follows one reservation through check, change, uncheck and refusal, then makes a real backup and
// looks at what reached the device.
TEST_F(OePagesTest, CreateChecksOneIdentityMovesItsReservationAndBacksItUp)
{
    // The device identity is never listed; nothing is checked at first.
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"Home", L"Work"}));
    COutlookExpressSubCreate* create = page->CreatePage();
    EXPECT_FALSE(Enabled(create->Hwnd(), IDC_OE_CREATE_BUTTON));
    EXPECT_TRUE(Checked(IDC_OE_CREATE_TAB));

    // The Size column counts the address book file too; the reservation
    // does not.
    const std::wstring book = root + L"\\user.wab";
    // These 50000 bytes explain the sizes expected below: 300000 + 50000 for Home and 100000 +
    // 50000 for Work.
    WriteBytes(book, std::string(50000, 'b'));
    RegWriteExpandString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L"", book);
    // Leaving the create tab and coming back makes the page list the identities again, now with
    // the address book.
    page->SelectTab(COutlookExpressMain::kViewTab);
    page->SelectTab(COutlookExpressMain::kCreateTab);
    CTreeListCtrl& tree = create->Tree();
    EXPECT_STREQ(tree.GetItemText(RowNamed(L"Home"), 1), FormatSize(350000).c_str());
    EXPECT_STREQ(tree.GetItemText(RowNamed(L"Work"), 1), FormatSize(150000).c_str());
    RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4", L"Wab File Name");
    tree.SetCheck(RowNamed(L"Home"), TRUE);
    EXPECT_EQ(gauge.reserved[1], 300000);
    EXPECT_TRUE(Enabled(create->Hwnd(), IDC_OE_CREATE_BUTTON));
    tree.SetCheck(RowNamed(L"Work"), TRUE);
    EXPECT_EQ(tree.GetCheck(RowNamed(L"Home")), 0) << "one identity at a time";
    // The gauge adds up what it is asked for, so 100000 proves that Home's 300000 were given back;
    // without that the total would be 400000.
    EXPECT_EQ(gauge.reserved[1], 100000) << "the reservation moved to the checked identity";
    tree.SetCheck(RowNamed(L"Work"), FALSE);
    EXPECT_EQ(gauge.reserved[1], 0);
    EXPECT_FALSE(Enabled(create->Hwnd(), IDC_OE_CREATE_BUTTON));

    // A gauge that refuses: text 163, the identity unchecked, Create stays off.
    gauge.refuse = true;
    {
        // Must exist before the check is set, because the box opens inside that call and holds
        // this thread until a key is pressed. The host window is passed so that it is not taken
        // for a box.
        Boxes boxes(VK_RETURN, window);
        tree.SetCheck(RowNamed(L"Home"), TRUE);
        PumpFor(100);
        EXPECT_TRUE(Contains(boxes.Seen(), L"There is not enough space available."));
    }
    // The refused check must be taken back, or the row would show a choice for which no space is
    // held.
    EXPECT_EQ(tree.GetCheck(RowNamed(L"Home")), 0);
    EXPECT_EQ(gauge.reserved[1], 0);
    EXPECT_FALSE(Enabled(create->Hwnd(), IDC_OE_CREATE_BUTTON));
    gauge.refuse = false;

    BackUpHome();
    // The page moves to the view tab by itself after a successful backup.
    EXPECT_TRUE(Checked(IDC_OE_VIEW_TAB));
    EXPECT_FALSE(Checked(IDC_OE_CREATE_TAB));
    // Once the backup is on the device, its reserved space must be released, or the gauge would
    // count it twice.
    EXPECT_EQ(gauge.reserved[1], 0);
    COutlookExpressSubView* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring folder = view->EntryAt(0)->folder;
    // The full 300000 bytes show that the whole store was copied and that it was Home's, not
    // Work's.
    EXPECT_EQ(ReadBytes(folder + L"\\Identities\\Home\\Messages\\Inbox.dbx").size(), 300000u);
    EXPECT_NE(view->InfoText().find(L"Home"), std::wstring::npos) << view->InfoText();
    EXPECT_GE(busyCalls, 1);
}

TEST_F(OePagesTest, ListsShowParsableBackupsNewestFirstAndRemoveWithTheirQuestions)
{
    // Empty area: texts 151 and 173, buttons off.
    page->SelectTab(COutlookExpressMain::kManageTab);
    COutlookExpressSubManage* manage = page->ManagePage();
    EXPECT_EQ(manage->RowCount(), 0);
    EXPECT_EQ(manage->InfoText(), L"Please create a backup of an Outlook Express Identity first.");
    EXPECT_FALSE(Enabled(manage->Hwnd(), IDC_OE_REMOVE));
    EXPECT_FALSE(Enabled(manage->Hwnd(), IDC_OE_RESTORE));
    page->SelectTab(COutlookExpressMain::kViewTab);
    EXPECT_EQ(page->ViewPage()->InfoText(), L"Please create a backup of an Outlook Express Identity first.");
    EXPECT_FALSE(Enabled(page->ViewPage()->Hwnd(), IDC_OE_RUN));

    // Made from oldest to newest while the lists must show the newest first, so the order of
    // creation cannot pass for sorting.
    const std::wstring oldest = FixtureBackup(L"2026-01-01 10-00-00", L"2026-01-01 10-00-00");
    const std::wstring middle = FixtureBackup(L"2026-03-01 10-00-00", L"2026-03-01 10-00-00");
    const std::wstring newest = FixtureBackup(L"2026-05-01 10-00-00", L"2026-05-01 10-00-00");
    FixtureBackup(L"2026-13-01 10-00-00", L"2026-13-01 10-00-00");    // month 13
    ::CreateDirectoryW((area + L"\\OE 2026-02-01 10-00-00").c_str(), nullptr);   // no backup.dsc2

    for (int tab : {COutlookExpressMain::kManageTab, COutlookExpressMain::kViewTab}) {
        page->SelectTab(tab);
        // Both pages share this base class; the cast gives the two sides of the conditional a
        // common pointer type.
        BackupListPage* list = tab == COutlookExpressMain::kViewTab ? static_cast<BackupListPage*>(page->ViewPage())
                                                                     : page->ManagePage();
        // Five folders exist, but the one with month 13 and the one without a descriptor are left
        // out, which leaves three.
        ASSERT_EQ(list->RowCount(), 3) << tab;
        EXPECT_EQ(list->EntryAt(0)->folder, newest);
        EXPECT_EQ(list->EntryAt(2)->folder, oldest);
        // The date 2026-05-01 10-00-00 appears as 01-May-2026 10:00, without its seconds.
        EXPECT_EQ(list->List().GetItemText(0, 0), L"Backup  from 01-May-2026 10:00");
        EXPECT_EQ(list->SelectedRow(), 0);
    }

    // Removing the first row asks text 149 and selects the new first row.
    {
        Boxes boxes(VK_RETURN, window);
        manage->OnRemove();
        EXPECT_TRUE(Contains(boxes.Seen(), L"the selected backup from the Device?"));
    }
    EXPECT_FALSE(Exists(newest));
    ASSERT_EQ(manage->RowCount(), 2);
    EXPECT_EQ(manage->SelectedRow(), 0);
    EXPECT_EQ(manage->EntryAt(0)->folder, middle);

    // No on the question keeps the backup.
    {
        // Escape stands for No here.
        Boxes boxes(VK_ESCAPE, window);
        manage->OnRemove();
    }
    EXPECT_TRUE(Exists(middle));

    // The backup in use: text 148, the use ends before the folder goes.
    PortableOeState& state = CSafeOutlookExpress::State();
    // Has the fixture's id pattern, so a later run can still clear it away if this test dies
    // half-way.
    const std::wstring portableId = Id(9);
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + portableId, L"Username", L"USB Drive");
    // Fakes a run by filling in the shared state, without starting a mail program. The folder of
    // the running identity lies inside the middle backup, and that is what marks this backup as in
    // use.
    state.active = 1;
    state.newId = portableId;
    state.runningIdentity = std::make_unique<_IDENTITYINFO>();
    state.runningIdentity->folder = middle + L"\\IDENTITIES\\Home";
    {
        Boxes boxes(VK_RETURN, window);
        manage->OnRemove();
        EXPECT_TRUE(Contains(boxes.Seen(), L"Identity is currently used."));
    }
    EXPECT_EQ(state.active, 0);
    // An empty user name shows that ending the use also removed the identity made for it from the
    // registry.
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, L"Identities\\" + portableId, L"Username").empty());
    EXPECT_FALSE(Exists(middle));
    // This state is shared by the whole test program, so it is emptied here for the tests that
    // follow.
    state.runningIdentity.reset();
    state.newId.clear();

    // A descriptor whose user name leads to no identity folder of the backup
    // is refused with text 172; nothing starts.
    FixtureBackup(L"2026-06-01 10-00-00", L"2026-06-01 10-00-00", L"..\\..\\Elsewhere");
    // Leaving the view tab and returning makes the list read the area again. Two rows are
    // expected: the oldest backup and the one just made, as the other two were removed.
    page->SelectTab(COutlookExpressMain::kCreateTab);
    page->SelectTab(COutlookExpressMain::kViewTab);
    ASSERT_EQ(page->ViewPage()->RowCount(), 2);
    {
        Boxes boxes(VK_RETURN, window);
        page->ViewPage()->OnRun();
        EXPECT_TRUE(Contains(boxes.Seen(), L"Invalid ini file: "));
    }
    // The state is still inactive, so the refusal came before anything was started.
    EXPECT_EQ(state.active, 0);
}

// Tries three restores of the same backup in turn: one that fails in decryption, one into a new
// identity and one over an existing identity.
TEST_F(OePagesTest, RestoreMakesANewIdentityOrReplacesAnExistingOneAndStopsWhenDecryptionFails)
{
    BackUpHome();
    page->SelectTab(COutlookExpressMain::kManageTab);
    ASSERT_EQ(page->ManagePage()->RowCount(), 1);
    page->ManagePage()->OnRestore();
    COutlookExpressSubRestore* restore = page->RestorePage();
    EXPECT_FALSE(Checked(IDC_OE_CREATE_TAB) || Checked(IDC_OE_VIEW_TAB) || Checked(IDC_OE_MANAGE_TAB));
    ASSERT_EQ(restore->Identities().size(), 1u);
    // "New user..." first, then the PC's identities but the device's.
    PlumeListBox& places = restore->Places();
    // At least three rows: the new user entry, Home and Work. The prefix may add identities of its
    // own, so the count is not exact.
    ASSERT_GE(places.GetItemCount(), 3);
    EXPECT_EQ(places.GetItemText(0, 0), L"New user...");
    for (int row = 0; row < places.GetItemCount(); ++row)
        EXPECT_NE(places.GetItemText(row, 0), L"Device");

    // Encryption on and a password that the device refuses: decryption
    // fails, nothing of the PC changes.
    const std::wstring before = root + L"\\before.reg", after = root + L"\\after.reg";
    // Exports the whole Identities key before and after the failed restore, so the byte comparison
    // also catches a change to a value no assertion names.
    ASSERT_EQ(RunReg(L"export HKCU\\Identities " + before + L" /y"), 0u);
    std::vector<std::wstring> errors;
    restore->GetSeams().dataEncryptionOn = [] { return true; };
    restore->GetSeams().makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::unique_ptr<IProgressDlg>(); },
                                             [](const wchar_t*) { return false; }, false);
    };
    // Collects error texts in the test instead of showing them; they are expected to be present
    // after the failed decryption.
    restore->GetSeams().reportError = [&](const std::wstring& text) { errors.push_back(text); };
    restore->OnRestoreSelected();
    ASSERT_EQ(RunReg(L"export HKCU\\Identities " + after + L" /y"), 0u);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(ReadBytes(before), ReadBytes(after)) << "the failed decryption changed the identities";

    // Without a click into the place list: a new identity.
    restore->GetSeams().dataEncryptionOn = [] { return false; };
    restore->OnRestoreSelected();
    // A successful restore leads back to the manage tab.
    EXPECT_TRUE(Checked(IDC_OE_MANAGE_TAB));
    const std::wstring exported = root + L"\\restored.reg";
    ASSERT_EQ(RunReg(L"export HKCU\\Identities " + exported + L" /y"), 0u);
    // reg.exe exports as UTF-16, so the file is read as wide text.
    const std::wstring listed = ReadWideText(exported);
    EXPECT_NE(listed.find(L"(Zentavo Restored) Home"), std::wstring::npos) << listed.size();

    // An existing identity after Yes on text 174: Work gets Home's messages.
    page->ManagePage()->OnRestore();
    // Found by name, because the row of Work depends on which other identities the prefix and the
    // restore above have added.
    int work = -1;
    for (int row = 0; row < places.GetItemCount(); ++row)
        if (places.GetItemText(row, 0) == L"Work")
            work = row;
    ASSERT_GE(work, 0);
    // Sets the list's selection mark, as a click on the row would, so that the page takes this row
    // as the chosen place.
    places.SendMessage(LVM_SETSELECTIONMARK, 0, work);
    {
        Boxes boxes(VK_RETURN, window);
        restore->OnRestoreSelected();
        EXPECT_TRUE(Contains(boxes.Seen(), L"replace the local Identity"));
    }
    // Work's file had 100000 bytes; 300000 show that Home's messages replaced it.
    EXPECT_EQ(ReadBytes(root + L"\\store2\\Inbox.dbx").size(), 300000u);
}

// Makes an encrypted backup and restores it, then checks both sides: clear messages in the new
// identity and an unchanged split of encrypted and plain files on the device.
TEST_F(OePagesTest, WithEncryptionARestoreDecryptsTheBackupIntoANewIdentityAndEncryptsItAgain)
{
    wcscpy_s(g_dataEncryptionPassword, L"page secret");
    // Empties the global password on every way out of the test, including a failed assertion, so
    // later tests do not run with it.
    struct Forget {
        ~Forget() { g_dataEncryptionPassword[0] = 0; }
    } forget;
    // Set before the backup is made, since the create page asks this function whether to encrypt.
    page->CreatePage()->GetSeams().dataEncryptionOn = [] { return true; };
    BackUpHome();
    page->SelectTab(COutlookExpressMain::kManageTab);
    ASSERT_EQ(page->ManagePage()->RowCount(), 1);
    const std::wstring folder = page->ManagePage()->EntryAt(0)->folder;
    std::vector<std::wstring> encrypted, plain;
    SplitByHeader(folder, L"", encrypted, plain);
    ASSERT_FALSE(encrypted.empty());
    // Descriptors are the one kind of file allowed to stay readable; other plain files count as
    // failures.
    for (const std::wstring& name : plain)
        EXPECT_NE(name.find(L"backup.dsc2"), std::wstring::npos) << "left in the clear: " << name;

    page->ManagePage()->OnRestore();
    COutlookExpressSubRestore* restore = page->RestorePage();
    ASSERT_EQ(restore->Identities().size(), 1u);
    // The restore page has functions of its own, so encryption must be switched on here as well as
    // on the create page.
    restore->GetSeams().dataEncryptionOn = [] { return true; };
    std::vector<std::wstring> errors;
    restore->GetSeams().reportError = [&](const std::wstring& text) { errors.push_back(text); };
    restore->OnRestoreSelected();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::wstring() : errors.front());

    // The new identity carries the backed-up key and the messages in the clear.
    std::wstring made;
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The id of the new identity is not known in advance, so the key is found by the user name
    // that the restore gives it.
    for (DWORD i = 0;; ++i) {
        const std::wstring name = RegEnumSubKeyName(key, i);
        if (name.empty())
            break;
        if (RegReadString(HKEY_CURRENT_USER, L"Identities\\" + name, L"Username") == L"(Zentavo Restored) Home")
            made = name;
    }
    ::RegCloseKey(key);
    ASSERT_FALSE(made.empty());
    const std::wstring store = RegReadExpandedString(HKEY_CURRENT_USER, L"Identities\\" + made + kOeTail, L"Store Root");
    // Compares the content and not just the size, because a file that was left encrypted must not
    // pass.
    EXPECT_EQ(ReadBytes(store + L"\\Inbox.dbx"), std::string(300000, 'm'));
    // The backup carried Home's old User ID; the restored one must match its new key instead.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Identities\\" + made, L"User ID"), made);

    // The backup on the device is encrypted again, file for file.
    std::vector<std::wstring> after, plainAfter;
    SplitByHeader(folder, L"", after, plainAfter);
    // Compares the names of the encrypted files, so one left in the clear after the restore would
    // be noticed.
    EXPECT_EQ(after, encrypted);
    EXPECT_EQ(plainAfter, plain);
    EXPECT_TRUE(Checked(IDC_OE_MANAGE_TAB));
}

// Goes through a whole portable run: a start refused for lack of decryption, a real start, and a
// removal that must end the run before the folder disappears.
TEST_F(OePagesTest, RunStartsTheMailProgramOnABackupAndRemovingThatBackupEndsTheUseFirst)
{
    // The mail program is our stand-in named by App Paths; the address
    // book is the stand-in library's, with a book file of the user's own.
    const std::wstring appPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msimn.exe";
    const std::wstring program = root + L"\\prog\\msimn.exe";
    ::CreateDirectoryW((root + L"\\prog").c_str(), nullptr);
    // The copy is named msimn.exe to match the App Paths entry written below.
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"\\hostsim_mailprog.exe").c_str(), program.c_str(), FALSE));
    const std::wstring book = root + L"\\user.wab";
    WriteBytes(book, "# the user's own address book\n");
    RegWriteString(HKEY_LOCAL_MACHINE, appPath, L"", program);
    RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\WAB\\DLLPath", L"", BinFolder() + L"\\wab32.dll");
    RegWriteExpandString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L"", book);
    struct CleanUp {
        // Runs on every way out, failed assertions included. The computer's settings go back
        // first, since they include the address book path under the WAB keys deleted after them.
        ~CleanUp()
        {
            CSafeOutlookExpress::RestoreComputerSettings();
            RegDeleteSubTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                             L"msimn.exe");
            RegDeleteSubTree(HKEY_LOCAL_MACHINE, L"Software\\Microsoft", L"WAB");
            RegDeleteSubTree(HKEY_CURRENT_USER, L"Software\\Microsoft", L"WAB");
        }
    } cleanUp;

    BackUpHome();
    COutlookExpressSubView* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring folder = view->EntryAt(0)->folder;

    // A backup that cannot be decrypted is not run on.
    std::vector<std::wstring> errors;
    // Called with the engine of a run before it is used, which lets the test make decryption fail.
    CSafeOutlookExpress::State().seams.prepareEngine = [&errors](COutlookExpressBackupClass& engine) {
        engine.GetSeams().dataEncryptionOn = [] { return true; };
        engine.GetSeams().makeCryptEngine = [] {
            return std::make_unique<CryptEngine>([] { return std::unique_ptr<IProgressDlg>(); },
                                                 [](const wchar_t*) { return false; }, false);
        };
        engine.GetSeams().reportError = [&errors](const std::wstring& text) { errors.push_back(text); };
    };
    view->OnRun();
    // The hook must not outlive this test: it refers to the local error list, while the state that
    // holds it lives on. Clearing it also lets the next start succeed.
    CSafeOutlookExpress::State().seams.prepareEngine = nullptr;
    EXPECT_FALSE(IsPortableOutlookExpressActive());
    EXPECT_FALSE(errors.empty());
    // Gives a program started by mistake time to create its mutex, so that the check below means
    // something.
    PumpFor(500);
    EXPECT_FALSE(MailProgramRuns());

    view->OnRun();
    ASSERT_TRUE(IsPortableOutlookExpressActive());
    // The program starts on its own time, so the test waits for its mutex, for up to 30 seconds,
    // instead of looking once.
    EXPECT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    // The device identity the use made is never offered.
    page->SelectTab(COutlookExpressMain::kCreateTab);
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"Home", L"Work"}));

    page->SelectTab(COutlookExpressMain::kManageTab);
    {
        Boxes boxes(VK_RETURN, window);
        page->ManagePage()->OnRemove();
        // Same question as for the faked run in the list test, but here a real process has to end
        // too.
        EXPECT_TRUE(Contains(boxes.Seen(), L"Identity is currently used."));
    }
    EXPECT_FALSE(IsPortableOutlookExpressActive());
    EXPECT_TRUE(PumpUntil([] { return !MailProgramRuns(); }, 30000));
    EXPECT_FALSE(Exists(folder));
    // During the run the address book path may point elsewhere; afterwards it must name the user's
    // own book again.
    EXPECT_EQ(RegReadExpandedString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L""), book);
}

// Three backups give the lists rows to show. Without the environment variable no screenshot is
// waited for, and the test checks only the row count and the restore page's identity.
TEST_F(OePagesTest, ScreensOfTheFourSubPages)
{
    FixtureBackup(L"2026-01-01 10-00-00", L"2026-01-01 10-00-00");
    FixtureBackup(L"2026-03-01 10-00-00", L"2026-03-01 10-00-00");
    FixtureBackup(L"2026-05-01 10-00-00", L"2026-05-01 10-00-00");
    page->SelectTab(COutlookExpressMain::kCreateTab);
    OfferToCheck(L"ZENTAVO_OEPAGES_SHOT", window, L"create");
    page->SelectTab(COutlookExpressMain::kViewTab);
    EXPECT_EQ(page->ViewPage()->RowCount(), 3);
    OfferToCheck(L"ZENTAVO_OEPAGES_SHOT", window, L"view");
    page->SelectTab(COutlookExpressMain::kManageTab);
    OfferToCheck(L"ZENTAVO_OEPAGES_SHOT", window, L"manage");
    page->ManagePage()->OnRestore();
    EXPECT_EQ(page->RestorePage()->Identities().size(), 1u) ;
    OfferToCheck(L"ZENTAVO_OEPAGES_SHOT", window, L"restore");
}
