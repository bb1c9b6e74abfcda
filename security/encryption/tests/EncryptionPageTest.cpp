// The "Encryption Settings" page driven through its radio buttons, edits
// and Apply button over a device with the six data areas: protect, change
// and remove reach the files, the settings rows and the main window's
// messages; broken rules, a wrong old password and a main window that
// refuses the change touch nothing; the next start's prompt takes the new
// password only.
#include "EncryptionTestSupport.h"

#include "core/security/DataEncryptionPassword.h"
#include "security/encryption/CEncryptionLoginDlg.h"
#include "security/encryption/CEncryptionSettingsDlg.h"
#include "security/encryption/EncryptionPagesRes.h"
#include "security/vault/VaultFiles.h"
#include "sigilbox/LoginStore.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/tests/SigilboxTestSupport.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The page sends both messages to the window it is given as the main window. A 0 in answer to the
// first one stops the change before any file or settings row is written; the second one follows a
// finished change.
constexpr UINT kBeforeChange = WM_USER + 14;
constexpr UINT kAfterChange = WM_USER + 15;

// The main window's side: answers WM_USER+14 with s_answer and records the
// two messages with their wParam.
struct MainStandIn {
    // Static, because Proc is a plain window callback that has no object to ask. The tests
    // therefore reach the answer and the record through the class name.
    static inline LRESULT s_answer = 1;
    static inline std::vector<std::pair<UINT, WPARAM>> s_seen;

    // Everything but the two messages must go on to DefWindowProcW: without its answer to
    // WM_NCCREATE, CreateWindowExW would fail and window would stay null.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kBeforeChange || message == kAfterChange) {
            s_seen.push_back({message, wParam});
            return message == kBeforeChange ? s_answer : 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    // Registering the class succeeds only for the first object in a process. Later calls fail
    // because the name is taken, which does no harm: CreateWindowExW finds the class registered
    // before, with the same Proc.
    MainStandIn()
    {
        WNDCLASSW kind{};
        kind.lpfnWndProc = &Proc;
        kind.hInstance = ::GetModuleHandleW(nullptr);
        kind.lpszClassName = L"ZentavoEncryptionMainStandIn";
        ::RegisterClassW(&kind);
        window = ::CreateWindowExW(0, kind.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   kind.hInstance, nullptr);
        // The statics outlive the object, so a refusal or messages left by one test would
        // otherwise carry over into the next.
        s_answer = 1;
        s_seen.clear();
    }
    ~MainStandIn() { ::DestroyWindow(window); }

    HWND window = nullptr;
};

// Files over the six areas; false: kept plain by the area's filter.
const std::map<std::wstring, bool> kFiles = {
    {L"\\data\\My Documents\\letter.txt", true},     {L"\\data\\My Documents\\photos\\cat.jpg", true},
    {L"\\data\\My Folders\\Pair1\\notes.txt", true}, {L"\\data\\Browsing\\history.dat", true},
    {L"\\settings\\My Favorites\\order.ini", false}, {L"\\data\\OE\\Inbox.dbx", true},
    {L"\\data\\OE\\Backup.dsc", false},              {L"\\data\\WinMail\\mail.eml", true},
    {L"\\data\\Outlook\\store.pst", true},
};

// The saved password of site 1 as the library reads it from a copy of the
// vault opened under `password`; "(none)" when file or key refuse it.
std::wstring SavedPassword(const std::wstring& db, const std::wstring& password)
{
    // The check runs on a copy, so whatever DecryptDatabase does to the file leaves the device's
    // own vault as it was for the next check.
    const std::wstring copy = db + L".check";
    ::CopyFileW(db.c_str(), copy.c_str(), FALSE);
    std::wstring value = L"(none)";
    const vault::DecryptResult decrypted = vault::DecryptDatabase(copy, password.c_str());
    // kPlain counts as opened too. For a vault that is not sealed, the password then still has to
    // prove itself in get_field_value, which receives it as the store's secret.
    if (decrypted == vault::DecryptResult::kPlain || decrypted == vault::DecryptResult::kDecrypted) {
        // The secret is the password's raw wide characters without the terminator, its length
        // given in bytes: "Zweites" has 7 characters and so makes 14 bytes.
        const sigilbox::StoreSettings store{
            sigilbox::ToUtf8(copy), sigilbox::ProtectSecret(reinterpret_cast<const std::uint8_t*>(password.data()),
                                                            password.size() * sizeof(wchar_t))};
        std::wstring found;
        if (sigilbox::get_field_value(store, 1, {L"login", L"pass", L"", L"password", L""}, found))
            value = found;
    }
    ::DeleteFileW(copy.c_str());
    return value;
}

