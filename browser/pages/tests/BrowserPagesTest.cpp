// The browser pages on the screen: the favourites page's rule controls and
// its Synchronize run between the Wine user's Favorites folder and a scratch
// device (boxes answered by the test), the Internet Options tabs, the
// no-trace page's trace groups and its start with encryption on, and the
// close warning the pages share.
#include "browser/adapter/InternetAdapter.h"
#include "browser/pages/BrowserPagesRes.h"
#include "browser/pages/CFavoritesSyncDlg.h"
#include "browser/pages/CInternetExplorerDlg.h"
#include "browser/pages/CInternetOptionsMainDlg.h"
#include "browser/pages/ConfirmCloseBrowserWindows.h"
#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/tests/BrowserTestSupport.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"
#include "core/environment/ShellFolders.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/tests/dialogs/TestUiHost.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <vector>

using namespace browsertest;

namespace {

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::wstring Text(UINT id)
{
    return BrowserPageText(id);
}

// A variable of the outside check (browser_pages_checks.py); empty when the
// test runs on its own.
std::wstring CheckVariable(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    // For a value that does not fit, the call returns the size it needs, which is at least
    // MAX_PATH, so such a value counts as unset instead of being cut.
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// Hands a moment over to the outside check: "<base>.<name>" holds the
// screen rectangles of the window and of the dialog's controls ("window
// l t r b", "ctl id l t r b", "end"); the check writes "<base>.<name>.done"
// when it has looked (at the screen or the registry).
void OfferToCheck(const std::wstring& base, const wchar_t* name, HWND window, HWND dialog,
                  std::initializer_list<UINT> controls)
{
    const std::wstring file = base + L"." + name;
    ::UpdateWindow(window);
    // Pumping messages gives the window time to finish painting before its rectangles are offered.
    PumpFor(500);
    {
        // The block closes the stream before the rename below, so the check never finds a
        // half-written file under the final name.
        std::ofstream out((file + L".part").c_str());
        RECT rect{};
        ::GetWindowRect(window, &rect);
        out << "window " << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom << '\n';
        for (UINT id : controls) {
            ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
            out << "ctl " << id << ' ' << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom
                << '\n';
        }
        out << "end\n";
    }
    // MoveFileW does not overwrite, so a file of the same name left by an earlier run ends the
    // hand-over here.
    ASSERT_TRUE(::MoveFileW((file + L".part").c_str(), file.c_str()));
    const std::wstring done = file + L".done";
    // The wait keeps pumping, so the window can still repaint while the check looks. A failed
    // ASSERT leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(PumpUntil([&] { return ::GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 120000))
        << "the outside check never looked at " << Narrow(name);
}

// Gives each test a scratch device, an environment map that points to it and scripted answers for
// the message boxes. A test changes the stored rule, the encryption hooks or the paths first and
// then calls Open, as the page gets its hooks in the constructor.
class BrowserPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport& language = CMultilangSupport::Instance();
        // The language support is one object for the whole process, so the library is loaded only
        // if no earlier test has done it.
        if (!language.IsLanguageLoaded(kEnglish))
            language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
        ASSERT_TRUE(GetFavoritesFolder(favorites));
        // This is the user's own Favorites folder, not a scratch one; what it holds is not saved.
        // It is emptied before and after each test so that leftover shortcuts cannot enter a
        // merge.
        DeleteDirectoryTree(favorites.c_str(), nullptr, false);
        root = MakeScratch(L"pages");
        settings = root + L"\\settings";
        archive = settings + L"\\My Favorites\\favourite.archive";
        ini = settings + L"\\My Favorites\\My Favorites.ini";
        // Only the way to the archive is prepared. The file itself must be absent, because tests
        // take its absence as proof that no run wrote to the device.
        CreateDirectoryTree(archive.c_str(), true);
        CreateDirectoryTree((root + L"\\host").c_str(), false);
        environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", settings);
        environment.Set(L"QVX_DEVICE_DATA_PATH", root + L"\\data");
        environment.Set(L"g_szFavoritesIniFile", ini);
        environment.Set(L"g_szFavoritesArchiveFile", archive);
        environment.Set(L"QVX_UNIQUE_USER_ID", L"tester");
        environment.Set(L"QVX_HOST_EXEC_PATH", root + L"\\host");
        environment.Set(L"QVX_HOST_TEMP_PATH", root + L"\\host");
        environment.Set(L"g_szSafeBrowsingOutputPath", root + L"\\safe");
        environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
        environment.Set(L"g_isNoTraceBrowsingEnabled", L"false");
        // The map is handed over by pointer, so a later environment.Set in a test takes effect at
        // once, and TearDown has to take the pointer back before the fixture goes.
        SetAppEnvironment(&environment);
        // The hooks read the fixture's fields at the time of the call, so a test may change
        // freeBytes or syncAll while the page is already open.
        hooks.freeSpace = [this](ULONGLONG& bytes) {
            bytes = freeBytes;
            return true;
        };
        hooks.syncAllMode = [this] { return syncAll; };
        hooks.setBusy = [this](bool busy) { busyMark = busy; };
        // Replaces the boxes on the screen: the text is recorded and the next queued answer is
        // returned. With an empty queue the answer is Yes, so a test about a refusal must queue
        // it, and a success message needs no entry.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            // The close warning may be asked on any thread, so recording and answering happen
            // under the lock. The tests read the list without it, after the call they check has
            // returned.
            std::lock_guard<std::mutex> lock(m_lock);
            boxes.push_back(request.text ? request.text : L"");
            int answer = static_cast<int>(MB_RESULT_YES);
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
        RECT rect{0, 0, 513, 670};
        ASSERT_TRUE(owner.Create(nullptr, L"Browser pages test", WS_POPUP | WS_VISIBLE, rect, nullptr, 0));
        host.SetMainWindow(owner.Hwnd());
    }

