// Saving and filling logins on the stand-in browser through the real
// sigilbox.dll (a copy in a folder of its own with a scratch database). A
// watcher thread answers the store's dialogs and the message boxes and
// records what it met; the database is read with SQLite.
#include "hostsim/iehost/StandInBrowser.h"
#include "sigilbox/LibraryLanguage.h"
#include "sigilboxie/PassKeeper.h"
#include "sigilboxie/tests/FormFillerTestSupport.h"

#include <algorithm>

using namespace sigilboxie;
using namespace sigilboxie::test;

namespace {

constexpr wchar_t kUrl[] = L"http://www.example.com/login";
constexpr wchar_t kLater[] = L"http://www.example.com/account/login?next=1";

const std::wstring kSaved = L"Password successfully saved.";
const std::wstring kFailed = L"Error saving password.";
const std::wstring kNothing = L"No password to save.";

// Holds the reference that StandInBrowser_Create returns and gives it back in the destructor, so a
// copied Browser would release it twice. Keep it declared for as long as a test uses the raw
// pointer.
struct Browser {
    Browser() : browser(StandInBrowser_Create(nullptr)) {}
    ~Browser() { browser->Release(); }
    void Load(const wchar_t* url, std::vector<StandInField> fields)
    {
        // A failed ASSERT in a helper ends just this helper, not the test that called it; the
        // failure is still recorded.
        ASSERT_EQ(StandInBrowser_Load(browser, url, L"Example", fields.data(), static_cast<int>(fields.size())), S_OK);
    }
    // Field index -> text of each put_value, in order.
    std::vector<std::pair<int, std::wstring>> Puts() const
    {
        // The browser's record starts anew with a Load but grows over repeated fills of one page:
        // two fills of a two-field page give four entries.
        std::vector<std::pair<int, std::wstring>> puts;
        for (int i = 0; i < StandInBrowser_PutCount(browser); ++i)
            puts.emplace_back(StandInBrowser_PutField(browser, i), StandInBrowser_PutText(browser, i));
        return puts;
    }
    IWebBrowser2* browser;
};

// The id comes last here so that it can be left out, while StandInField takes it before the value;
// the return statement swaps the two.
StandInField Input(const wchar_t* type, const wchar_t* name, const wchar_t* value, const wchar_t* id = nullptr,
                   const wchar_t* form = L"login")
{
    return {L"input", type, name, id, value, form};
}

// Presses a button of the store's list dialog, first row selected.
Watcher::Act Press(int button)
{
    // Posted rather than sent: the watcher thread does not wait for the dialog's handler, which
    // runs on the thread that opened the dialog.
    return [button](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); };
}

constexpr int kAddNew = 1006;
constexpr int kLogin = 1009;

} // namespace

class PassKeeperTest : public StoreSuite {
protected:
    // Runs once for the suite. The tests share one store folder and one loaded library, so
    // whatever a test expects of the whole table depends on what was left there before it.
    static void SetUpTestSuite()
    {
        sigilbox::LoadLanguageModules();
        SetUpStore(L"passkeeper");
    }
};