// Only makes up the name; the folder itself appears when files are written below it. The process
// id keeps parallel runs apart and the counter keeps the tests of one run apart. GetTempPathW ends
// its path with a backslash, so none is added.
std::wstring TempRoot()
{
    static int counter = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"zentavo-enc-page-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

} // namespace

class EncryptionPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadEnglishTexts(); }

    EncryptionPage() : device(TempRoot()) {}

    void SetUp() override
    {
        int n = 0;
        for (const auto& [path, encrypted] : kFiles) {
            // n is raised here, so the fill below already uses the next value. The map runs in
            // path order: history.dat comes first with 900 bytes starting 1, 14, 27, letter.txt
            // second with 1111 bytes starting 2, 15, 28. No two files share size or contents, so a
            // mix-up would show.
            std::string bytes(900 + 211 * n++, '\0');
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 13 + n) & 0xff);
            WriteBytes(device.root + path, bytes);
            original[path] = bytes;
        }
        // Starts from encryption switched off. The password in memory belongs to the whole process
        // and is cleared as well, so that nothing of an earlier test counts.
        rows.settings.WriteSetting(12, L"0");
        ClearDataEncryptionPassword();
        // Records each box and answers OK at once; a real box would hold up the SendMessage in
        // Apply. The runner keeps a pointer to this fixture, which is why ClosePage takes it out
        // again before the fixture goes.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> lock(m_lock);
            boxes.push_back(r.text ? r.text : L"");
            return static_cast<int>(MB_RESULT_OK);
        });
        RECT rect{0, 0, 520, 680};
        ASSERT_TRUE(owner.Create(nullptr, L"Encryption page test", WS_POPUP | WS_VISIBLE, rect, nullptr, 0));
        host.SetMainWindow(owner.Hwnd());
        // The two change messages go to main.window, not to owner, which is why MainStandIn sees
        // them.
        page = std::make_unique<CEncryptionSettingsDlg>(owner.Hwnd(), rows.settings, main.window, [] {});
        ASSERT_TRUE(page->Create());
        page->ShowWindow(SW_SHOW);
    }

    void TearDown() override
    {
        // The page must go first: its window is destroyed before its object and its owner, and
        // only then is the device's folder deleted.
        ClosePage(page, owner);
        ClearDataEncryptionPassword();
        DeleteDirectoryTree(device.root.c_str(), nullptr, false);
    }

    HWND Item(UINT id) { return page->GetDlgItem(id); }
    bool Checked(UINT id) { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(UINT id) { return ::IsWindowEnabled(Item(id)) != FALSE; }

    // Picks the radio button, fills the four edits and clicks Apply.
    void Apply(UINT radio, const std::wstring& old, const std::wstring& password, const std::wstring& confirmation,
               const std::wstring& hint)
    {
        // BM_SETCHECK neither clears the other buttons nor tells the page, so all three are set by
        // hand and the click is sent separately.
        for (UINT id : {IDC_ENC_RADIO_PROTECT, IDC_ENC_RADIO_NONE, IDC_ENC_RADIO_CHANGE})
            ::SendMessageW(Item(id), BM_SETCHECK, id == radio ? BST_CHECKED : BST_UNCHECKED, 0);
        // The click comes before the texts, so nothing its handler does to the edits can undo what
        // is filled in next.
        page->SendMessage(WM_COMMAND, MAKEWPARAM(radio, BN_CLICKED), reinterpret_cast<LPARAM>(Item(radio)));
        const std::pair<UINT, const std::wstring*> edits[] = {
            {IDC_ENC_OLD, &old}, {IDC_ENC_NEW, &password}, {IDC_ENC_CONFIRM, &confirmation}, {IDC_ENC_HINT, &hint}};
        // WM_SETTEXT works on disabled edits and ignores their length limit, so the page's own
        // rules get to see whatever a case passes in.
        for (const auto& [id, text] : edits)
            ::SetWindowTextW(Item(id), text->c_str());
        // Sent rather than posted: the call returns after the page has handled Apply, so a test
        // can check files, rows and boxes straight away.
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDOK)));
    }

    std::vector<std::wstring> TakeBoxes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Leaves the list empty, so each check sees only the boxes shown since the one before.
        return std::exchange(boxes, {});
    }

    // Every file as it was written.
    bool AllOriginal()
    {
        // A missing file reads as empty and so counts as changed, because each file was written
        // with at least 900 bytes.
        for (const auto& [path, bytes] : original)
            if (ReadBytes(device.root + path) != bytes)
                return false;
        return true;
    }
    // The encrypted ones carry a header and whole blocks, the others are as written.
    bool AllProtected()
    {
        for (const auto& [path, encrypted] : kFiles) {
            const std::string now = ReadBytes(device.root + path);
            const size_t plain = original[path].size();
            // For letter.txt with its 1111 bytes, 1161 passes: 1161 - 41 = 1120, which is 70
            // blocks of 16. 1145 would be whole blocks too, but lies below 1111 + 41 = 1152 and
            // fails.
            const bool ok = encrypted ? now.size() >= plain + 41 && (now.size() - 41) % 16 == 0 && now != original[path]
                                      : now == original[path];
            if (!ok)
                return false;
        }
        return true;
    }
    bool RowsName(const wchar_t* password)
    {
        // The three places that hold the password's state must agree: row 12 says on, the verifier
        // in row 6 takes the password, and the copy in memory equals it. The default 0 makes a
        // missing row 12 count as off.
        return rows.settings.ReadSettingInt(12, 0) == 1 && PasswordMatchesStored(password, rows.Row6()) &&
               std::wstring(g_dataEncryptionPassword) == password;
    }
    // Expected texts come from the loaded language table, so a test pins down which text is shown
    // and not its wording.
    std::wstring Text(UINT id) { return CMultilangSupport::Instance().GetString(id); }
    std::wstring Status() { return LabelText(page->Hwnd(), IDC_ENC_STATUS); }

    TestUiHost host;
    AreaDevice device;
    ScratchSettings rows;
    MainStandIn main;
    fw::Window owner;
    std::unique_ptr<CEncryptionSettingsDlg> page;
    std::map<std::wstring, std::string> original;
    std::vector<std::wstring> boxes;