    void TearDown() override
    {
        // The page goes first, while its owner window, the box runner and the environment are
        // still in place. It is null when the test was skipped before opening one.
        if (page)
            page->DestroyWindow();
        page.reset();
        owner.DestroyWindow();
        // The runner holds this fixture's address and must not outlive it.
        MessageBoxService::Instance().SetRunner(nullptr);
        SetAppEnvironment(nullptr);
        DeleteDirectoryTree(favorites.c_str(), nullptr, false);
    }

    // Makes a page, hands its ownership to the fixture and creates its window. The reference
    // returned is good until the next Open or TearDown.
    template <typename Page>
    Page& Open()
    {
        auto* made = new Page(owner.Hwnd(), hooks);
        // This deletes the page of an earlier Open, so tests that open several call DestroyWindow
        // on the old one first.
        page.reset(made);
        // The ASSERT macros need a function that returns void, so a failed creation is only
        // recorded here and the test goes on.
        EXPECT_TRUE(made->Create());
        return *made;
    }

    // A control of the page, or of the dialog given (a tab's sub-page).
    void Click(UINT id, HWND dialog = nullptr)
    {
        // SendMessage returns after the page's handler has run, so the result can be checked on
        // the next line. The dialog gets the notification directly; no mouse message goes to the
        // button.
        dialog = dialog ? dialog : page->Hwnd();
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    bool Checked(UINT id, HWND dialog = nullptr)
    {
        // For a control that does not exist the message returns 0, which reads as not checked.
        return ::SendMessageW(::GetDlgItem(dialog ? dialog : page->Hwnd(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // Sets the state alone, without telling the page; use Click where the page's handler has to
    // run.
    void SetCheck(UINT id, bool on, HWND dialog = nullptr)
    {
        ::SendMessageW(::GetDlgItem(dialog ? dialog : page->Hwnd(), id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Looks at the control's own style bit. IsWindowVisible would also ask for visible parents,
    // and most tests here do not show the page themselves.
    bool Visible(UINT id) { return (::GetWindowLongW(page->GetDlgItem(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // A skinned label keeps its text to itself.
    std::wstring LabelText(UINT id)
    {
        // A control that is not such a label gives a text that matches no expected one, so the
        // comparison fails instead of the test crashing.
        auto* label = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(page->GetDlgItem(id)));
        return label ? label->GetText() : L"<no label>";
    }
    // Writes the choices a page reads when it opens, so call it before Open. The section is the
    // user id that SetUp puts into the environment; browser 1 is Internet Explorer and 2 is
    // Firefox.
    void StoreRule(int rule, int browser = 1)
    {
        ::WritePrivateProfileStringW(L"tester", L"SyncRule", std::to_wstring(rule).c_str(), ini.c_str());
        ::WritePrivateProfileStringW(L"tester", L"BrowserForFavourites", std::to_wstring(browser).c_str(), ini.c_str());
    }
    // Compares whole texts and ignores the order; tests that care about order or about extra boxes
    // compare the list itself.
    bool Shown(UINT id)
    {
        const std::wstring text = Text(id);
        for (const std::wstring& box : boxes)
            if (box == text)
                return true;
        return false;
    }
    // Reads the archive from the disk again on each call. An archive that gives no tree counts as
    // 0, so 0 does not tell a missing file from an empty one.
    unsigned ArchiveCount()
    {
        InternetAdapter::ArchiveState state{};
        auto tree = ReadFavouritesArchive(archive, false, state);
        return tree ? InternetAdapter::CountBookmarks(tree.get()) : 0;
    }

    // Members are destroyed in reverse order, so page, declared after owner, hooks and
    // environment, goes before them.
    TestUiHost host;
    EnvironmentMap environment;
    BrowserPageHooks hooks;
    fw::Window owner;
    std::unique_ptr<fw::Dialog> page;
    std::wstring favorites, root, settings, archive, ini;
    // Texts of all boxes since the last clear, in the order they were asked.
    std::vector<std::wstring> boxes;
    std::deque<int> answers;
    // 64 << 20 is 67108864 bytes, far above the 1 MiB (1048576 bytes) below which a run to the
    // device is refused.
    ULONGLONG freeBytes = 64ull << 20;
    bool syncAll = false;
    // Holds only the last value the page reported, not how often it changed.
    bool busyMark = false;

private:
    std::mutex m_lock;
};

} // namespace

TEST_F(BrowserPages, StoredRulesRestoreTheRuleControls)
{
    // One row for each stored rule: the button it selects, the ticks and the visibility of the two
    // replace boxes, and the explanation's text id. Rules 0 and 1 share a button and differ in the
    // device's replace box, 3 and 4 likewise in the computer's; rule 2 hides both boxes.
    const struct {
        int rule;
        UINT checked;
        bool clearComputer, clearDevice, computerShown, deviceShown;
        UINT explanation;
    } cases[] = {
        {0, IDC_FAV_TO_DEVICE, false, false, false, true, 77},
        {1, IDC_FAV_TO_DEVICE, false, true, false, true, 76},
        {2, IDC_FAV_BOTH_WAYS, false, false, false, false, 73},
        {3, IDC_FAV_TO_COMPUTER, false, false, true, false, 75},
        {4, IDC_FAV_TO_COMPUTER, true, false, true, false, 74},
    };
    for (const auto& c : cases) {
        // Adds the rule number to failure messages, as all rows run through the same lines.
        SCOPED_TRACE(c.rule);
        StoreRule(c.rule);
        auto& favourites = Open<CFavoritesSyncDlg>();
        // Comparing with id == c.checked also proves that the other two buttons are off.
        for (UINT id : {IDC_FAV_TO_COMPUTER, IDC_FAV_BOTH_WAYS, IDC_FAV_TO_DEVICE})
            EXPECT_EQ(Checked(id), id == c.checked);
        EXPECT_EQ(Checked(IDC_FAV_CLEAR_COMPUTER), c.clearComputer);
        EXPECT_EQ(Checked(IDC_FAV_CLEAR_DEVICE), c.clearDevice);
        EXPECT_EQ(Visible(IDC_FAV_CLEAR_COMPUTER), c.computerShown);
        EXPECT_EQ(Visible(IDC_FAV_CLEAR_DEVICE), c.deviceShown);
        EXPECT_EQ(LabelText(IDC_FAV_EXPLANATION), Text(c.explanation));
        EXPECT_EQ(favourites.Rule(), c.rule);
        EXPECT_EQ(favourites.ChosenBrowser(), 1);
        // A click on another rule button clears the replace box.
        Click(IDC_FAV_BOTH_WAYS);
        EXPECT_EQ(favourites.Rule(), 2);
        // Only rule 4 starts with this box ticked, so that row is the one that shows the clearing.
        EXPECT_FALSE(Checked(IDC_FAV_CLEAR_COMPUTER));
        page->DestroyWindow();
    }
}

TEST_F(BrowserPages, SynchronizeRunsEveryRuleAndRecordsTheChoices)
{
    // The one shortcut on the PC; the archive does not exist yet, so the bookmark counted after
    // the first run must come from here.
    WriteBytes(favorites + L"\\Pc.url", "[InternetShortcut]\r\nURL=http://pc/\r\n");
    auto& favourites = Open<CFavoritesSyncDlg>();
    // 0 (the stored default): the PC's favourites reach the device.
    EXPECT_TRUE(favourites.RunFavoritesSync());
    EXPECT_EQ(ArchiveCount(), 1u);
    EXPECT_TRUE(Shown(292));
    EXPECT_FALSE(busyMark);
    // 4 after Yes: the device replaces the PC's shortcuts.
    DeleteFileForce((favorites + L"\\Pc.url").c_str());
    // The PC now holds only Other.url and the archive only Pc.url. A replacing run has to bring
    // the one back and remove the other; a plain merge would leave both.
    WriteBytes(favorites + L"\\Other.url", "[InternetShortcut]\r\nURL=http://other/\r\n");
    Click(IDC_FAV_TO_COMPUTER);
    // The order matters: choosing a direction clears the replace box, so it is ticked after the
    // button. Together the two clicks give rule 4.
    Click(IDC_FAV_CLEAR_COMPUTER);
    boxes.clear();
    // This Yes is for the delete question; the success box after it gets the default answer.
    answers = {static_cast<int>(MB_RESULT_YES)};
    EXPECT_TRUE(favourites.RunFavoritesSync());
    EXPECT_TRUE(Shown(323));
    EXPECT_TRUE(Exists(favorites + L"\\Pc.url"));
    EXPECT_FALSE(Exists(favorites + L"\\Other.url"));
    wchar_t value[64] = {};
    ::GetPrivateProfileStringW(L"tester", L"SyncRule", L"", value, 64, ini.c_str());
    // The run itself writes the rule and the browser to the settings file; the test never called
    // StoreRule.
    EXPECT_STREQ(value, L"4");
    ::GetPrivateProfileStringW(L"tester", L"BrowserForFavourites", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"1");
    // 2 and 3 run without a question.
    for (UINT button : {IDC_FAV_BOTH_WAYS, IDC_FAV_TO_COMPUTER}) {
        // The first click also drops the replace tick left from rule 4, so the second step runs
        // rule 3 and not 4 again.
        Click(button);
        boxes.clear();
        EXPECT_TRUE(favourites.RunFavoritesSync());
        // Comparing the whole list proves that the success text was the only box.
        EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(292)}));
    }
}

TEST_F(BrowserPages, NoSpaceAndEscOnTheDeleteQuestionChangeNothing)
{
    WriteBytes(favorites + L"\\Pc.url", "[InternetShortcut]\r\nURL=http://pc/\r\n");
    auto& favourites = Open<CFavoritesSyncDlg>();
    // One byte short of 1 MiB on the device: text 404 and no run.
    freeBytes = 1024 * 1024 - 1;
    EXPECT_FALSE(favourites.RunFavoritesSync());
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(404)}));
    EXPECT_FALSE(Exists(archive));
    // Rule 3 writes only the PC: no space needed.
    Click(IDC_FAV_TO_COMPUTER);
    boxes.clear();
    // The free space is still 1048575 bytes, so this run succeeds only if the space check is left
    // out for this rule.
    EXPECT_TRUE(favourites.RunFavoritesSync());
    EXPECT_FALSE(Shown(404));

    // Rule 1, Esc (or the close box) on "delete from your device": nothing runs.
    freeBytes = 64ull << 20;
    Click(IDC_FAV_TO_DEVICE);
    Click(IDC_FAV_CLEAR_DEVICE);
    EXPECT_EQ(favourites.Rule(), 1);
    // Both ways of refusing are tried. The archive has not been written up to here, so its absence
    // after each pass shows that the run stopped at the question.
    for (int answer : {static_cast<int>(MB_RESULT_CANCEL), static_cast<int>(MB_RESULT_NO)}) {
        boxes.clear();
        answers = {answer};
        EXPECT_FALSE(favourites.RunFavoritesSync());
        EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(387)}));
        EXPECT_FALSE(Exists(archive));
    }
}

TEST_F(BrowserPages, FailedMergeAndSyncAllShowNoSuccess)
{
    WriteBytes(favorites + L"\\Pc.url", "[InternetShortcut]\r\nURL=http://pc/\r\n");
    auto& favourites = Open<CFavoritesSyncDlg>();
    // An unreadable archive without a backup: rule 4 fails and says so.
    WriteBytes(archive, "garbage");
    Click(IDC_FAV_TO_COMPUTER);
    Click(IDC_FAV_CLEAR_COMPUTER);
    // No answer is queued, so a question gets Yes and the failure comes from the archive, not from
    // a refusal.
    EXPECT_FALSE(favourites.RunFavoritesSync());
    EXPECT_FALSE(Shown(292));
    // Rule 4 clears the PC's shortcuts, but it must not do so before the archive has proved
    // readable.
    EXPECT_TRUE(Exists(favorites + L"\\Pc.url"));

    // Sync All: a good run shows no box and keeps the busy mark for the run.
    DeleteFileForce(archive.c_str());
    // Choosing this button drops the replace tick, which makes it rule 0. The damaged archive is
    // gone, so the run starts from nothing and the single shortcut gives a count of 1.
    Click(IDC_FAV_TO_DEVICE);
    syncAll = true;
    boxes.clear();
    EXPECT_TRUE(favourites.RunFavoritesSync());
    EXPECT_TRUE(boxes.empty());
    // A run outside Sync All leaves the mark at false, as the test of the rules checks.
    EXPECT_TRUE(busyMark);
    EXPECT_EQ(ArchiveCount(), 1u);
}

TEST_F(BrowserPages, InternetOptionsShowsFavouritesFirstAndKeepsARepeatedTab)
{
    // No vault page is given: the tab gets the vault's template, whose list
    // is the tree-list control.
    ASSERT_TRUE(RegisterTreeListClass());
    auto& options = Open<CInternetOptionsMainDlg>();
    // IsWindowVisible is true only if all parents are visible too, so the page is shown before its
    // sub-pages are checked.
    page->ShowWindow(SW_SHOW);
    EXPECT_TRUE(Checked(IDC_IO_FAVORITES_TAB));
    EXPECT_FALSE(Checked(IDC_IO_VAULT_TAB));
    EXPECT_FALSE(Checked(IDC_IO_NO_TRACE_TAB));
    ASSERT_NE(options.FavoritesPage(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(options.FavoritesPage()->Hwnd()));
    // The tabs act as a group: clicking the active one must neither release it nor hide its page.
    Click(IDC_IO_FAVORITES_TAB);
    EXPECT_TRUE(Checked(IDC_IO_FAVORITES_TAB));
    EXPECT_TRUE(::IsWindowVisible(options.FavoritesPage()->Hwnd()));
    // The vault tab shows its (empty) page, the no-trace tab its page.
    Click(IDC_IO_VAULT_TAB);
    // The page exists even without a factory for it; ASSERT stops the test before a null pointer
    // is used.
    ASSERT_NE(options.GetPage(CInternetOptionsMainDlg::kVaultPage), nullptr);
    EXPECT_TRUE(::IsWindowVisible(options.GetPage(CInternetOptionsMainDlg::kVaultPage)->Hwnd()));
    EXPECT_FALSE(::IsWindowVisible(options.FavoritesPage()->Hwnd()));
    Click(IDC_IO_NO_TRACE_TAB);
    EXPECT_TRUE(Checked(IDC_IO_NO_TRACE_TAB));
    EXPECT_FALSE(Checked(IDC_IO_VAULT_TAB));
    EXPECT_TRUE(::IsWindowVisible(options.NoTracePage()->Hwnd()));
    // WM_CLOSE removes the pages.
    page->SendMessage(WM_CLOSE, 0, 0);
    // Only the sub-pages are gone. The options object still belongs to the fixture, so the
    // reference stays usable and its lookup gives null.
    EXPECT_EQ(options.FavoritesPage(), nullptr);
}

TEST_F(BrowserPages, TraceGroupsAskBeforeAnythingIsDeleted)
{
    auto& noTrace = Open<CInternetExplorerDlg>();
    EXPECT_FALSE(noTrace.IsSessionActive());
    EXPECT_FALSE(Checked(IDC_NT_ACTIVATE));
    // A delete button is off as long as nothing in its group is ticked; the computer's group shows
    // the other half further down.
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_NT_DEVICE_DELETE)));
    // Nothing ticked: text 190 and nothing else.
    noTrace.DeleteTracesCommand(false);
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(190)}));
    // Favourites ticked: the favourites warning, then the confirmation; No stops.
    Click(IDC_NT_COMPUTER_FAVORITES);
    EXPECT_TRUE(::IsWindowEnabled(page->GetDlgItem(IDC_NT_COMPUTER_DELETE)));
    boxes.clear();
    // The answers are used in order: Yes to the favourites warning, then No to the confirmation.
    answers = {static_cast<int>(MB_RESULT_YES), static_cast<int>(MB_RESULT_NO)};
    noTrace.DeleteTracesCommand(false);
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(323), Text(274)}));
    // A refusal leaves the ticks as they were, so the user can try again.
    EXPECT_TRUE(Checked(IDC_NT_COMPUTER_FAVORITES));
    // Select all ticks the four boxes.
    Click(IDC_NT_COMPUTER_ALL);
    // The favourites box was already ticked above, so only the other three need checking.
    for (UINT id : {IDC_NT_COMPUTER_CACHE, IDC_NT_COMPUTER_HISTORY, IDC_NT_COMPUTER_COOKIES})
        EXPECT_TRUE(Checked(id));
}