// Runs one page per outcome of Save. In "no values" a login is already stored, so handing anything
// to the library would bring up its question; the single expected box shows that Save stops
// earlier. In the cancel case the dialog is the one window expected, with neither a success nor an
// error message after it, and the stored row stays as it was.
TEST_F(PassKeeperTest, SaveTellsTheOutcome)
{
    struct Case {
        const char* what;
        std::vector<StandInField> fields;
        bool earlierLogin;   // a saved login of the page: add_url asks how to save
        bool libraryBound;
        std::vector<std::wstring> boxes;
        std::vector<std::string> items;   // name|type|value (a password only as "sealed")
    } cases[] = {
        {"user and password",
         {Input(L"text", L"user", L"anna"), {L"div", nullptr, L"x", nullptr, nullptr, nullptr},
          Input(L"password", L"pass", L"s3cret", L"pw")},
         false, true, {kSaved}, {"user|text|anna|", "pass|password|sealed|pw"}},
        {"email, hidden and an unreadable type are not saved",
         {Input(L"email", L"mail", L"a@b.c"), Input(L"hidden", L"token", L"42"), Input(nullptr, L"odd", L"1"),
          Input(L"text", L"user", L"anna"), Input(L"Password", L"shout", L"x"),
          Input(L"password", L"pass", L"s3cret")},
         false, true, {kSaved}, {"user|text|anna|", "pass|password|sealed|"}},
        {"no values", {Input(L"text", L"user", nullptr), Input(L"password", L"pass", nullptr)}, true, true,
         {kNothing}, {"user|text|bert|"}},
        {"library missing", {Input(L"text", L"user", L"anna"), Input(L"password", L"pass", L"x")}, false, false,
         {kFailed}, {}},
        {"cancel in the store's dialog", {Input(L"text", L"user", L"anna")}, true, true, {L"Sigil Box"},
         {"user|text|bert|"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, and the row check below reads the whole item table, so
        // both tables are emptied first.
        s_store->Exec("delete from site; delete from item;");
        if (c.earlierLogin)
            s_store->Site("www.example.com", Utf8(kUrl), "bert");
        // The library renamed away from the form filler's folder.
        sigilbox::SigilboxLibrary away;
        // This case works in a second folder, so the library that the other cases use keeps its
        // file. A copy left from an earlier run is deleted first, because MoveFileW fails when the
        // target name exists.
        if (!c.libraryBound) {
            StoreFolder renamed(L"passkeeper-renamed");
            ::DeleteFileW((renamed.folder + L"sigilbox.dll.away").c_str());
            ASSERT_TRUE(::MoveFileW((renamed.folder + L"sigilbox.dll").c_str(),
                                    (renamed.folder + L"sigilbox.dll.away").c_str()));
            // The failed Load leaves "away" unbound, which is the state the keeper is to be tested
            // with.
            EXPECT_FALSE(away.Load(renamed.folder));
        }
        // Both operands are lvalues of one type, so the keeper gets one of the two objects
        // themselves and not a temporary.
        PassKeeper keeper(c.libraryBound ? *s_library : away);
        Browser page;
        page.Load(kUrl, c.fields);
        Watcher watcher;   // cancels the store's dialog, confirms boxes
        EXPECT_EQ(keeper.Save(page.browser), S_OK);
        ::Sleep(300);
        // Stop ends the watching and returns the windows met so far, so it comes after the pause
        // that gives a late window time to appear.
        const auto& seen = watcher.Stop();
        std::vector<std::wstring> boxes;
        for (const SeenWindow& w : seen) {
            EXPECT_EQ(w.caption, L"Sigil Box");
            // The store's dialog has no single message to compare, so it is listed by its caption,
            // while a message box is listed by its text. That is why the cancel case expects
            // "Sigil Box".
            boxes.push_back(w.storeDialog ? w.caption : w.text);
        }
        EXPECT_EQ(boxes, c.boxes);
        // A password counts as "sealed" only if its stored value starts with SBX1:. One stored as
        // typed would come back as "s3cret" and fail the comparison.
        const auto items = s_store->Rows(
            "select item_name, item_type, case when item_type = 'password' and item_value like 'SBX1:%' "
            "then 'sealed' else item_value end, item_id, form_name from item order by id");
        std::vector<std::string> expected;
        // Adds the form column that the fields share. An empty id leaves two bars together:
        // "user|text|anna|" becomes "user|text|anna||login".
        for (const std::string& item : c.items)
            expected.push_back(item + "|login");
        EXPECT_EQ(items, expected);
        EXPECT_EQ(page.Puts().size(), 0u) << "saving changes no field";
    }
}

TEST_F(PassKeeperTest, SaveStoresUrlAndTitle)
{
    PassKeeper keeper(*s_library);
    Browser page;
    page.Load(kUrl, {Input(L"text", L"user", L"anna"), Input(L"password", L"pass", L"s3cret")});
    Watcher watcher;
    ASSERT_EQ(keeper.Save(page.browser), S_OK);
    watcher.Stop();
    // The host is stored apart from the full address, and "Example" is the title that
    // Browser::Load gives to each page.
    EXPECT_EQ(s_store->Rows("select domain, url, title from site"),
              std::vector<std::string>{"www.example.com|http://www.example.com/login|Example"});
}

TEST_F(PassKeeperTest, UnreadablePageEndsWithoutMessage)
{
    PassKeeper keeper(*s_library);
    Browser page;   // no page loaded: the document cannot be read
    Watcher watcher;
    // Any failure code will do here; the point is that the keeper reports the failure to its
    // caller and shows the user nothing.
    EXPECT_TRUE(FAILED(keeper.Save(page.browser)));
    EXPECT_TRUE(FAILED(keeper.Fill(page.browser)));
    ::Sleep(300);
    EXPECT_TRUE(watcher.Stop().empty());
}

// Saves one login with three fields, then fills other pages of the same host. A fillable field
// with no saved match is emptied, so "cats" in the search box becomes an empty text, while the
// hidden field gets no put. Pages lacking a field of type "password", in exactly that letter case,
// get no puts whatever.
TEST_F(PassKeeperTest, FillSetsSavedValuesAndEmptiesTheRest)
{
    PassKeeper keeper(*s_library);
    Browser page;
    // 5000 characters go in and the first 4095 are expected back. The test sees just the end
    // result, not whether saving or filling cuts the text.
    const std::wstring longValue(5000, L'w');
    page.Load(kUrl, {Input(L"text", L"user", L"anna"), Input(L"password", L"pass", L"s3cret"),
                     Input(L"text", L"note", longValue.c_str())});
    {
        // The block ends this watcher before the cases start their own, so that two watchers do
        // not answer the same window.
        Watcher watcher;
        ASSERT_EQ(keeper.Save(page.browser), S_OK);
        ASSERT_EQ(watcher.Stop().size(), 1u);
    }

    struct Case {
        const char* what;
        std::vector<StandInField> fields;
        std::vector<std::pair<int, std::wstring>> puts;
    } cases[] = {
        {"a later page of the site with a search box",
         {Input(L"text", L"q", L"cats", nullptr, L"search"), Input(L"text", L"user", L""),
          Input(L"password", L"pass", nullptr), Input(L"hidden", L"token", L"7")},
         {{0, L""}, {1, L"anna"}, {2, L"s3cret"}}},
        {"a value longer than the buffer", {Input(L"password", L"pass", nullptr), Input(L"text", L"note", nullptr)},
         {{0, L"s3cret"}, {1, longValue.substr(0, 4095)}}},
        {"a field without name and id", {Input(L"password", L"pass", nullptr), Input(L"text", nullptr, L"typed")},
         {{0, L"s3cret"}, {1, L""}}},
        {"only text fields", {Input(L"text", L"user", L""), Input(L"text", L"note", L"")}, {}},
        {"no password field of that type", {Input(L"Password", L"pass", L""), Input(L"text", L"user", L"")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Same host as the saved page but another path and a query, so a match cannot come from
        // comparing whole addresses. Loading also clears the puts of the previous case.
        page.Load(kLater, c.fields);
        Watcher watcher;
        EXPECT_EQ(keeper.Fill(page.browser), S_OK);
        EXPECT_TRUE(watcher.Stop().empty());
        EXPECT_EQ(page.Puts(), c.puts);
    }
}

// find_site of the real library hands a saved login only to pages of the
// party that saved it; a page it refuses is left untouched.
TEST_F(PassKeeperTest, FillGoesOnlyToTheSitesOwnParty)
{
    // Site stores a single text item named "user" with the given account and no password. A page
    // that is accepted therefore gets the account in field 0 and an empty text in field 1.
    s_store->Site("www.bank.co.uk", "https://www.bank.co.uk/login", "bank");
    s_store->Site("victim.github.io", "https://victim.github.io/", "victim");
    s_store->Site("192.168.1.4", "http://192.168.1.4/admin", "router");
    s_store->Site("[2001:db8::4]", "http://[2001:db8::4]/admin", "router6");
    s_store->Site("www.example.com", "http://www.example.com/login", "example");
    s_store->Site("", "file:///C:/Users/anna/saved.htm", "local");
    struct Case {
        const wchar_t* url;
        // Names must share more than a public suffix: online.bank.co.uk matches through
        // bank.co.uk, while evil.co.uk shares just co.uk, and github.io counts as such a suffix
        // too. Numeric addresses must be equal as a whole. A login saved over https is refused on
        // http, whereas the one saved over http is accepted on https. A local file is refused even
        // at the very address it was saved from.
        const wchar_t* account;   // null: nothing filled
    } const cases[] = {
        {L"https://www.bank.co.uk/account", L"bank"},
        {L"https://online.bank.co.uk/", L"bank"},
        {L"https://evil.co.uk/", nullptr},
        {L"http://www.bank.co.uk/login", nullptr},
        {L"https://victim.github.io/x", L"victim"},
        {L"https://attacker.github.io/", nullptr},
        {L"http://192.168.1.4/other", L"router"},
        {L"http://10.0.1.4/admin", nullptr},
        {L"http://1.4/", nullptr},
        {L"http://[2001:db8::4]/x", L"router6"},
        {L"http://[2001:db8::5]/admin", nullptr},
        {L"https://mail.example.com/login", L"example"},
        {L"http://example.com.evil.org/login", nullptr},
        {L"http://evilexample.com/login", nullptr},
        {L"file:///C:/Users/anna/saved.htm", nullptr},
        {L"file:///C:/Downloads/evil.htm", nullptr},
    };
    PassKeeper keeper(*s_library);
    Browser page;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.url));
        page.Load(c.url, {Input(L"text", L"user", L""), Input(L"password", L"pass", L"")});
        Watcher watcher;
        EXPECT_EQ(keeper.Fill(page.browser), S_OK);
        EXPECT_TRUE(watcher.Stop().empty());
        std::vector<std::pair<int, std::wstring>> filled;
        // A refused page must show no puts at all, not even the emptying of unmatched fields.
        if (c.account)
            filled = {{0, c.account}, {1, L""}};
        EXPECT_EQ(page.Puts(), filled);
    }
}

// With two saved logins find_site asks which one: a page without a password
// field never gets that far; one with a password field asks once.
TEST_F(PassKeeperTest, FillAsksOnlyOnPasswordPages)
{
    s_store->Site("www.example.com", Utf8(kUrl), "anna");
    s_store->Site("www.example.com", Utf8(kUrl), "bert");
    PassKeeper keeper(*s_library);
    Browser page;
    page.Load(kUrl, {Input(L"text", L"user", L""), Input(L"text", L"q", L"")});
    {
        Watcher watcher;
        EXPECT_EQ(keeper.Fill(page.browser), S_OK);
        EXPECT_TRUE(watcher.Stop().empty()) << "find_site was called";
    }
    page.Load(kUrl, {Input(L"text", L"user", L""), Input(L"password", L"pass", L"")});
    // Without an action the watcher would cancel the dialog; this one presses the login button on
    // the selected first row.
    Watcher watcher(Press(kLogin));
    EXPECT_EQ(keeper.Fill(page.browser), S_OK);
    ASSERT_EQ(watcher.Stop().size(), 1u);
    const auto puts = page.Puts();
    ASSERT_EQ(puts.size(), 2u);
    // The order of the rows in the dialog is not part of the test, so either account may be the
    // first one.
    EXPECT_TRUE(puts[0].second == L"anna" || puts[0].second == L"bert") << Utf8(puts[0].second);
}

// A document event that arrives while the choice dialog is open (its
// message loop runs on this thread) starts no second fill.
TEST_F(PassKeeperTest, FillWhileTheChoiceIsOpenIsIgnored)
{
    s_store->Site("www.example.com", Utf8(kUrl), "anna");
    s_store->Site("www.example.com", Utf8(kUrl), "bert");
    PassKeeper keeper(*s_library);
    Browser page;
    page.Load(kUrl, {Input(L"text", L"user", L""), Input(L"password", L"pass", L"")});

    // The second "DocumentComplete": a message to a window of this thread,
    // handled inside the dialog's loop.
    static PassKeeper* s_keeper;
    // A window procedure is a plain function pointer, so its lambda cannot capture; these statics
    // carry the keeper, the browser and the results to it.
    static IWebBrowser2* s_browser;
    static HRESULT s_nested;
    static int s_readsBefore, s_readsAfter;
    s_keeper = &keeper;
    s_browser = page.browser;
    // Stays a failure code unless the event is really handled. The two read counts would be equal
    // even then, so the S_OK check below is what proves that the nested call took place.
    s_nested = E_UNEXPECTED;
    WNDCLASSW cls{};
    cls.lpszClassName = L"PassKeeperEvents";
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_APP)
            return ::DefWindowProcW(hwnd, msg, wp, lp);
        s_readsBefore = StandInBrowser_DocumentReads(s_browser);
        s_nested = s_keeper->Fill(s_browser);
        s_readsAfter = StandInBrowser_DocumentReads(s_browser);
        return 0;
    };
    ::RegisterClassW(&cls);
    // A message-only window belongs to the thread that creates it, so its posted messages are
    // handled by whichever loop this thread runs, here the dialog's.
    HWND events = ::CreateWindowW(L"PassKeeperEvents", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  cls.hInstance, nullptr);
    ASSERT_NE(events, nullptr);

    // Atomic because the watcher's thread writes them, and declared before the watcher so that
    // they outlive it. The -1 tells "never counted" from a count of zero.
    std::atomic<int> dialogsAfterEvent{-1};
    std::atomic<int> storeDialogs{0};
    Watcher watcher([&](HWND dialog) {
        // The counter is read before it grows: the first dialog sees 0 and goes on, a second one
        // sees 1 and is cancelled, so a failing test ends instead of hanging.
        if (storeDialogs++ > 0) {   // a nested fill's dialog
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        ::PostMessageW(events, WM_APP, 0, 0);
        ::Sleep(700);
        // A nested fill would have opened a second choice dialog by now.
        int shown = 0;
        ::EnumThreadWindows(
            ::GetWindowThreadProcessId(dialog, nullptr),
            [](HWND w, LPARAM count) -> BOOL {
                // Control 1007 is used to recognise the choice dialog among the thread's windows.
                if (::IsWindowVisible(w) && ::GetDlgItem(w, 1007))
                    ++*reinterpret_cast<int*>(count);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        dialogsAfterEvent = shown;
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kLogin, BN_CLICKED), 0);
    });
    EXPECT_EQ(keeper.Fill(page.browser), S_OK);
    // The watcher is stopped before the events window is destroyed, because its action posts to
    // that window.
    const auto seen = watcher.Stop();
    ::DestroyWindow(events);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(dialogsAfterEvent, 1);
    EXPECT_EQ(s_nested, S_OK);
    EXPECT_EQ(s_readsAfter, s_readsBefore) << "the nested fill read the page";
    EXPECT_EQ(page.Puts().size(), 2u) << "the first fill still completes";
    // Once it has ended, the next event fills again.
    Watcher again(Press(kLogin));
    EXPECT_EQ(keeper.Fill(page.browser), S_OK);
    // The dialog is asked for again, so the earlier choice was not kept; the page was not
    // reloaded, hence four puts in total.
    EXPECT_EQ(again.Stop().size(), 1u);
    EXPECT_EQ(page.Puts().size(), 4u);
}