private:
    std::mutex m_lock;
};

// One pass through a password's whole life. The steps build on each other: each Apply starts from
// the files, rows and page state the one before left behind.
TEST_F(EncryptionPage, ProtectChangeAndRemoveThroughTheButtons)
{
    // Off: only Protect, with the new pair; the hint takes 50 characters.
    EXPECT_TRUE(Checked(IDC_ENC_RADIO_PROTECT));
    EXPECT_TRUE(Enabled(IDC_ENC_RADIO_PROTECT));
    EXPECT_FALSE(Enabled(IDC_ENC_RADIO_NONE));
    EXPECT_FALSE(Enabled(IDC_ENC_RADIO_CHANGE));
    EXPECT_FALSE(Enabled(IDC_ENC_OLD));
    EXPECT_TRUE(Enabled(IDC_ENC_NEW));
    // The edit holds more than the 40 characters the rule allows. A hint of 41 to 50 can therefore
    // be typed in and is turned down only on Apply.
    EXPECT_EQ(::SendMessageW(Item(IDC_ENC_HINT), EM_GETLIMITTEXT, 0, 0), 50);
    EXPECT_EQ(Status(), Text(124));

    Apply(IDC_ENC_RADIO_PROTECT, L"", L"Neu-Kennwort", L"Neu-Kennwort", L"a hint");
    // Text 643 also appears when the main window refuses, so the box alone proves nothing; the
    // checks on files and rows show that the change took place.
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    const std::vector<std::pair<UINT, WPARAM>> messages = {{kBeforeChange, 150}, {kAfterChange, 150}};
    EXPECT_EQ(MainStandIn::s_seen, messages);
    EXPECT_TRUE(AllProtected());
    EXPECT_TRUE(RowsName(L"Neu-Kennwort"));
    EXPECT_EQ(rows.settings.ReadSettingString(5, L""), std::wstring(L"a hint"));
    EXPECT_EQ(Status(), Text(125));
    EXPECT_TRUE(Checked(IDC_ENC_RADIO_CHANGE));
    EXPECT_FALSE(Enabled(IDC_ENC_RADIO_PROTECT));
    EXPECT_EQ(WindowText(Item(IDC_ENC_NEW)), L"") << "the edits are emptied after Apply";

    MainStandIn::s_seen.clear();
    Apply(IDC_ENC_RADIO_CHANGE, L"Neu-Kennwort", L"Zweites", L"Zweites", L"");
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    EXPECT_TRUE(AllProtected());
    EXPECT_TRUE(RowsName(L"Zweites"));
    // With "x" as the default, an empty result can come only from the stored row: an empty hint
    // replaces the earlier one.
    EXPECT_EQ(rows.settings.ReadSettingString(5, L"x"), std::wstring());

    // The next start: the prompt refuses the old password and takes the new.
    ClearDataEncryptionPassword();
    {
        CEncryptionLoginDlg prompt(nullptr, rows.settings, device.Environment());
        // DoModal holds this thread until the prompt closes, so the typing has to come from a
        // second one.
        std::thread user([] {
            HWND window = WaitForOwnWindow(L"Zentavo - Login", 10000);
            if (!window)
                return;
            // The wrong password must leave the prompt open, as the second Login goes to the same
            // window.
            Login(window, L"Neu-Kennwort");
            Login(window, L"Zweites");
            // If the prompt is still there after ten seconds it is cancelled, so that DoModal
            // returns and the test fails instead of hanging.
            if (!WaitUntilGone(window, 10000))
                ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(prompt.DoModal(), CEncryptionLoginDlg::kAccepted);
        // The thread must be joined before the block ends, since destroying a thread that is still
        // joinable ends the process.
        user.join();
    }
    EXPECT_EQ(TakeBoxes().size(), 1u) << "the old password is refused once";
    // The prompt has put the accepted password back into memory, which was cleared before it
    // opened.
    EXPECT_STREQ(g_dataEncryptionPassword, L"Zweites");

    Apply(IDC_ENC_RADIO_NONE, L"Zweites", L"", L"", L"");
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    EXPECT_TRUE(AllOriginal());
    // The default is 1 here, so a missing row would not pass for encryption switched off.
    EXPECT_EQ(rows.settings.ReadSettingInt(12, 1), 0);
    EXPECT_EQ(rows.Row6(), L"");
    EXPECT_EQ(g_dataEncryptionPassword[0], L'\0');
    EXPECT_EQ(Status(), Text(124));
    EXPECT_TRUE(Checked(IDC_ENC_RADIO_PROTECT));
}

// The password vault on the device follows the data-encryption password:
// sealed under it by Protect, moved to the new one by Change, back under
// the built-in vault password by Remove, every saved login readable at
// each step and by no other password.
TEST_F(EncryptionPage, VaultFollowsThePasswordAndKeepsEveryLogin)
{
    // SetUp has already made this settings folder by writing My Favorites below it; CopyFileW
    // would not create it.
    const std::wstring db = device.root + L"\\settings\\sigilbox.db";
    const std::wstring builtIn = vault::kDefaultDatabasePassword;
    ASSERT_TRUE(::CopyFileW((sigilbox::test::BinDir() + L"sigilbox.db").c_str(), db.c_str(), FALSE));
    const sigilbox::StoreSettings store{
        sigilbox::ToUtf8(db), sigilbox::ProtectSecret(reinterpret_cast<const std::uint8_t*>(builtIn.data()),
                                                      builtIn.size() * sizeof(wchar_t))};
    ASSERT_EQ(sigilbox::save_login(store, L"https://www.bank.co.uk/login", L"Bank",
                                   {{L"login", L"pass", L"", L"password", L"s3cret"}}, 0),
              1);
    // Shows that the helper can read the login before anything is sealed. Without this, a later
    // "(none)" might only mean that the login was never there.
    ASSERT_EQ(SavedPassword(db, builtIn), L"s3cret");

    Apply(IDC_ENC_RADIO_PROTECT, L"", L"Neu-Kennwort", L"Neu-Kennwort", L"");
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    EXPECT_FALSE(vault::IsSqliteFile(db));
    EXPECT_EQ(SavedPassword(db, L"Neu-Kennwort"), L"s3cret");
    EXPECT_EQ(SavedPassword(db, builtIn), L"(none)");

    Apply(IDC_ENC_RADIO_CHANGE, L"Neu-Kennwort", L"Zweites", L"Zweites", L"");
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    EXPECT_FALSE(vault::IsSqliteFile(db));
    EXPECT_EQ(SavedPassword(db, L"Zweites"), L"s3cret");
    EXPECT_EQ(SavedPassword(db, L"Neu-Kennwort"), L"(none)");
    EXPECT_EQ(SavedPassword(db, builtIn), L"(none)");

    Apply(IDC_ENC_RADIO_NONE, L"Zweites", L"", L"", L"");
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    // A readable SQLite file again, yet the login still depends on the password: the built-in one
    // reads it and "Zweites" does not.
    EXPECT_TRUE(vault::IsSqliteFile(db));
    EXPECT_EQ(SavedPassword(db, builtIn), L"s3cret");
    EXPECT_EQ(SavedPassword(db, L"Zweites"), L"(none)");
}

// Each of these stops before anything is written: the device's files and
// the settings file stay byte for byte as they were, and the main window
// hears of a change only when the rules passed.
TEST_F(EncryptionPage, RefusedChangesTouchNothing)
{
    // Begins with encryption on, because the cases below all use Change, which needs an old
    // password to check.
    Apply(IDC_ENC_RADIO_PROTECT, L"", L"Erstes", L"Erstes", L"");
    ASSERT_TRUE(RowsName(L"Erstes"));
    TakeBoxes();

    // These table texts carry a place for a number, so the limit is printed into them just as the
    // user reads it.
    auto formatted = [this](UINT id, int number) {
        wchar_t text[512];
        std::swprintf(text, 512, Text(id).c_str(), number);
        return std::wstring(text);
    };
    const std::wstring p20(20, L'p'), p21(21, L'p'), h40(40, L'h'), h41(41, L'h');
    struct Case {
        const char* name;
        std::wstring old, password, confirmation, hint;
        LRESULT mainAnswer;
        std::wstring box;
        bool mainAsked;
    };
    // The first five cases each break one rule and keep the other entries valid, so the box shows
    // which rule stopped the change. The last one breaks none and is stopped only by the main
    // window's 0.
    const Case cases[] = {
        {"21 characters", L"Erstes", p21, p21, L"", 1, formatted(185, 20), false},
        {"hint of 41", L"Erstes", p20, p20, h41, 1, formatted(304, 40), false},
        {"confirmation differs", L"Erstes", L"Zweites", L"zweites", L"", 1, Text(175), false},
        {"empty password", L"Erstes", L"", L"", L"", 1, Text(184), false},
        {"old password in other letter case", L"ERSTES", p20, p20, h40, 1, Text(203), false},
        {"main window answers 0", L"Erstes", p20, p20, h40, 0, Text(643), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each case, since the files are encrypted by now and cannot be compared
        // with the bytes SetUp wrote.
        const std::map<std::wstring, std::string> before = [&] {
            std::map<std::wstring, std::string> files;
            for (const auto& [path, encrypted] : kFiles)
                files[path] = ReadBytes(device.root + path);
            return files;
        }();
        const std::string settingsBefore = rows.FileBytes();
        MainStandIn::s_answer = c.mainAnswer;
        MainStandIn::s_seen.clear();
        Apply(IDC_ENC_RADIO_CHANGE, c.old, c.password, c.confirmation, c.hint);
        EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{c.box});
        // The page checks its own rules, the old password included, before it asks the main
        // window.
        EXPECT_EQ(!MainStandIn::s_seen.empty(), c.mainAsked);
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(ReadBytes(device.root + path), bytes);
        EXPECT_EQ(rows.FileBytes(), settingsBefore);
        EXPECT_TRUE(RowsName(L"Erstes"));
    }
    // 20 characters and a hint of 40 are taken.
    MainStandIn::s_answer = 1;
    // The longest values allowed go through on the same page that has just refused six changes.
    // The answer had to return to 1 first, because the last case left it at 0.
    Apply(IDC_ENC_RADIO_CHANGE, L"Erstes", p20, p20, h40);
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(643)});
    EXPECT_TRUE(RowsName(p20.c_str()));
    EXPECT_EQ(rows.settings.ReadSettingString(5, L""), h40);
    EXPECT_TRUE(AllProtected());

    // Protect while it is on is not offered; Remove under a wrong password
    // is refused with 203.
    Apply(IDC_ENC_RADIO_NONE, L"Erstes", L"", L"", L"");
    // "Erstes" was right until the change just above and is now the wrong password.
    EXPECT_EQ(TakeBoxes(), std::vector<std::wstring>{Text(203)});
    EXPECT_TRUE(AllProtected());
    Apply(IDC_ENC_RADIO_NONE, p20, L"", L"", L"");
    EXPECT_TRUE(AllOriginal());
}