TEST_F(BrowserPages, FailedDecryptionStopsTheSessionStartWithTheEnginesText)
{
    hooks.encryptionOn = [] { return true; };
    // No password is set in this test, and the engine's second argument is a callback that always
    // returns false, where the other tests pass nullptr.
    hooks.makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                             [](const wchar_t*) { return false; }, false);
    };
    auto& noTrace = Open<CInternetExplorerDlg>();
    // Fixes the choice to Internet Explorer whatever is installed, so that the close warning has a
    // known text.
    SetCheck(IDC_NT_IE, true);
    SetCheck(IDC_NT_FIREFOX, false);
    boxes.clear();
    Click(IDC_NT_ACTIVATE);
    EXPECT_FALSE(noTrace.IsSessionActive());
    EXPECT_FALSE(Checked(IDC_NT_ACTIVATE));
    // Still the value from SetUp: a failed start must not leave the session marked as running.
    EXPECT_EQ(GetAppEnvVariable(L"g_isNoTraceBrowsingEnabled"), L"false");
    // The close warning, then the engine's refusal (not the engine's own failure text).
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Text(302));
    EXPECT_FALSE(boxes[1].empty());
    EXPECT_EQ(boxes[1].find(L"Failed to enable"), std::wstring::npos);
    // Without a session there is nothing to start the browser in, so the button stays off.
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_NT_START)));
}

