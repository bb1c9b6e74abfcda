// sigilbox.dll as its callers use it: bound by GetProcAddress from a copy
// in a folder of its own, with sigilbox.ini naming a scratch database. A
// driver thread acts as the user on the dialogs the exports show; what it
// sees is recorded and checked on the test thread. The database is set up
// and read through SQLite itself.
#include "platform/sqlite/CppSQLite3.h"
#include "sigilbox/SigilboxApi.h"
#include "sigilbox/SigilboxRes.h"
#include "sigilbox/tests/SigilboxTestSupport.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace sigilbox;

namespace {

// Converts in two passes: the first asks for the size, the second fills the string. With -1 as the
// input length both count the terminator, so "abc" needs 4 bytes and the last one is dropped at
// the end.
std::string Utf8(const std::wstring& text)
{
    std::string out(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr,
                                                                nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.pop_back();
    return out;
}

// Reads at most 1023 characters and the terminator. The text is fetched by a message to the
// window's own thread, so that thread must be running its message loop, as a modal dialog does.
std::wstring Text(HWND window)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

// A missing control gives a null handle and so an empty string, which then fails the comparison on
// the test thread.
std::wstring ItemText(HWND dialog, int id)
{
    return Text(::GetDlgItem(dialog, id));
}

// A list view row as the driver reads it from its own thread.
struct Row {
    std::wstring site, url, accounts;
    // The item's lParam, which the tests compare with the site ids in the database.
    LPARAM id;
};

// The row travels in wParam and only the column in the structure. The list writes straight into
// the local buffer, which works because dialog and driver share one process.
std::wstring CellText(HWND list, int row, int column)
{
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Takes a snapshot through messages, so the result stays usable after the dialog is gone. A dialog
// without rows gives an empty vector.
std::vector<Row> Rows(HWND dialog)
{
    HWND list = ::GetDlgItem(dialog, IDC_SIGILBOX_LIST);
    std::vector<Row> rows;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        rows.push_back({CellText(list, i, 0), CellText(list, i, 1), CellText(list, i, 2), item.lParam});
    }
    return rows;
}

// Starting the search at -1 includes row 0. The result is the first selected row, or -1 when
// nothing is selected.
int Selected(HWND dialog)
{
    return static_cast<int>(
        ::SendMessageW(::GetDlgItem(dialog, IDC_SIGILBOX_LIST), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// A negative row clears the selection: -1 addresses all items at once, and the state mask with a
// zero state removes both selection and focus from them.
void Select(HWND dialog, int row)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = row < 0 ? 0 : LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(::GetDlgItem(dialog, IDC_SIGILBOX_LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
}

// Posted, not sent: a handler that opens a confirmation box would keep a sent message from
// returning, and the driver thread could then never answer that box.
void Press(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Polls every 20 ms, so 10000 ms means up to 500 tries. Message boxes share the class #32770 and
// are found here too. Waiting for visibility keeps the driver from acting while the dialog is
// still being set up.
HWND WaitForDialog(const wchar_t* caption, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        HWND window = ::FindWindowW(L"#32770", caption);
        if (window && ::IsWindowVisible(window))
            return window;
        ::Sleep(20);
    }
    return nullptr;
}

// True once the handle no longer names a window. A dialog that is merely hidden still counts as
// open.
bool WaitGone(HWND window, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (!::IsWindow(window))
            return true;
        ::Sleep(20);
    }
    return false;
}

// A RECT is passed as two points, its top left and bottom right corners, and both are moved from
// screen to client coordinates of the dialog.
RECT ClientRectOf(HWND dialog, int id)
{
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Acts as the user on the dialog with `caption` while the test thread runs
// the export; a dialog left open after 10 s is cancelled (and the test fails
// on what the driver recorded), so nothing hangs.
class Driver {
public:
    // Must be constructed before the export is called, because the export blocks until its dialog
    // is answered. The caption is kept as a pointer and read on the new thread, so it has to
    // outlive that thread; the tests pass literals.
    Driver(const wchar_t* caption, std::function<void(HWND)> act)
        : m_thread([this, caption, act = std::move(act)] {
              HWND dialog = WaitForDialog(caption, 10000);
              if (!dialog)
                  return;
              // Set before the action runs, so shown() tells whether the dialog appeared, not
              // whether the action succeeded. Without a dialog the action is skipped and the
              // recorded variables keep their initial values.
              m_shown = true;
              act(dialog);
              if (!WaitGone(dialog, 10000)) {
                  m_leftOpen = true;
                  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
              }
          })
    {
    }
    // Joining here keeps the action's by-reference captures valid when a failed ASSERT leaves the
    // test early. Variables the action writes must therefore be declared before the driver.
    ~Driver() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The join also makes what the action recorded visible to the test thread, so call this after
    // the export returns and before reading those variables. Called earlier, it would wait the
    // full 10 s for a dialog nobody has opened.
    bool shown() { Join(); return m_shown; }
    bool leftOpen() { Join(); return m_leftOpen; }

private:
    std::atomic<bool> m_shown{false};
    std::atomic<bool> m_leftOpen{false};
    // Declared last so that both flags are initialised before the thread starts and writes to
    // them.
    std::thread m_thread;
};

// No dialog must show: any one that does is cancelled and reported.
class NoDialog {
public:
    // Watches from construction until shown() or the destructor. The search has no caption, so an
    // unexpected message box is caught as well, and cancelling it lets the blocked export return
    // instead of hanging the test.
    NoDialog()
        : m_thread([this] {
              while (!m_done) {
                  if (HWND dialog = ::FindWindowW(L"#32770", nullptr); dialog && ::IsWindowVisible(dialog)) {
                      m_shown = true;
                      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                  }
                  ::Sleep(20);
              }
          })
    {
    }
    ~NoDialog() { Stop(); }
    // Ends the watch before answering, so a dialog that opens after this call is not noticed. Call
    // it once the export has returned.
    bool shown() { Stop(); return m_shown; }

private:
    // May run twice, from shown() and then from the destructor; the joinable test makes the second
    // call harmless.
    void Stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_shown{false};
    // Last member for the same reason as in Driver: the loop reads m_done as soon as the thread
    // starts.
    std::thread m_thread;
};

// Builds a record with the form name "login" and an empty item id, matching the form_name and
// item_id that Site() writes, so only type, name and value vary between tests.
FormFieldRecord Field(const wchar_t* type, const wchar_t* name, const wchar_t* value)
{
    return {L"login", name, L"", type, value};
}

} // namespace

class SigilboxDll : public ::testing::Test {
protected:
    // Runs once for the suite. A failed ASSERT returns from here only, leaving the function
    // pointers null, and SetUp then fails each test instead of letting it call through null.
    static void SetUpTestSuite()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps runs that overlap from sharing a folder and its database.
        s_folder = std::wstring(temp) + L"sigilbox-dll-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        ::CreateDirectoryW(s_folder.c_str(), nullptr);
        for (const wchar_t* file : {L"sigilbox.dll", L"LangENG.dll"})
            ASSERT_TRUE(::CopyFileW((test::BinDir() + file).c_str(), (s_folder + file).c_str(), FALSE)) << Utf8(file);
        // The copied sigilbox.db brings the tables with it; the tests only empty and fill them.
        s_store = s_folder + L"store.db";
        ASSERT_TRUE(::CopyFileW((test::BinDir() + L"sigilbox.db").c_str(), s_store.c_str(), FALSE));
        s_library = ::LoadLibraryW((s_folder + L"sigilbox.dll").c_str());
        ASSERT_NE(s_library, nullptr);
        // Written only after the load: attach reads nothing, the first call does.
        ::WritePrivateProfileStringW(L"Settings", L"DBPath", s_store.c_str(), (s_folder + L"sigilbox.ini").c_str());
        addUrl = Bind<AddUrlFn>("add_url");
        findSite = Bind<FindSiteFn>("find_site");
        getSiteItem = Bind<GetSiteItemFn>("get_site_item");
        resetSiteIterator = Bind<ResetSiteIteratorFn>("ResetSiteIterator");
        getNextSite = Bind<GetNextSiteFn>("GetNextSite");
        removeSiteItem = Bind<RemoveSiteItemFn>("RemoveSiteItem");
        aboutDlg = Bind<AboutDlgFn>("about_dlg");
        configDlg = Bind<ConfigDlgFn>("config_dlg");
    }

    // Uses EXPECT, so one missing export is reported by name and the remaining ones are still
    // looked up.
    template <class Fn> static Fn Bind(const char* name)
    {
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(s_library, name)));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    void SetUp() override
    {
        // addUrl is the first pointer bound and is bound only after the copies and the load
        // succeeded, so a null here stands for a set-up that stopped early.
        ASSERT_NE(addUrl, nullptr);
        // Tests share one database file, so rows of the previous test are removed here, along with
        // triggers that a test may have left behind.
        Exec("delete from site; delete from item; drop trigger if exists fail_insert;"
             " drop trigger if exists fail_delete;");
    }

    // Each call opens its own connection and closes it on return, so the tests hold no lock on the
    // file while an export works on it. Without the create flag a missing file is an error and not
    // a new empty database.
    static void Exec(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(Utf8(s_store).c_str(), SQLITE_OPEN_READWRITE);
        db.execDML(sql.c_str());
    }
    // Returns the first column of the first row as an integer, which suits the count(*) and
    // max(id) queries used here.
    static int Scalar(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(Utf8(s_store).c_str(), SQLITE_OPEN_READWRITE);
        return db.execScalar(sql.c_str());
    }
    // A site of match type 1 with one text field (the account) and a password.
    static int Site(const std::string& host, const std::string& url, const std::string& account)
    {
        Exec("insert into site (profile_id, domain, url, title, match_type, ignore) values (1, '" + host + "', '" +
             url + "', 't', 1, 0)");
        // Exec has already closed its connection, and last_insert_rowid() is kept per connection,
        // so the new site is found as the largest id instead.
        const int id = Scalar("select max(id) from site");
        // This value is what the dialogs show in the accounts column and what GetNextSite hands
        // out as the account, for example "anna".
        Exec("insert into item (site_id, form_name, item_name, item_id, item_type, item_value) values (" +
             std::to_string(id) + ", 'login', 'user', '', 'text', '" + account + "')");
        return id;
    }

    static inline std::wstring s_folder;
    static inline std::wstring s_store;
    // One load serves all tests of the suite, so state kept inside the DLL carries over from one
    // test to the next.
    static inline HMODULE s_library = nullptr;
    static inline AddUrlFn addUrl = nullptr;
    static inline FindSiteFn findSite = nullptr;
    static inline GetSiteItemFn getSiteItem = nullptr;
    static inline ResetSiteIteratorFn resetSiteIterator = nullptr;
    static inline GetNextSiteFn getNextSite = nullptr;
    static inline RemoveSiteItemFn removeSiteItem = nullptr;
    static inline AboutDlgFn aboutDlg = nullptr;
    static inline ConfigDlgFn configDlg = nullptr;
};

TEST_F(SigilboxDll, AddUrlWithoutMatchStoresAtOnce)
{
    const std::vector<FormFieldRecord> fields{Field(L"text", L"user", L"anna")};
    // With both tables empty there is nothing to match, so the login has to be stored without a
    // question.
    NoDialog watch;
    EXPECT_EQ(addUrl(nullptr, L"http://www.example.com/login", L"Example", &fields), kAddSaved);
    EXPECT_FALSE(watch.shown());
    EXPECT_EQ(Scalar("select count(*) from site where url = 'http://www.example.com/login' and title = 'Example'"
                     " and domain = 'www.example.com'"),
              1);
    EXPECT_EQ(Scalar("select count(*) from item where item_value = 'anna'"), 1);
}

// The save dialog over one saved login: what it shows and what each answer does.
TEST_F(SigilboxDll, AddUrlWithOneMatchAsksHowToSave)
{
    // One answer and what it leaves behind. Starting from one site, adding gives 2 sites with the
    // old account kept, overwriting gives 1 with the old account gone, and cancelling leaves the
    // single old one.
    struct Case {
        int press;
        int result;
        int sites;
        bool oldKept;
    } cases[] = {{IDC_SIGILBOX_ADD_NEW, kAddSaved, 2, true},
                 {IDC_SIGILBOX_OVERWRITE, kAddSaved, 1, false},
                 {IDCANCEL, kAddCancelled, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        // SetUp empties the tables only once per test, so each case clears what the previous one
        // stored.
        Exec("delete from site; delete from item;");
        const int old = Site("www.example.com", "http://www.example.com/login", "anna");
        const std::vector<FormFieldRecord> fields{Field(L"text", L"user", L"bert")};
        std::wstring question, addText, chooseText;
        std::vector<Row> rows;
        // Selected() returns -1 for no selection, so -2 shows that the driver never got to read
        // it.
        int selected = -2;
        Driver driver(L"Sigil Box", [&](HWND dialog) {
            question = ItemText(dialog, IDC_SIGILBOX_QUESTION);
            addText = ItemText(dialog, IDC_SIGILBOX_ADD_NEW);
            chooseText = ItemText(dialog, IDC_SIGILBOX_OVERWRITE);
            rows = Rows(dialog);
            selected = Selected(dialog);
            Press(dialog, c.press);
        });
        EXPECT_EQ(addUrl(nullptr, L"http://www.example.com/login", L"Example", &fields), c.result);
        ASSERT_TRUE(driver.shown());
        EXPECT_FALSE(driver.leftOpen());
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test and text after this sentence is allowed.
        EXPECT_EQ(question.rfind(L"Login data for this website has already been saved before.", 0), 0u);
        EXPECT_EQ(addText, L"Add as new");
        EXPECT_EQ(chooseText, L"Overwrite selected");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].site, L"www.example.com");
        EXPECT_EQ(rows[0].url, L"http://www.example.com/login");
        EXPECT_EQ(rows[0].accounts, L"anna");
        EXPECT_EQ(rows[0].id, old);
        // The first row is selected when the dialog opens, which is why the overwrite case needs
        // no Select call.
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(Scalar("select count(*) from site"), c.sites);
        // (An overwritten site's id may come back for the new login.)
        EXPECT_EQ(Scalar("select count(*) from item where item_value = 'anna'"), c.oldKept ? 1 : 0);
        EXPECT_EQ(Scalar("select count(*) from item where item_value = 'bert'"), c.result == kAddSaved ? 1 : 0);
    }
}

TEST_F(SigilboxDll, FindSiteChoosesOnlyAmongSeveral)
{
    const int first = Site("www.example.com", "http://www.example.com/login", "anna");
    {
        // One match is returned directly. The watch must end before the drivers below start, since
        // it would cancel the dialogs they expect.
        NoDialog watch;
        EXPECT_EQ(findSite(nullptr, L"http://www.example.com/login"), first);
        EXPECT_FALSE(watch.shown());
    }
    const int second = Site("www.example.com", "http://www.example.com/login", "bert");
    // The domain family shows too, though the count came from the URL level.
    const int cousin = Site("mail.example.com", "http://mail.example.com/", "carl");

    std::wstring cancelText, loginText, question;
    size_t rowCount = 0;
    // The same two buttons as in the save dialog carry other captions here: the one that adds
    // there reads "Cancel" and the one that overwrites reads "Login".
    Driver cancel(L"Sigil Box", [&](HWND dialog) {
        question = ItemText(dialog, IDC_SIGILBOX_QUESTION);
        cancelText = ItemText(dialog, IDC_SIGILBOX_ADD_NEW);
        loginText = ItemText(dialog, IDC_SIGILBOX_OVERWRITE);
        rowCount = Rows(dialog).size();
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // Cancelling gives 0, the value the tests also expect when the site table cannot be read.
    EXPECT_EQ(findSite(nullptr, L"http://www.example.com/login"), 0);
    ASSERT_TRUE(cancel.shown());
    EXPECT_EQ(question, L"Please select the login data for this website login:");
    EXPECT_EQ(cancelText, L"Cancel");
    EXPECT_EQ(loginText, L"Login");
    EXPECT_EQ(rowCount, 3u);

    // Enter picks the first row at once; Login picks the selected one.
    std::vector<Row> rows;
    // The keys are posted to the list so that they pass through the dialog's message loop, where a
    // real Enter is handled; a sent message would bypass it. The parameters carry repeat count 1
    // and Enter's scan code 0x1C, and the key-up adds the two top bits for a key being released.
    Driver enter(L"Sigil Box", [&](HWND dialog) {
        rows = Rows(dialog);
        HWND list = ::GetDlgItem(dialog, IDC_SIGILBOX_LIST);
        ::PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        ::PostMessageW(list, WM_KEYUP, VK_RETURN, 0xC01C0001);
    });
    const int entered = findSite(nullptr, L"http://www.example.com/login");
    ASSERT_TRUE(enter.shown());
    // Guards the accesses to rows[0] here and rows[2] further down.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(entered, rows[0].id);
    // Picks the last row, so the result can only be right if it follows the selection and not the
    // first row. The ids come from the previous dialog, so this relies on both listing the sites
    // in the same order.
    Driver pick(L"Sigil Box", [&](HWND dialog) {
        Select(dialog, 2);
        Press(dialog, IDC_SIGILBOX_OVERWRITE);
    });
    EXPECT_EQ(findSite(nullptr, L"http://www.example.com/login"), rows[2].id);
    EXPECT_TRUE(pick.shown());
    EXPECT_NE(first, second);
    EXPECT_NE(cousin, 0);
}

TEST_F(SigilboxDll, OverwriteWithoutSelectionKeepsTheDialogOpen)
{
    Site("www.example.com", "http://www.example.com/login", "anna");
    const std::vector<FormFieldRecord> fields{Field(L"text", L"user", L"bert")};
    bool openAfterPress = false;
    Driver driver(L"Sigil Box", [&](HWND dialog) {
        // Removes the selection the dialog opens with; otherwise the press would overwrite the
        // first row.
        Select(dialog, -1);
        Press(dialog, IDC_SIGILBOX_OVERWRITE);
        ::Sleep(500);
        // Read after the pause, because the press is only posted and the dialog needs time to
        // handle it.
        openAfterPress = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(addUrl(nullptr, L"http://www.example.com/login", L"", &fields), kAddCancelled);
    EXPECT_TRUE(driver.shown());
    EXPECT_TRUE(openAfterPress);
    EXPECT_EQ(Scalar("select count(*) from site"), 1);
}

TEST_F(SigilboxDll, GetNextSiteNegotiatesSizes)
{
    // -7 is no site id, so a call that fills in the id can be told from one that leaves it alone.
    int id = -7;
    // The DLL stays loaded across tests, and none of the tests above this one calls
    // ResetSiteIterator.
    EXPECT_EQ(getNextSite(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id), 0) << "before any reset";
    const int site = Site("www.example.com", "http://www.example.com/login", "anna");
    resetSiteIterator();
    std::uint32_t domainChars = 0, urlChars = 0, accountChars = 0;
    std::vector<wchar_t> domain, url, account;
    // A buffer that is still empty is passed as null. The counts go in as capacities and come back
    // as the sizes needed, so each refusal tells how large the next buffer must be.
    const auto call = [&] {
        id = -7;
        return getNextSite(domain.empty() ? nullptr : domain.data(), &domainChars, url.empty() ? nullptr : url.data(),
                           &urlChars, account.empty() ? nullptr : account.data(), &accountChars, &id);
    };
    // Buffers are checked in the order domain, URL, account, and the first one too small decides
    // the result. The later counts stay 0 until their turn comes.
    EXPECT_EQ(call(), kNextSiteDomainTooSmall);
    EXPECT_EQ(id, site);
    EXPECT_EQ(domainChars, 16u); // "www.example.com" and its terminator
    EXPECT_EQ(urlChars, 0u);
    // One less than needed: refused again, with the same count.
    domainChars = 15;
    // The vector really has 15 elements, matching the count passed in, so even a wrong write of 15
    // characters would stay inside it.
    domain.assign(15, L'#');
    EXPECT_EQ(call(), kNextSiteDomainTooSmall);
    EXPECT_EQ(domainChars, 16u);
    domain.assign(domainChars, L'#');
    EXPECT_EQ(call(), kNextSiteUrlTooSmall);
    EXPECT_EQ(id, site);
    EXPECT_EQ(urlChars, 29u);
    EXPECT_EQ(accountChars, 0u);
    url.assign(urlChars, L'#');
    EXPECT_EQ(call(), kNextSiteAccountTooSmall);
    EXPECT_EQ(id, site);
    EXPECT_EQ(accountChars, 5u);
    account.assign(accountChars, L'#');
    // The refusals did not move the iterator on: this call still delivers the same site, and only
    // the next one reports the end.
    EXPECT_EQ(call(), kNextSiteHandedOut);
    EXPECT_EQ(id, site);
    // The buffers were filled with '#', so these comparisons hold only if the call wrote the
    // terminators itself.
    EXPECT_EQ(std::wstring(domain.data()), L"www.example.com");
    EXPECT_EQ(std::wstring(url.data()), L"http://www.example.com/login");
    EXPECT_EQ(std::wstring(account.data()), L"anna");
    EXPECT_EQ(call(), kNextSiteNone);
}

TEST_F(SigilboxDll, GetSiteItemFillsWithoutTerminator)
{
    const int site = Site("www.example.com", "http://www.example.com/login", "anna");
    Exec("insert into item (site_id, form_name, item_name, item_id, item_type, item_value) values (" +
         std::to_string(site) + ", 'login', 'long', '', 'text', '" + std::string(5000, 'x') + "')");
    // One element more than the call is told about, to catch a write beyond the given size.
    std::vector<wchar_t> buffer(4096, L'?');
    // The record only identifies the field; its own value plays no part, since the stored text is
    // what comes back.
    const FormFieldRecord longField{L"login", L"long", L"", L"text", L"ignored"};
    getSiteItem(site, &longField, buffer.data(), 4095);
    // Of the 5000 stored characters the first 4095 fill the whole given size, which leaves no room
    // for a terminator.
    EXPECT_EQ(std::wstring(buffer.data(), 4095), std::wstring(4095, L'x'));
    EXPECT_EQ(buffer[4095], L'?') << "nothing past valueChars";

    const FormFieldRecord shortField{L"login", L"user", L"", L"text", L""};
    std::vector<wchar_t> small(10, L'?');
    getSiteItem(site, &shortField, small.data(), 9);
    EXPECT_EQ(std::wstring(small.data()), L"anna");
    // Of the 9 characters given, "anna" takes indexes 0 to 3 and indexes 4 to 8 are zeroed. A
    // shorter value is thus terminated by the padding.
    EXPECT_EQ(std::wstring(small.data() + 4, 5), std::wstring(5, L'\0'));

    // Name and id both empty: nothing found, the buffer is empty.
    const FormFieldRecord nameless{L"login", L"", L"", L"text", L""};
    getSiteItem(site, &nameless, small.data(), 9);
    // The buffer still held "anna" from the previous call, so a lookup that finds nothing must
    // clear it and not just return.
    EXPECT_EQ(std::wstring(small.data(), 9), std::wstring(9, L'\0'));
}

// Every export's failure value for a failing database, and the overwrite
// that fails leaves the old login in place.
TEST_F(SigilboxDll, DatabaseFailuresGiveTheFailureValues)
{
    const int old = Site("www.example.com", "http://www.example.com/login", "anna");
    const std::vector<FormFieldRecord> fields{Field(L"text", L"user", L"bert")};
    // The triggers make SQLite refuse inserts into and deletes from site while reads keep working,
    // so the exports get as far as their write.
    Exec("create trigger fail_insert before insert on site begin select raise(fail, 'no'); end;"
         "create trigger fail_delete before delete on site begin select raise(fail, 'no'); end;");
    {
        NoDialog watch;
        // The URL belongs to another domain than the saved login, so no question comes up and the
        // insert fails at once.
        EXPECT_EQ(addUrl(nullptr, L"http://other.org/", L"", &fields), kAddDatabaseError);
        EXPECT_EQ(removeSiteItem(old), 0);
        EXPECT_FALSE(watch.shown());
    }
    // Deletes work again while inserts still fail. An overwrite that removed the old login for
    // good before storing the new one would lose it here.
    Exec("drop trigger fail_delete;");
    Driver overwrite(L"Sigil Box", [&](HWND dialog) { Press(dialog, IDC_SIGILBOX_OVERWRITE); });
    EXPECT_EQ(addUrl(nullptr, L"http://www.example.com/login", L"", &fields), kAddDatabaseError);
    EXPECT_TRUE(overwrite.shown());
    EXPECT_EQ(Scalar("select count(*) from site where id = " + std::to_string(old)), 1);
    EXPECT_EQ(Scalar("select count(*) from item where site_id = " + std::to_string(old)), 1);
    EXPECT_EQ(Scalar("select count(*) from item where item_value = 'bert'"), 0);
    Exec("drop trigger fail_insert;");

    EXPECT_EQ(removeSiteItem(987654), 1) << "an unknown id removes nothing, successfully";

    // Renaming the table makes every statement that reads site fail, without losing its rows.
    Exec("alter table site rename to site_away;");
    int id = 0;
    std::uint32_t chars = 0;
    resetSiteIterator();
    std::vector<wchar_t> value(8, L'?');
    const FormFieldRecord user{L"login", L"user", L"", L"text", L""};
    getSiteItem(old, &user, value.data(), 8);
    const int found = findSite(nullptr, L"http://www.example.com/login");
    const int next = getNextSite(nullptr, &chars, nullptr, &chars, nullptr, &chars, &id);
    // The name is restored before the results are checked, because later tests and SetUp need the
    // table.
    Exec("alter table site_away rename to site;");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(next, kNextSiteNone);
    // Reading a field needs only the item table, which kept its name.
    EXPECT_EQ(std::wstring(value.data(), 4), L"anna") << "items are still readable";
}

TEST_F(SigilboxDll, SavedLoginsListRemovesWithConfirmation)
{
    const int a = Site("a.example.com", "http://a.example.com/", "anna");
    const int b = Site("b.example.com", "http://b.example.com/", "bert");
    const int c = Site("c.example.com", "http://c.example.com/", "carl");
    std::wstring title, heading0, heading1, heading2, boxText;
    int widths[3] = {};
    std::vector<Row> before, afterNo, afterMiddle, afterLast;
    int selectedAfterMiddle = -2, selectedAtEnd = -2;
    // Stays 0 if neither button of the box is the default one.
    std::atomic<int> boxDefault{0};
    Driver driver(L"Saved Login Data", [&](HWND dialog) {
        title = Text(dialog);
        HWND list = ::GetDlgItem(dialog, IDC_SIGILBOX_LIST);
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
        for (int i = 0; i < 3; ++i) {
            wchar_t text[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            (i == 0 ? heading0 : i == 1 ? heading1 : heading2) = text;
            widths[i] = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
        }
        before = Rows(dialog);
        // Selects a row, presses Remove and answers the confirmation. If no box appears it returns
        // without an answer, and the row counts checked later show it.
        const auto remove = [&](int row, int answer) {
            Select(dialog, row);
            Press(dialog, IDC_SIGILBOX_REMOVE);
            HWND box = WaitForDialog(L"Delete site", 5000);
            if (!box)
                return;
            // 0xFFFF is the id a message box gives its text control.
            boxText = ItemText(box, 0xFFFF);
            for (int button : {IDYES, IDNO})
                if ((::GetWindowLongW(::GetDlgItem(box, button), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    boxDefault = button;
            ::PostMessageW(box, WM_COMMAND, answer, 0);
            // The box closes before the list dialog has acted on the answer; the short sleep gives
            // it time to delete the row and move the selection.
            WaitGone(box, 5000);
            ::Sleep(200);
        };
        remove(1, IDNO);
        afterNo = Rows(dialog);
        // From a, b, c this removes b, so c moves to index 1. The next two calls remove c and then
        // a.
        remove(1, IDYES);
        afterMiddle = Rows(dialog);
        selectedAfterMiddle = Selected(dialog);
        remove(1, IDYES);
        remove(0, IDYES);
        afterLast = Rows(dialog);
        selectedAtEnd = Selected(dialog);
        Press(dialog, IDOK);
    });
    configDlg(nullptr);
    ASSERT_TRUE(driver.shown());
    EXPECT_FALSE(driver.leftOpen());
    EXPECT_EQ(title, L"Saved Login Data");
    EXPECT_EQ(heading0, L"Site");
    EXPECT_EQ(heading1, L"URL");
    EXPECT_EQ(heading2, L"Accounts");
    EXPECT_EQ(widths[0], 100);
    EXPECT_EQ(widths[1], 150);
    EXPECT_EQ(widths[2], 120);
    EXPECT_EQ(boxText, L"Are you sure you want to delete the selected item?");
    // With No as the default, pressing Enter by habit deletes nothing.
    EXPECT_EQ(boxDefault, IDNO);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].id, a);
    EXPECT_EQ(before[1].id, b);
    EXPECT_EQ(before[2].id, c);
    EXPECT_EQ(afterNo.size(), 3u) << "No keeps the row";
    ASSERT_EQ(afterMiddle.size(), 2u);
    EXPECT_EQ(afterMiddle[1].id, c);
    EXPECT_EQ(selectedAfterMiddle, 1) << "the row that moved into the index";
    EXPECT_TRUE(afterLast.empty());
    // With no rows left there is nothing to select.
    EXPECT_EQ(selectedAtEnd, -1);
    EXPECT_EQ(Scalar("select count(*) from site"), 0);
    // Removing a site takes its item rows with it.
    EXPECT_EQ(Scalar("select count(*) from item"), 0);
}

// Controls follow the client area on every size change; tracking limits.
TEST_F(SigilboxDll, ListDialogsLayOutTheirControls)
{
    Site("www.example.com", "http://www.example.com/login", "anna");
    struct Seen {
        RECT client, list, first, second, question;
        POINT minTrack, maxTrack;
    };
    // Sets an outer size of 600 by 450, which lies within the tracking limits checked below and so
    // is not clamped, then reads all rectangles in client coordinates.
    const auto measure = [](HWND dialog, int first, int second, Seen& seen) {
        ::SetWindowPos(dialog, nullptr, 0, 0, 600, 450, SWP_NOMOVE | SWP_NOZORDER);
        ::Sleep(100);
        ::GetClientRect(dialog, &seen.client);
        seen.list = ClientRectOf(dialog, IDC_SIGILBOX_LIST);
        seen.first = ClientRectOf(dialog, first);
        seen.second = ClientRectOf(dialog, second);
        seen.question = ClientRectOf(dialog, IDC_SIGILBOX_QUESTION);
        // Starts zeroed, so a limit reads 0 unless the dialog fills it in.
        MINMAXINFO info{};
        ::SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        seen.minTrack = info.ptMinTrackSize;
        seen.maxTrack = info.ptMaxTrackSize;
    };
    Seen config{};
    Driver configDriver(L"Saved Login Data", [&](HWND dialog) {
        measure(dialog, IDOK, IDC_SIGILBOX_REMOVE, config);
        Press(dialog, IDCANCEL);
    });
    configDlg(nullptr);
    ASSERT_TRUE(configDriver.shown());
    const auto w = [](const RECT& r) { return r.right - r.left; };
    const auto h = [](const RECT& r) { return r.bottom - r.top; };
    const int cw = config.client.right, ch = config.client.bottom;
    // The client area is somewhat smaller than the 600 set outside; more than 500 shows that the
    // resize took effect before measuring.
    EXPECT_GT(cw, 500);
    EXPECT_EQ(config.list.left, 10);
    EXPECT_EQ(config.list.top, 10);
    EXPECT_EQ(w(config.list), cw - 20);
    // The 30 are three gaps of 10: above the list, between list and button, and below the button.
    EXPECT_EQ(h(config.list), ch - h(config.first) - 30);
    EXPECT_EQ(config.first.left, cw - w(config.first) - 10);
    EXPECT_EQ(config.first.top, ch - h(config.first) - 10);
    // The second button stands left of the first: 10 to the edge and 10 between them make 20.
    EXPECT_EQ(config.second.left, cw - w(config.second) - w(config.first) - 20);
    EXPECT_EQ(config.second.top, ch - h(config.second) - 10);
    EXPECT_EQ(config.minTrack.x, 350);
    EXPECT_EQ(config.minTrack.y, 250);
    EXPECT_EQ(config.maxTrack.x, 750);
    EXPECT_EQ(config.maxTrack.y, 550);

    Seen select{};
    Driver selectDriver(L"Sigil Box", [&](HWND dialog) {
        measure(dialog, IDC_SIGILBOX_OVERWRITE, IDC_SIGILBOX_ADD_NEW, select);
        Press(dialog, IDCANCEL);
    });
    // No fields are needed, because the saved login for the same URL alone brings up the dialog.
    const std::vector<FormFieldRecord> fields;
    EXPECT_EQ(addUrl(nullptr, L"http://www.example.com/login", L"", &fields), kAddCancelled);
    ASSERT_TRUE(selectDriver.shown());
    const int sw = select.client.right, sh = select.client.bottom, h8 = h(select.question);
    EXPECT_EQ(select.list.left, 10);
    // The question stands above the list here. At a height of 16 the list would start at 28.
    EXPECT_EQ(select.list.top, h8 + 12);
    EXPECT_EQ(w(select.list), sw - 20);
    // Below the list top at h8 + 12 come a gap of 10, the button and a margin of 10, which makes
    // 32 in all.
    EXPECT_EQ(h(select.list), sh - h8 - h(select.first) - 32);
    EXPECT_EQ(select.first.left, sw - w(select.first) - 10);
    EXPECT_EQ(select.first.top, sh - h(select.first) - 10);
    EXPECT_EQ(select.second.left, sw - w(select.second) - w(select.first) - 20);
    EXPECT_EQ(select.minTrack.x, 350);
    EXPECT_EQ(select.maxTrack.y, 550);
}

TEST_F(SigilboxDll, AboutBoxShowsTheNotice)
{
    std::wstring notice, ok;
    HWND icon = nullptr;
    Driver driver(L"About", [&](HWND dialog) {
        notice = ItemText(dialog, IDC_SIGILBOX_NOTICE);
        ok = ItemText(dialog, IDOK);
        // Asks the static control for its icon; null would mean that none was set.
        icon = reinterpret_cast<HWND>(
            ::SendMessageW(::GetDlgItem(dialog, IDC_SIGILBOX_ABOUT_ICON), STM_GETICON, 0, 0));
        Press(dialog, IDOK);
    });
    aboutDlg(nullptr);
    ASSERT_TRUE(driver.shown());
    EXPECT_FALSE(driver.leftOpen());
    EXPECT_EQ(notice, L"Copyright \u00a9 Vrokmar. All rights reserved.");
    EXPECT_EQ(ok, L"OK");
    EXPECT_NE(icon, nullptr);
}