TEST_F(BrowserPages, StartThatFailsHalfwayThroughTheDecryptionLeavesTheAreaEncrypted)
{
    ASSERT_TRUE(SetDataEncryptionPassword(L"secret"));
    hooks.encryptionOn = [] { return true; };
    // The hook makes a new engine on each call, so the one used for the setup below is not the one
    // the page works with.
    hooks.makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
    };
    const std::wstring safe = root + L"\\safe";
    // Two files of the no-trace area and the favourites archive, which lies outside that folder
    // but is encrypted by the same call, as the check after it shows.
    const std::wstring files[] = {safe + L"\\IExplore\\History.reg2", safe + L"\\IExplore\\startpage.txt", archive};
    for (const std::wstring& file : files)
        WriteBytes(file, std::string(300, 'p'));
    WriteBytes(safe + L"\\IExplore\\damaged.txt", std::string(300, 'd'));
    ASSERT_TRUE(hooks.MakeCryptEngine()->EncryptNoTraceBrowsing(g_dataEncryptionPassword));
    // Recognises an encrypted file by its start: byte 0 is 41, byte 1 is 0 and bytes 36 to 39 are
    // dashes, with more than 41 bytes in all. The size is tested first so that no index runs past
    // the end. A plain file of 300 times 'p' fails at byte 0, as 'p' is 112.
    const auto encrypted = [](const std::wstring& file) {
        const std::string bytes = ReadBytes(file);
        return bytes.size() > 41 && bytes[0] == 41 && bytes[1] == 0 && bytes.compare(36, 4, "----") == 0;
    };
    // Proves the starting state; without it the same check at the end could pass for files that
    // were never touched.
    for (const std::wstring& file : files)
        ASSERT_TRUE(encrypted(file)) << Narrow(file);

    // One file cut short: its decryption fails, the others' succeed, and
    // the start stops.
    const std::wstring damaged = safe + L"\\IExplore\\damaged.txt";
    ASSERT_TRUE(encrypted(damaged));
    const std::string whole = ReadBytes(damaged);
    // Only the last byte is dropped, so the start of the file still looks encrypted and the fault
    // shows up during the decryption.
    WriteBytes(damaged, whole.substr(0, whole.size() - 1));
    auto& noTrace = Open<CInternetExplorerDlg>();
    boxes.clear();
    Click(IDC_NT_ACTIVATE);
    EXPECT_FALSE(noTrace.IsSessionActive());
    EXPECT_FALSE(Checked(IDC_NT_ACTIVATE));
    // The close warning, answered Yes by default, and one box for the failure.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Text(302));
    // Nothing the failed start decrypted stays plain on the device.
    for (const std::wstring& file : files)
        EXPECT_TRUE(encrypted(file)) << Narrow(file);
    // The password belongs to the whole process, so it is cleared for the tests that follow.
    ClearDataEncryptionPassword();
}

TEST_F(BrowserPages, FirefoxMissingChoosesInternetExplorer)
{
    // A registered Firefox would make the button usable and the expectations below wrong, so the
    // test is skipped there.
    FirefoxSafeInternet firefox;
    if (firefox.IsBrowserInstalled())
        GTEST_SKIP() << "Firefox is registered in this prefix";
    // The stored browser is Firefox, so the pages have to deal with a choice that is not
    // available.
    StoreRule(0, 2);
    auto& noTrace = Open<CInternetExplorerDlg>();
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_NT_FIREFOX)));
    EXPECT_TRUE(Checked(IDC_NT_IE));
    // The no-trace page falls back to Internet Explorer in place of the stored 2.
    EXPECT_EQ(noTrace.BrowserChoice(), 1);
    page->DestroyWindow();
    auto& favourites = Open<CFavoritesSyncDlg>();
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_FAV_FIREFOX)));
    // The favourites page does not fall back: it reports 0, no browser chosen.
    EXPECT_EQ(favourites.ChosenBrowser(), 0);
}

TEST_F(BrowserPages, CloseWarningAsksOnlyWithTheDevicePresent)
{
    answers = {static_cast<int>(MB_RESULT_YES), static_cast<int>(MB_RESULT_NO)};
    EXPECT_TRUE(ConfirmCloseBrowserWindows(kBrowserInternetExplorer));
    EXPECT_FALSE(ConfirmCloseBrowserWindows(kBrowserFirefox));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(302), Text(303)}));
    // The queue is empty by now and a box would be answered Yes, so false can only come from the
    // unknown number.
    EXPECT_FALSE(ConfirmCloseBrowserWindows(3));
    // Written in capitals to cover the comparison that ignores case.
    environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"FALSE");
    EXPECT_TRUE(ConfirmCloseBrowserWindows(kBrowserFirefox));
    // Still two boxes: neither of the last two calls asked anything.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(BrowserPages, EncryptedFavouritesAreDecryptedForTheMergeAndEncryptedAgainButTheIni)
{
    ASSERT_TRUE(SetDataEncryptionPassword(L"secret"));
    hooks.encryptionOn = [] { return true; };
    hooks.makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
    };
    WriteBytes(favorites + L"\\Pc.url", "[InternetShortcut]\r\nURL=http://pc/\r\n");
    auto& favourites = Open<CFavoritesSyncDlg>();
    // There was no archive before this run, so the encrypted file read next was written and
    // encrypted by the run itself.
    EXPECT_TRUE(favourites.RunFavoritesSync());
    const std::string stored = ReadBytes(archive);
    ASSERT_GT(stored.size(), 41u);
    EXPECT_EQ(stored[0], 41);
    EXPECT_EQ(stored[1], 0);
    // The length 5 is given because the text ends in a null byte, which would otherwise cut it to
    // the four dashes.
    EXPECT_EQ(stored.substr(36, 5), std::string("----\0", 5));
    // The settings file stays readable.
    wchar_t rule[16] = {};
    ::GetPrivateProfileStringW(L"tester", L"SyncRule", L"", rule, 16, ini.c_str());
    // The profile functions find the key only in plain text, so reading the rule back shows that
    // the file was left out of the encryption.
    EXPECT_STREQ(rule, L"0");
    EXPECT_NE(ReadBytes(ini)[0], 41);

    // Device to computer: the shortcut comes back only from a decrypted archive.
    DeleteFileForce((favorites + L"\\Pc.url").c_str());
    Click(IDC_FAV_TO_COMPUTER);
    EXPECT_TRUE(favourites.RunFavoritesSync());
    EXPECT_TRUE(Exists(favorites + L"\\Pc.url"));
    // After the merge has read the archive it must be encrypted again, also in this direction,
    // where only the PC is written.
    EXPECT_EQ(ReadBytes(archive)[0], 41);
    ClearDataEncryptionPassword();
}

// The tests below run only under browser_pages_checks.py, which names its
// hand-over files in ZENTAVO_BROWSER_PAGES_CHECK and looks at the screen,
// the registry, the places database and the archive from outside.

TEST_F(BrowserPages, ScreensOfTheRulesAndTheOptionsTabs)
{
    // Unset in an ordinary run, which then skips the test.
    const std::wstring base = CheckVariable(L"ZENTAVO_BROWSER_PAGES_CHECK");
    if (base.empty())
        GTEST_SKIP() << "run by browser_pages_checks";
    // As the main window shows them: in the Internet Options page.
    ASSERT_TRUE(RegisterTreeListClass());
    for (int rule = 0; rule <= 4; ++rule) {
        StoreRule(rule);
        auto& options = Open<CInternetOptionsMainDlg>();
        page->ShowWindow(SW_SHOW);
        ASSERT_NE(options.FavoritesPage(), nullptr);
        // The names rule0 to rule4 become part of the hand-over file names, so each must be used
        // once.
        const std::wstring name = L"rule" + std::to_wstring(rule);
        // The controls belong to the favourites sub-page, so its window is given as the dialog,
        // while the rectangle of the whole owner window goes first.
        ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, name.c_str(), owner.Hwnd(), options.FavoritesPage()->Hwnd(),
                                             {IDC_FAV_TO_COMPUTER, IDC_FAV_BOTH_WAYS, IDC_FAV_TO_DEVICE,
                                              IDC_FAV_CLEAR_COMPUTER, IDC_FAV_CLEAR_DEVICE, IDC_FAV_EXPLANATION}));
        page->DestroyWindow();
    }
    StoreRule(0);
    Open<CInternetOptionsMainDlg>();
    page->ShowWindow(SW_SHOW);
    // A named list keeps its values alive for all three calls below.
    const std::initializer_list<UINT> tabs = {IDC_IO_FAVORITES_TAB, IDC_IO_VAULT_TAB, IDC_IO_NO_TRACE_TAB,
                                              IDC_IO_FRAME};
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"options", owner.Hwnd(), page->Hwnd(), tabs));
    // The tab is already active; the second hand-over lets the check compare the screen before and
    // after the repeated click.
    Click(IDC_IO_FAVORITES_TAB);
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"options-again", owner.Hwnd(), page->Hwnd(), tabs));
    Click(IDC_IO_VAULT_TAB);
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"options-vault", owner.Hwnd(), page->Hwnd(), tabs));
}

// The check's scene: the Internet Explorer stand-in named by App Paths, the
// host working folder with CleanUp.exe and the device's no-trace folder.
TEST_F(BrowserPages, SessionThroughThePageLeavesThePcAsItWas)
{
    const std::wstring base = CheckVariable(L"ZENTAVO_BROWSER_PAGES_CHECK");
    const std::wstring scene = CheckVariable(L"ZENTAVO_BROWSER_PAGES_SESSION");
    if (base.empty() || scene.empty())
        GTEST_SKIP() << "run by browser_pages_checks";
    // "<host folder>|<no-trace output folder>|<favourites archive>"
    const size_t first = scene.find(L'|'), second = scene.find(L'|', first + 1);
    // One check covers both separators: if the first is missing, first + 1 wraps to 0 and the
    // second search finds nothing either.
    ASSERT_NE(second, std::wstring::npos);
    environment.Set(L"QVX_HOST_EXEC_PATH", scene.substr(0, first));
    environment.Set(L"QVX_HOST_TEMP_PATH", scene.substr(0, first));
    // For "H|S|A" first is 1 and second is 3, so this takes 3 - 1 - 1 = 1 character from position
    // 2, which is S.
    environment.Set(L"g_szSafeBrowsingOutputPath", scene.substr(first + 1, second - first - 1));
    environment.Set(L"g_szFavoritesArchiveFile", scene.substr(second + 1));
    // With data encryption on: the area is encrypted before the page opens.
    ASSERT_TRUE(SetDataEncryptionPassword(L"secret"));
    hooks.encryptionOn = [] { return true; };
    hooks.makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
    };
    // Encrypted with the same password the page will use, so the session start has to decrypt the
    // area first.
    ASSERT_TRUE(hooks.MakeCryptEngine()->EncryptNoTraceBrowsing(g_dataEncryptionPassword));
    const std::initializer_list<UINT> controls = {IDC_NT_IE,           IDC_NT_ACTIVATE,        IDC_NT_START,
                                                  IDC_NT_COMPUTER_ALL, IDC_NT_COMPUTER_DELETE, IDC_NT_DEVICE_ALL,
                                                  IDC_NT_DEVICE_DELETE};
    ASSERT_TRUE(RegisterTreeListClass());
    auto& options = Open<CInternetOptionsMainDlg>();
    page->ShowWindow(SW_SHOW);
    Click(IDC_IO_NO_TRACE_TAB);
    ASSERT_NE(options.NoTracePage(), nullptr);
    // Belongs to the options page and is gone once that removes its sub-pages.
    CInternetExplorerDlg& noTrace = *options.NoTracePage();
    // The session controls are children of the sub-page, so Click and Checked need this window
    // instead of the options page.
    const HWND dialog = noTrace.Hwnd();
    ASSERT_EQ(noTrace.BrowserChoice(), 1);
    ASSERT_FALSE(noTrace.IsSessionActive());
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"nosession", owner.Hwnd(), dialog, controls));

    // A click flips the box, as the user's would.
    answers = {static_cast<int>(MB_RESULT_YES)};
    Click(IDC_NT_ACTIVATE, dialog);
    // On failure the message shows the last box, which is the most likely to name the reason.
    ASSERT_TRUE(noTrace.IsSessionActive()) << Narrow(boxes.empty() ? L"no box" : boxes.back());
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(302)}));
    EXPECT_EQ(GetAppEnvVariable(L"g_isNoTraceBrowsingEnabled"), L"true");
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"session", owner.Hwnd(), dialog, controls));

    // No on the close warning: the session stays, and so does the tick.
    boxes.clear();
    // Ending the session asks the same close warning as starting it.
    answers = {static_cast<int>(MB_RESULT_NO)};
    Click(IDC_NT_ACTIVATE, dialog);
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(302)}));
    EXPECT_TRUE(noTrace.IsSessionActive());
    // The click would have cleared the tick, so a refusal has to put it back to match the running
    // session.
    EXPECT_TRUE(Checked(IDC_NT_ACTIVATE, dialog));
    ASSERT_NO_FATAL_FAILURE(OfferToCheck(base, L"declined", owner.Hwnd(), dialog, controls));

    answers = {static_cast<int>(MB_RESULT_YES)};
    Click(IDC_NT_ACTIVATE, dialog);
    EXPECT_FALSE(noTrace.IsSessionActive());
    EXPECT_FALSE(Checked(IDC_NT_ACTIVATE, dialog));
    // The flag follows the session both ways: true after the start above, false again here.
    EXPECT_EQ(GetAppEnvVariable(L"g_isNoTraceBrowsingEnabled"), L"false");
    ClearDataEncryptionPassword();
}

// The check's scene: Firefox registered with our stand-in, XRE_PROFILE_PATH
// naming a profile whose places database holds a bookmark, and the device's
// settings folder with an archive holding another.
TEST_F(BrowserPages, FirefoxSyncThroughThePage)
{
    const std::wstring device = CheckVariable(L"ZENTAVO_BROWSER_PAGES_FIREFOX");
    if (device.empty())
        GTEST_SKIP() << "run by browser_pages_checks";
    // SetUp has pointed everything at the scratch folder. The fields and the environment must both
    // move to the check's folder, as StoreRule writes through ini while the page looks at the
    // variables.
    settings = device;
    archive = settings + L"\\My Favorites\\favourite.archive";
    ini = settings + L"\\My Favorites\\My Favorites.ini";
    environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", settings);
    environment.Set(L"g_szFavoritesIniFile", ini);
    environment.Set(L"g_szFavoritesArchiveFile", archive);
    // Rule 2 merges both ways, so the bookmark on each side has to reach the other; browser 2 is
    // Firefox.
    StoreRule(2, 2);
    auto& favourites = Open<CFavoritesSyncDlg>();
    ASSERT_EQ(favourites.ChosenBrowser(), 2);
    ASSERT_EQ(favourites.Rule(), 2);
    answers = {static_cast<int>(MB_RESULT_YES)};
    EXPECT_TRUE(favourites.RunFavoritesSync());
    // The close warning comes before the merge and the success text after it; rule 2 has no delete
    // question.
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(303), Text(292)}));
}
