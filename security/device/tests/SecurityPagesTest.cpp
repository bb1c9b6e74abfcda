// The controller device's password page (122), area sizes page (148) and
// device configuration dialog (144), driven through their controls over the
// scripted adapter, whose areas are P: and Q: of the test prefix: which
// choices each device state offers, the refusals and their order, the
// user's files moved into the private area and back, the main window's
// before and after messages, and the jobs each choice posts.
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "device/tests/DeviceTestSupport.h"
#include "platform/framework/windows/Window.h"
#include "security/device/CDeviceConfiguration.h"
#include "security/device/CSecuritySettingsDlg.h"
#include "security/device/CSettingsAdvanceDlg.h"
#include "security/device/DeviceAreaSizes.h"
#include "security/device/SecurityPagesRes.h"
#include "security/device/tests/AreaFiles.h"
#include "security/device/tests/ChooserTestHost.h"
#include "security/device/tests/ScriptedAdapter.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace areafiles;

namespace {

// Drives the real page windows and the modal dialog on the test's own thread against an adapter
// whose fields are the device's state and whose two areas are folders on disk. The fixture sends a
// page the messages that its controls would send, and then reads four records: the stored message
// boxes, the adapter's list of calls, what MainStandIn received and the contents of the folders.
// Message boxes go to a runner that stores them and returns a preset answer, so a click runs to
// its end without a user. Jobs may still be running after a click, so the call list is read only
// once the adapter is idle. The Take helpers empty what they return, while MainStandIn's record is
// static and is cleared by hand between steps.
constexpr UINT kBefore = WM_USER + 12;
constexpr UINT kAfter = WM_USER + 13;
// 64 bits wide, so the capacities built from it are 64-bit as well: 1024 * kMB is 1073741824
// bytes, or 1048576 KB.
constexpr uint64_t kMB = 1ull << 20;

// Expected wording is looked up by string number in the selected language, so a test pins which
// message was chosen and not its words. It needs the English table that SetUpTestSuite selects.
std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// The main window's side: answers WM_USER+12 with s_answer and records both
// messages with their wParam.
struct MainStandIn {
    // Static because a window procedure has no object to reach. 1 lets a change go on; a test sets
    // 0 to have the main window refuse it.
    static inline LRESULT s_answer = 1;
    // Message and wParam in order of arrival. The pages pass their own number, 122 or 148, as
    // wParam, so an entry also tells which page sent it.
    static inline std::vector<std::pair<UINT, WPARAM>> s_seen;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kBefore || message == kAfter) {
            s_seen.push_back({message, wParam});
            return message == kBefore ? s_answer : 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // The class outlives the window, so from the second fixture on the registration fails and the
    // window is created from the class already registered. The result is therefore not checked.
    MainStandIn()
    {
        WNDCLASSW kind{};
        kind.lpfnWndProc = &Proc;
        kind.hInstance = ::GetModuleHandleW(nullptr);
        kind.lpszClassName = L"ZentavoSecurityMainStandIn";
        ::RegisterClassW(&kind);
        window = ::CreateWindowExW(0, kind.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   kind.hInstance, nullptr);
        // Each test builds a new fixture but the statics live on; without this reset a refusal or
        // a message from the test before would leak into the next one.
        s_answer = 1;
        s_seen.clear();
    }
    ~MainStandIn() { ::DestroyWindow(window); }
    HWND window = nullptr;
};

// Message boxes on the windows' thread, as the start-up window runs them.
class PagesHost : public ChooserHost {
public:
    DWORD GetUiThreadId() override { return m_thread; }

private:
    // Taken while the fixture is built, on the thread that later creates the pages, so the host
    // names that thread as the one for user interface work.
    DWORD m_thread = GetCurrentThreadId();
};

// The explanation before a re-partition is recorded instead of shown.
template <typename Base> class Recorded : public Base {
public:
    using Base::Base;
    // One pair for each explanation asked for: the total and the private size in MB. The length
    // shows whether the user would have been told at all, the values show what.
    std::vector<std::pair<float, float>> explained;

protected:
    // Runs in place of the base class's window when the page calls this virtual method, so nothing
    // waits for a user in the middle of a re-partition.
    void ShowResizeExplanation(float totalMB, float privateMB) override { explained.emplace_back(totalMB, privateMB); }
};

// Holds what one message box asked for, with the strings copied out of the request, so it can be
// read long after the box has been answered.
struct Box {
    std::wstring caption, text;
    UINT buttons, picture;
    // Whether the window in visibleDuringBox was on the screen when the box came up; false as well
    // when no window was named.
    bool ownerVisible;
};

class SecurityPagesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture. The library is loaded only if no other suite
    // in this process has loaded it, but English is selected either way, because Text and the
    // pages must read the same table.
    static void SetUpTestSuite()
    {
        CMultilangSupport& language = CMultilangSupport::Instance();
        if (!language.IsLanguageLoaded(kEnglish))
            language.LoadLanguageLibrary(kEnglish, (ExeFolder() + L"LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
    }

    void SetUp() override
    {
        scratch = MakeScratch(L"pages");
        // Every path the program asks for points below the scratch folder, so settings and
        // temporary files of one test go away with it in TearDown.
        environment.Set(L"QVX_HOST_EXEC_PATH", scratch + L"\\host");
        environment.Set(L"QVX_HOST_TEMP_PATH", scratch + L"\\host\\Temp");
        environment.Set(L"QVX_HOST_APPDATA_PATH", scratch + L"\\appdata");
        environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", scratch + L"\\settings");
        // Only a pointer to the member is handed over, so TearDown has to take it back before the
        // fixture is destroyed.
        SetAppEnvironment(&environment);
        adapter.areaFolder1 = ScriptedAdapter::kPublicFolder;
        adapter.areaFolder2 = ScriptedAdapter::kPrivateFolder;
        // The area folders have fixed names shared by all the tests; files left by a run that
        // broke off would otherwise show up in the snapshots.
        adapter.WipeAreas();
        adapter.letter1 = L'P';
        adapter.letter2 = L'Q';
        // The letter of the public area. The protect tests set it to 0 to get the refusal with
        // text 404.
        adapter.dataLetter = L'P';
        adapter.capabilities = kCapPasswordOnSecurityPage | kCapPasswordHint;
        // The runner captures this fixture, so it must be removed before the fixture goes. The
        // lock lets a box be recorded from another thread while the test takes the list.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> guard(m_lock);
            // A null caption or text becomes an empty string, since a std::wstring must not be
            // built from a null pointer. The refusals of the password page are expected to have an
            // empty caption.
            boxes.push_back({r.caption ? r.caption : L"", r.text ? r.text : L"", r.buttons, r.pictureId,
                             visibleDuringBox && ::IsWindowVisible(visibleDuringBox) != FALSE});
            return answer;
        });
        RECT rect{0, 0, 520, 680};
        // A fatal failure here keeps the test's body from running, but TearDown still runs, which
        // is why it checks the pages before using them.
        ASSERT_TRUE(owner.Create(nullptr, L"Security pages test", WS_POPUP | WS_VISIBLE, rect, nullptr, 0));
    }
    void TearDown() override
    {
        // Comes first, so that no job is still at work on the folders or reporting to a page while
        // these are being removed.
        adapter.WaitIdle();
        if (page122)
            page122->DestroyWindow();
        if (page148)
            page148->DestroyWindow();
        // The windows are destroyed before their objects, and both before the owner window they
        // were created on.
        page122.reset();
        page148.reset();
        owner.DestroyWindow();
        MessageBoxService::Instance().SetRunner(nullptr);
        adapter.WipeAreas();
        SetAppEnvironment(nullptr);
        DeleteDirectoryTree(scratch.c_str(), nullptr, false);
    }

    // The page starts from the adapter's fields as they are at this call, so a test sets the flags
    // and capabilities first or calls UpdateControls afterwards. The callback appends each busy
    // change to busy.
    void OpenPasswordPage()
    {
        page122 = std::make_unique<Recorded<CSecuritySettingsDlg>>(owner.Hwnd(), main.window,
                                                                   [this](bool b) { busy.push_back(b); });
        // An ASSERT in a helper leaves only the helper: the test goes on after a failed Create.
        ASSERT_TRUE(page122->Create());
        page122->ShowWindow(SW_SHOW);
    }
    void OpenPartitionPage()
    {
        page148 = std::make_unique<Recorded<CSettingsAdvanceDlg>>(owner.Hwnd(), main.window,
                                                                  [this](bool b) { busy.push_back(b); });
        ASSERT_TRUE(page148->Create());
        page148->ShowWindow(SW_SHOW);
    }
    // The password page wins when both are open, so Item, Click and the other helpers then never
    // reach page 148. At least one page must be open, because page148 is dereferenced without a
    // check.
    fw::Window& Page() { return page122 ? static_cast<fw::Window&>(*page122) : *page148; }
    HWND Item(UINT id) { return Page().GetDlgItem(id); }
    bool Checked(UINT id) { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(UINT id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
    // Reads the control's own style bit. IsWindowVisible would also answer false for a shown
    // control whose parent is hidden.
    bool Visible(UINT id) { return (::GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // A PlumeLabel is asked for the text it holds itself; any other control gives its window text,
    // cut at 255 characters. The cast yields null for a handle that belongs to no label, which
    // leads to the second way.
    std::wstring ItemText(UINT id)
    {
        if (auto* label = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(Item(id))))
            return label->GetText();
        wchar_t text[256] = {};
        ::GetWindowTextW(Item(id), text, 256);
        return text;
    }
    // The rectangle is converted from screen to page coordinates as two points, so the result does
    // not depend on where the owner stands and can be compared with a fixed layout value.
    int Top(UINT id)
    {
        RECT r{};
        ::GetWindowRect(Item(id), &r);
        ::MapWindowPoints(nullptr, Page().Hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r.top;
    }
    // Sends only the notification and leaves the check mark alone, so a caller that needs a radio
    // or check box set must set it first. SendMessage returns after the page's handler has
    // finished.
    void Click(UINT id)
    {
        Page().SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    // BM_SETCHECK does not clear the other buttons of a group, so all three are set by hand before
    // the page is told about the click.
    void Choose(UINT radio)
    {
        for (UINT id : {IDC_SEC_RADIO_PROTECT, IDC_SEC_RADIO_NONE, IDC_SEC_RADIO_CHANGE})
            ::SendMessageW(Item(id), BM_SETCHECK, id == radio ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(radio);
    }
    // Replaces all four texts, so an argument left empty clears its edit. Setting the text works
    // on disabled edits too and is not held to the length limit, which applies to typing.
    void Type(const std::wstring& old, const std::wstring& fresh, const std::wstring& confirm,
              const std::wstring& hint = L"")
    {
        const std::pair<UINT, const std::wstring*> edits[] = {
            {IDC_SEC_OLD, &old}, {IDC_SEC_NEW, &fresh}, {IDC_SEC_CONFIRM, &confirm}, {IDC_SEC_HINT, &hint}};
        for (const auto& [id, text] : edits)
            ::SetWindowTextW(Item(id), text->c_str());
    }
    // Types into an edit key by key, as the user does, over its whole text.
    void Keys(UINT id, const std::wstring& keys)
    {
        ::SetFocus(Item(id));
        ::SendMessageW(Item(id), EM_SETSEL, 0, -1);
        // The first character replaces the selection made above, and the edit reports a change
        // after every key. Typing 502 therefore takes the page through 5, 50 and 502, which
        // setting the text at once would skip.
        for (wchar_t key : keys)
            ::SendMessageW(Item(id), WM_CHAR, key, 1);
    }
    // Looks at hidden and disabled edits as well, so a password left behind in a control the user
    // cannot see is found too.
    bool EditsEmpty()
    {
        for (UINT id : {IDC_SEC_OLD, IDC_SEC_NEW, IDC_SEC_CONFIRM, IDC_SEC_HINT})
            if (::GetWindowTextLengthW(Item(id)) != 0)
                return false;
        return true;
    }
    // Empties the list under the same lock the runner takes, so each call returns just the boxes
    // shown since the one before.
    std::vector<Box> TakeBoxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(boxes, {});
    }
    // Goes through TakeBoxes and so uses the boxes up: captions, buttons and pictures are gone
    // afterwards. Tests that check those call TakeBoxes instead.
    std::vector<std::wstring> TakeTexts()
    {
        std::vector<std::wstring> texts;
        for (const Box& box : TakeBoxes())
            texts.push_back(box.text);
        return texts;
    }
    // Waits before it takes the lock, since a job that records its call needs that lock to finish.
    // Some tests ignore the list and call this only to wait for the jobs and to start the next
    // step with an empty list.
    std::vector<std::string> TakeCalls()
    {
        adapter.WaitIdle();
        std::lock_guard<std::mutex> guard(adapter.lock);
        return std::exchange(adapter.calls, {});
    }
    // Compares whole names and finds a call anywhere in the list; order and number of calls are
    // not tested by it.
    bool Called(const std::vector<std::string>& calls, const char* name)
    {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }

    std::wstring scratch;
    EnvironmentMap environment;
    PagesHost host;
    ScriptedAdapter adapter;
    MainStandIn main;
    fw::Window owner;
    std::unique_ptr<Recorded<CSecuritySettingsDlg>> page122;
    std::unique_ptr<Recorded<CSettingsAdvanceDlg>> page148;
    // The values the pages passed to their busy callback, in order; both pages write to this one
    // list.
    std::vector<bool> busy;
    std::vector<Box> boxes;
    // Returned for every box, so a test that shows two boxes gives both the same answer.
    int answer = MB_RESULT_OK;
    // The window whose visibility the runner notes with each box; null means that nothing is
    // looked up.
    HWND visibleDuringBox = nullptr;

private:
    std::mutex m_lock;
};

} // namespace

TEST(DeviceAreaSizes, ReserveAndRounding)
{
    // Starts at a value other than 0, so a refusal that left it untouched would be noticed in the
    // loop below.
    uint32_t kb = 1;
    EXPECT_TRUE(PrivateAreaForProtect(1024 * kMB, kb));
    // 1024 MB is 1048576 KB; less the reserve of 20480 KB (20 MB) this leaves 1028096 KB.
    EXPECT_EQ(kb, 1024u * 1024 - 20480);
    // No device smaller than the reserve gets a private area of nearly 4 TB.
    for (uint64_t capacity : {0ull, 16 * kMB, 20 * kMB, 20 * kMB + 1023}) {
        EXPECT_FALSE(PrivateAreaForProtect(capacity, kb)) << capacity;
        EXPECT_EQ(kb, 0u);
        // The capacity of 20 MB and 1023 bytes is left out, because in megabytes a tiny remainder
        // above zero may be left there.
        if (capacity <= 20 * kMB) {
            EXPECT_EQ(UsableMegabytes(capacity), 0.0f) << capacity;
        }
    }
    // One KB above the reserve is the smallest device that is accepted, and it gets exactly that
    // one KB.
    EXPECT_TRUE(PrivateAreaForProtect(20 * kMB + 1024, kb));
    EXPECT_EQ(kb, 1u);
    EXPECT_FLOAT_EQ(UsableMegabytes(1024 * kMB), 1004.0f);
    // Fractions of a megabyte count: 0.5 * 1024 is 512 KB. Further down, 0.0009 * 1024 is about
    // 0.92 and is cut to 0, and a negative size gives 0 instead of wrapping round to a huge
    // unsigned number.
    EXPECT_EQ(PrivateKBFromMegabytes(0.5f), 512u);
    EXPECT_EQ(PrivateKBFromMegabytes(502.0f), 502u * 1024);
    EXPECT_EQ(PrivateKBFromMegabytes(0.0009f), 0u);
    EXPECT_EQ(PrivateKBFromMegabytes(-3.0f), 0u);
}

// Which choices the password page offers for each device state.
TEST_F(SecurityPagesTest, PasswordPageStateAndChoices)
{
    enum { kProtect, kChange };
    struct Case {
        // The two values are written to the adapter before the page is opened. Without 0x10 in the
        // capabilities the protect and remove choices are hidden; flag 0x20 turns the old password
        // edit off.
        uint32_t flags, caps;
        // Number of the state's text. Flag 0x20 turns 125 into 124 for flags 0x03, but flags 0x07
        // show 126 with or without it.
        UINT state;
        int checked;
        // Enabled and shown are checked apart, because a hidden choice can still be enabled and
        // checked, as in the last row.
        bool protectOn, removeOn, changeOn, oldOn, choicesShown;
    } cases[] = {
        {0x01, 0x10, 124, kProtect, true, false, false, false, true},
        {0x21, 0x10, 124, kProtect, true, false, false, false, true},
        {0x03, 0x10, 125, kChange, false, true, true, true, true},
        {0x23, 0x10, 124, kChange, false, true, true, false, true},
        {0x07, 0x10, 126, kChange, false, true, true, true, true},
        {0x27, 0x10, 126, kChange, false, true, true, false, true},
        {0x03, 0x00, 125, kChange, false, false, true, true, false},
        // No capabilities and a public area only: the hidden protect choice
        // is the checked one, and Apply runs it.
        {0x01, 0x00, 124, kProtect, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " capabilities " << c.caps);
        adapter.securityFlags = c.flags;
        adapter.capabilities = c.caps;
        OpenPasswordPage();
        EXPECT_EQ(ItemText(IDC_SEC_STATE), Text(c.state));
        EXPECT_EQ(Checked(IDC_SEC_RADIO_PROTECT), c.checked == kProtect);
        EXPECT_EQ(Checked(IDC_SEC_RADIO_CHANGE), c.checked == kChange);
        EXPECT_EQ(Enabled(IDC_SEC_RADIO_PROTECT), c.protectOn);
        EXPECT_EQ(Enabled(IDC_SEC_RADIO_NONE), c.removeOn);
        EXPECT_EQ(Enabled(IDC_SEC_RADIO_CHANGE), c.changeOn);
        EXPECT_EQ(Enabled(IDC_SEC_OLD), c.oldOn);
        // Holds for every row, as none of them starts with remove checked, the one choice that
        // needs no new password.
        EXPECT_TRUE(Enabled(IDC_SEC_NEW));
        EXPECT_EQ(Visible(IDC_SEC_RADIO_PROTECT), c.choicesShown);
        EXPECT_EQ(Visible(IDC_SEC_RADIO_NONE), c.choicesShown);
        if (!c.choicesShown) {
            // With its two neighbours hidden the change choice moves up, and 53 is its top edge in
            // page coordinates after the move.
            EXPECT_EQ(Top(IDC_SEC_RADIO_CHANGE), 53) << "change password is not in the second place";
        }
        page122->DestroyWindow();
        page122.reset();
    }
    // The flag "no password stored" keeps the old password off in every state.
    adapter.securityFlags = 0x23;
    adapter.capabilities = 0x10;
    OpenPasswordPage();
    // Remove takes no new password, and with 0x20 set there is no old one to ask for, so both
    // edits end up disabled.
    Choose(IDC_SEC_RADIO_NONE);
    EXPECT_FALSE(Enabled(IDC_SEC_OLD));
    EXPECT_FALSE(Enabled(IDC_SEC_NEW));
}

TEST_F(SecurityPagesTest, HintRowOnlyWithHintCapability)
{
    for (bool hints : {true, false}) {
        adapter.capabilities = 0x10 | (hints ? kCapPasswordHint : 0);
        OpenPasswordPage();
        // Both pages are open at once here. Page() would return the password page each time, so
        // the checks below look controls up on the page of the loop instead.
        OpenPartitionPage();
        for (fw::Window* page : {static_cast<fw::Window*>(page122.get()), static_cast<fw::Window*>(page148.get())}) {
            SCOPED_TRACE(testing::Message() << "page " << (page == page122.get() ? 122 : 148) << " hints " << hints);
            auto top = [&](UINT id) {
                RECT r{};
                ::GetWindowRect(page->GetDlgItem(id), &r);
                ::MapWindowPoints(nullptr, page->Hwnd(), reinterpret_cast<POINT*>(&r), 2);
                return r.top;
            };
            // The height of the hint row, 27. The buttons stand at 273 when the row is shown and
            // move up to 246 when it is hidden.
            const int row = 258 - 231;
            EXPECT_EQ((::GetWindowLongW(page->GetDlgItem(IDC_SEC_HINT), GWL_STYLE) & WS_VISIBLE) != 0, hints);
            EXPECT_EQ((::GetWindowLongW(page->GetDlgItem(IDC_SEC_HINT_CAPTION), GWL_STYLE) & WS_VISIBLE) != 0, hints);
            EXPECT_EQ(top(IDOK), 288 - 15 - (hints ? 0 : row));
            // The limit of 32 characters for a hint is expected only where hints are offered;
            // otherwise the hidden edit reports 10. The limit of 16 for the password does not
            // depend on it.
            EXPECT_EQ(::SendMessageW(page->GetDlgItem(IDC_SEC_HINT), EM_GETLIMITTEXT, 0, 0), hints ? 32 : 10);
            EXPECT_EQ(::SendMessageW(page->GetDlgItem(IDC_SEC_NEW), EM_GETLIMITTEXT, 0, 0), 16);
        }
        page122->DestroyWindow();
        page122.reset();
        page148->DestroyWindow();
        page148.reset();
    }
}

// Protect refuses a full device first, then an empty password, then a
// confirmation that differs; a device no larger than the reserve counts as
// full. Nothing reaches the device or the main window.
TEST_F(SecurityPagesTest, ProtectRefusalsComeInOrder)
{
    // The rows overlap on purpose to pin the order. The first has no data letter and also an empty
    // password, yet 404 is shown; the fifth has an empty password and a differing confirmation,
    // yet 184 is shown. The last shows that upper and lower case count.
    struct Case {
        wchar_t dataLetter;
        uint64_t capacity;
        const wchar_t *fresh, *confirm;
        UINT text;
    } cases[] = {
        {0, 1024 * kMB, L"", L"x", 404},     {L'P', 16 * kMB, L"", L"", 404},
        {L'P', 0, L"a", L"a", 404},          {L'P', 1024 * kMB, L"", L"", 184},
        {L'P', 1024 * kMB, L"", L"x", 184},  {L'P', 1024 * kMB, L"Secret", L"secret", 175},
    };
    // Opened once for all rows: letter and capacity are changed behind the open page, so the texts
    // expected below also show that Apply reads them anew on each click.
    OpenPasswordPage();
    WriteFile(std::wstring(ScriptedAdapter::kPublicFolder) + L"\\keep.txt", "keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " text " << c.text);
        adapter.dataLetter = c.dataLetter;
        adapter.capacity = c.capacity;
        Choose(IDC_SEC_RADIO_PROTECT);
        Type(L"", c.fresh, c.confirm, L"hint");
        Click(IDOK);
        const std::vector<Box> shown = TakeBoxes();
        // Stops here unless there is exactly one box, because the lines below index it.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, Text(c.text));
        EXPECT_EQ(shown[0].picture, 331u);
        EXPECT_TRUE(shown[0].caption.empty());
        EXPECT_TRUE(TakeCalls().empty());
        EXPECT_TRUE(MainStandIn::s_seen.empty());
        EXPECT_TRUE(EditsEmpty());
        EXPECT_EQ(ReadFile(std::wstring(ScriptedAdapter::kPublicFolder) + L"\\keep.txt"), "keep");
        // The folder that holds the files during a move must not exist after a refusal, which
        // shows that the checks come before any file is touched.
        EXPECT_FALSE(Exists(SecurityBackup::BackupFolder()));
    }
    // Six refusals, each of them a true followed by a false: the page ends its busy state even
    // when it gives up at the first check. A missing false would leave the surrounding window
    // blocked.
    EXPECT_EQ(busy, std::vector<bool>({true, false, true, false, true, false, true, false, true, false, true, false}));
}

// Protect moves the public area's tree into the new private area, remove
// moves it back; both tell the main window before and after.
TEST_F(SecurityPagesTest, ProtectAndRemoveMoveTheUsersFiles)
{
    const std::wstring publicArea = ScriptedAdapter::kPublicFolder, privateArea = ScriptedAdapter::kPrivateFolder;
    FillArea(publicArea);
    // Taken before the page does anything; the tree is compared with this after it moved to the
    // private area and again after it came back.
    const auto original = Snapshot(publicArea);
    OpenPasswordPage();
    Choose(IDC_SEC_RADIO_PROTECT);
    Type(L"", L"Sesame", L"Sesame", L"cave");
    Click(IDOK);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(179)});
    const auto calls = TakeCalls();
    EXPECT_TRUE(Called(calls, "repartition"));
    EXPECT_TRUE(Called(calls, "login"));
    // Protect gives the private area everything but the reserve: 1048576 - 20480 = 1028096 KB.
    EXPECT_EQ(adapter.repartitionSecureKB, 1024u * 1024 - 20480);
    // Protect re-partitions with mode 1; the area sizes page and the dialog's erase use 0.
    EXPECT_EQ(adapter.repartitionMode, 1);
    EXPECT_EQ(adapter.repartitionPassword, L"Sesame");
    EXPECT_EQ(adapter.repartitionHint, L"cave");
    EXPECT_EQ(Snapshot(privateArea), original);
    EXPECT_TRUE(Snapshot(publicArea).empty());
    // Compares the whole list, so a second announcement or the wrong order fails as well as a
    // missing one.
    EXPECT_EQ(MainStandIn::s_seen, (std::vector<std::pair<UINT, WPARAM>>{{kBefore, 122}, {kAfter, 122}}));
    // The page refreshed itself after the job: the state is now the protected one, and change is
    // checked in place of protect, which is no longer on offer.
    EXPECT_EQ(ItemText(IDC_SEC_STATE), Text(125));
    EXPECT_TRUE(Checked(IDC_SEC_RADIO_CHANGE));
    EXPECT_TRUE(EditsEmpty());
    EXPECT_EQ(page122->explained.size(), 1u);

    // Drops the messages of the protect step, so that the comparison after remove counts only its
    // own two.
    MainStandIn::s_seen.clear();
    Choose(IDC_SEC_RADIO_NONE);
    // Remove has to give the password that protect has just set; the new one and its confirmation
    // stay empty.
    Type(L"Sesame", L"", L"");
    Click(IDOK);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(182)});
    TakeCalls();
    // A private size of 0 is how the protection is taken away: the whole device becomes public
    // again.
    EXPECT_EQ(adapter.repartitionSecureKB, 0u);
    EXPECT_EQ(adapter.repartitionOldPassword, L"Sesame");
    EXPECT_EQ(adapter.repartitionPassword, L"");
    EXPECT_EQ(Snapshot(publicArea), original);
    EXPECT_TRUE(Snapshot(privateArea).empty());
    EXPECT_EQ(MainStandIn::s_seen, (std::vector<std::pair<UINT, WPARAM>>{{kBefore, 122}, {kAfter, 122}}));
    EXPECT_EQ(ItemText(IDC_SEC_STATE), Text(124));
    EXPECT_TRUE(Checked(IDC_SEC_RADIO_PROTECT));
    // Neither move may leave the copy of the user's files behind.
    EXPECT_FALSE(Exists(SecurityBackup::BackupFolder()));
}

// A main window that answers 0 to WM_USER+12, a wrong old password: the
// device, its areas and its password stay as they were.
TEST_F(SecurityPagesTest, RefusedChangesLeaveTheDeviceAlone)
{
    const std::wstring publicArea = ScriptedAdapter::kPublicFolder;
    FillArea(publicArea);
    const auto original = Snapshot(publicArea);
    OpenPasswordPage();
    MainStandIn::s_answer = 0;
    Choose(IDC_SEC_RADIO_PROTECT);
    Type(L"", L"Sesame", L"Sesame");
    Click(IDOK);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(TakeCalls().empty());
    // Only the message before the change, none after it: a refused change never began, so there is
    // no end to announce. The page shows no box of its own either.
    EXPECT_EQ(MainStandIn::s_seen, (std::vector<std::pair<UINT, WPARAM>>{{kBefore, 122}}));
    EXPECT_EQ(Snapshot(publicArea), original);
    EXPECT_FALSE(Exists(SecurityBackup::BackupFolder()));
    EXPECT_TRUE(EditsEmpty());

    // A protected device and a wrong old password, with and without posted jobs.
    MainStandIn::s_answer = 1;
    MainStandIn::s_seen.clear();
    // From here on the device is a protected one, changed behind the page's back; UpdateControls
    // in the loop makes the open page follow.
    adapter.securityFlags = 3;
    adapter.password = L"right";
    adapter.hint = L"old hint";
    // The same refusals with and without the asynchronous login capability, because a wrong
    // password has to stop both ways before anything is changed.
    for (uint32_t async : {0u, kCapAsyncLogin}) {
        adapter.capabilities = 0x10 | kCapPasswordHint | async;
        page122->UpdateControls();
        for (UINT radio : {IDC_SEC_RADIO_NONE, IDC_SEC_RADIO_CHANGE}) {
            SCOPED_TRACE(testing::Message() << "radio " << radio << " async " << async);
            Choose(radio);
            Type(L"wrong", L"new", L"new", L"new hint");
            Click(IDOK);
            const auto calls = TakeCalls();
            EXPECT_FALSE(Called(calls, "repartition"));
            EXPECT_FALSE(Called(calls, "change"));
            EXPECT_TRUE(TakeBoxes().empty());
            EXPECT_EQ(adapter.password, L"right");
            EXPECT_EQ(adapter.hint, L"old hint");
            // The main window is not asked at all, so for remove the old password is checked
            // before WM_USER+12 is sent.
            EXPECT_TRUE(MainStandIn::s_seen.empty());
            EXPECT_EQ(Snapshot(publicArea), original);
            EXPECT_TRUE(EditsEmpty());
        }
    }
}

TEST_F(SecurityPagesTest, ChangePasswordDirectAndPosted)
{
    adapter.securityFlags = 3;
    adapter.password = L"first";
    OpenPasswordPage();
    // The rows run on one open page and build on each other: a row that changes the password
    // leaves it as the old password of the next. first becomes second, then third; two refused
    // rows keep third, and the last row clears it.
    struct Case {
        uint32_t caps;
        const wchar_t *fresh, *confirm;
        bool changes;
        UINT text;
    } cases[] = {
        {0x10, L"second", L"second", true, 189},
        {0x10 | kCapAsyncLogin, L"third", L"third", true, 189},
        {0x10, L"", L"", false, 184},
        {0x10, L"fourth", L"Fourth", false, 175},
        // A fingerprint device may do without a password.
        {0x10 | kCapFingerprint, L"", L"", true, 189},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << c.caps << " new " << std::wstring(c.fresh).size());
        adapter.capabilities = c.caps | kCapPasswordHint;
        // Read before the click; it is typed as the old password and is also what must still be
        // stored after a refusal.
        const std::wstring before = adapter.password;
        Choose(IDC_SEC_RADIO_CHANGE);
        Type(before, c.fresh, c.confirm, L"reminder");
        Click(IDOK);
        const auto calls = TakeCalls();
        EXPECT_EQ(Called(calls, "change"), c.changes);
        EXPECT_FALSE(Called(calls, "repartition"));
        EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(c.text)});
        // The stored password is compared as well as the call, so a change that was sent with the
        // wrong text would be found.
        EXPECT_EQ(adapter.password, c.changes ? std::wstring(c.fresh) : before);
        if (c.changes) {
            EXPECT_EQ(adapter.hint, L"reminder");
        }
        EXPECT_TRUE(MainStandIn::s_seen.empty()) << "a password change sent the main window's messages";
        EXPECT_TRUE(EditsEmpty());
    }
}

TEST_F(SecurityPagesTest, PartitionPageSizesAndSlider)
{
    OpenPartitionPage();
    // 1024 MB less the reserve of 20 MB. An unprotected device shows all of it as public and 0.00
    // as private.
    EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"1004.00");
    EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"0.00");
    EXPECT_FALSE(Enabled(IDC_SEC_OLD));
    // With no private area there is nothing to protect, so the new password and its caption are
    // disabled, and Apply has nothing to do.
    for (UINT id : {IDC_SEC_NEW, IDC_SEC_CONFIRM, IDC_SEC_HINT, IDC_SEC_NEW_CAPTION})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_EQ(ItemText(IDC_SEC_STATE), Text(124));

    Keys(IDC_PART_PUBLIC_MB, L"502");
    // The edit being typed in keeps the text as typed, while the other one is rewritten with two
    // decimals. Formatting both would disturb the user between two keys.
    EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"502");
    EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"502.00");
    // 1004 / 2 is 502, so the page checks the even split by itself when the typed size happens to
    // be the half.
    EXPECT_TRUE(Checked(IDC_PART_SPLIT_EVENLY));
    EXPECT_TRUE(Enabled(IDC_SEC_NEW));
    EXPECT_TRUE(Enabled(IDOK));

    // Typing more than the total gives the total.
    Keys(IDC_PART_PRIVATE_MB, L"2000");
    // 2000 is more than 1004, so here the typed edit is rewritten too, and the other side gets the
    // rest, 0.
    EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"1004.00");
    EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"0.00");
    EXPECT_FALSE(Checked(IDC_PART_SPLIT_EVENLY));

    // The slider's right end: everything public, no new password.
    RECT slider{};
    ::GetClientRect(Item(IDC_PART_SLIDER), &slider);
    // Dragged from the middle past its right end.
    const LPARAM middle = MAKELPARAM(slider.right / 2, slider.bottom / 2);
    // Lies 20 pixels outside the slider, so the thumb has to stop at its end and the page must not
    // compute a size above the total.
    const LPARAM beyond = MAKELPARAM(slider.right + 20, slider.bottom / 2);
    ::UpdateWindow(Page().Hwnd());
    ::SendMessageW(Item(IDC_PART_SLIDER), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    // Pressing in the middle already moves the sizes away from everything public, so the new
    // password is on before the drag turns it off again.
    EXPECT_TRUE(Enabled(IDC_SEC_NEW));
    ::SendMessageW(Item(IDC_PART_SLIDER), WM_MOUSEMOVE, MK_LBUTTON, beyond);
    ::SendMessageW(Item(IDC_PART_SLIDER), WM_LBUTTONUP, 0, beyond);
    EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"1004.00");
    EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"0.00");
    EXPECT_FALSE(Enabled(IDC_SEC_NEW));
    EXPECT_FALSE(Enabled(IDC_SEC_CONFIRM));

    ::SendMessageW(Item(IDC_PART_SPLIT_EVENLY), BM_SETCHECK, BST_CHECKED, 0);
    // The check was set by the line above, because Click only notifies. The even split then gives
    // 502.00 on each side, whatever the slider stood at.
    Click(IDC_PART_SPLIT_EVENLY);
    EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"502.00");
    EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"502.00");
    EXPECT_TRUE(Enabled(IDC_SEC_NEW));
}

// Both capacities are below the reserve: 10 MB less 20 MB would be -10, which has to be shown and
// kept as 0.
TEST_F(SecurityPagesTest, PartitionPageNeverOffersANegativeTotal)
{
    for (uint64_t capacity : {0ull, 10 * kMB}) {
        adapter.capacity = capacity;
        OpenPartitionPage();
        EXPECT_EQ(ItemText(IDC_PART_PUBLIC_MB), L"0.00") << capacity;
        EXPECT_EQ(ItemText(IDC_PART_PRIVATE_MB), L"0.00") << capacity;
        // An exact comparison of floats is right here, since the total is expected to be set to 0
        // and not computed close to it.
        EXPECT_EQ(page148->TotalMB(), 0.0f);
        page148->DestroyWindow();
        page148.reset();
    }
}

// Apply: the warning first (Cancel changes nothing), then the private size
// in KB as the device takes it.
TEST_F(SecurityPagesTest, PartitionApplyAsksAndSendsKilobytes)
{
    const std::wstring publicArea = ScriptedAdapter::kPublicFolder;
    WriteFile(publicArea + L"\\keep.txt", "keep");
    OpenPartitionPage();
    answer = MB_RESULT_CANCEL;
    Keys(IDC_PART_PRIVATE_MB, L"502");
    Type(L"", L"pw", L"pw");
    Click(IDOK);
    std::vector<Box> shown = TakeBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, Text(18));
    EXPECT_EQ(shown[0].text, Text(319));
    EXPECT_EQ(shown[0].buttons, static_cast<UINT>(MB_BTN_CONTINUE | MB_BTN_CANCEL));
    // Cancel ends Apply before the main window is asked, before the busy state starts and before
    // the device is called; the checks here and below pin all three.
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(MainStandIn::s_seen.empty());
    EXPECT_TRUE(busy.empty());
    EXPECT_EQ(ReadFile(publicArea + L"\\keep.txt"), "keep");

    answer = MB_RESULT_CONTINUE;
    // The typed private size, the KB it must become, the two passwords and the text of the second
    // box. 0.5 gives 512 KB. 0.0009 is cut to 0 KB, so that row needs no password and still
    // reaches the device, while 1 MB without a password is refused with 184.
    struct Case {
        const wchar_t* privateMB;
        uint32_t secureKB;
        const wchar_t *fresh, *confirm;
        UINT text;
    } cases[] = {
        {L"502", 502 * 1024, L"pw", L"pw", 216},  {L"0.5", 512, L"pw", L"pw", 216},
        {L"0.0009", 0, L"", L"", 216},            {L"1", 1024, L"", L"", 184},
        {L"1", 1024, L"pw", L"PW", 175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "private " << std::wstring(c.privateMB).size() << " kb " << c.secureKB);
        // A successful row leaves a password and maybe a private area behind. Each row starts
        // again from an unprotected device, and RefreshSizes makes the open page read it.
        adapter.password.clear();
        adapter.securityFlags = 1;
        page148->RefreshSizes();
        page148->explained.clear();
        MainStandIn::s_seen.clear();
        Keys(IDC_PART_PRIVATE_MB, c.privateMB);
        Type(L"", c.fresh, c.confirm);
        Click(IDOK);
        shown = TakeBoxes();
        // The first box is the warning, answered with Continue, and the second is the outcome, so
        // the password checks come after the warning.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].text, Text(c.text));
        const auto calls = TakeCalls();
        if (c.text != 216) {
            EXPECT_EQ(shown[1].caption, Text(102));
            EXPECT_FALSE(Called(calls, "repartition"));
            // The rest holds only for rows that reached the device; a refused row ends here.
            continue;
        }
        ASSERT_TRUE(Called(calls, "repartition"));
        EXPECT_EQ(adapter.repartitionSecureKB, c.secureKB);
        EXPECT_EQ(adapter.repartitionMode, 0);
        EXPECT_EQ(MainStandIn::s_seen, (std::vector<std::pair<UINT, WPARAM>>{{kBefore, 148}, {kAfter, 148}}));
        // The explanation is about the private area, so a re-partition that leaves none goes
        // without it.
        EXPECT_EQ(page148->explained.size(), c.secureKB ? 1u : 0u);
        if (c.secureKB == 502 * 1024) {
            // The total is the usable size without the reserve, and the private part is the typed
            // 502.
            EXPECT_FLOAT_EQ(page148->explained[0].first, 1004.0f);
            EXPECT_FLOAT_EQ(page148->explained[0].second, 502.0f);
        }
        EXPECT_TRUE(EditsEmpty());
    }
}

namespace {

// Runs the dialog modally; body runs once it is on the screen.
INT_PTR RunShown(CDeviceConfiguration& dialog, const std::function<void()>& body)
{
    // The timer procedure is a lambda without captures, since Windows takes a plain function
    // pointer; it finds its arguments through these statics. Only one dialog can be run this way
    // at a time.
    static CDeviceConfiguration* s_dialog;
    static const std::function<void()>* s_body;
    s_dialog = &dialog;
    s_body = &body;
    // The dialog's own message loop delivers the timer every 50 ms until its window is visible.
    // The timer is stopped before the body runs, because a body that pumps messages would
    // otherwise be entered again.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        if (!s_dialog->Hwnd() || !::IsWindowVisible(s_dialog->Hwnd()))
            return;
        ::KillTimer(nullptr, id);
        (*s_body)();
    });
    // The timer is stopped once more afterwards, for a dialog that ended before the body could
    // run; a timer left over would reach into a dialog that is gone.
    const INT_PTR result = dialog.DoModal();
    ::KillTimer(nullptr, timer);
    return result;
}

} // namespace

TEST_F(SecurityPagesTest, ConfigurationDialogOffersChoicesByDeviceState)
{
    // In the last row no choice is enabled, yet protect is still the checked one. Low level stays
    // disabled in every row, as none starts with erase checked.
    struct Case {
        uint32_t flags, caps;
        UINT checked;
        bool erase, protect, remove, change, lowLevel, oldOn, hint;
    } cases[] = {
        {0x01, 0x10 | 0x8000, IDC_CFG_PROTECT, true, true, false, false, false, false, true},
        {0x03, 0x10 | 0x8000, IDC_CFG_CHANGE, true, false, true, true, false, true, true},
        {0x03, 0x00, IDC_CFG_CHANGE, false, false, false, true, false, true, false},
        {0x01, 0x00, IDC_CFG_PROTECT, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " caps " << c.caps);
        adapter.securityFlags = c.flags;
        adapter.capabilities = c.caps;
        CDeviceConfiguration dialog(nullptr);
        const INT_PTR result = RunShown(dialog, [&] {
            auto item = [&](UINT id) { return dialog.GetDlgItem(id); };
            // Each of the four is compared, so exactly one may be checked.
            for (UINT id : {IDC_CFG_ERASE, IDC_CFG_PROTECT, IDC_CFG_NONE, IDC_CFG_CHANGE})
                EXPECT_EQ(::SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED, id == c.checked) << id;
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_ERASE)) != FALSE, c.erase);
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_PROTECT)) != FALSE, c.protect);
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_NONE)) != FALSE, c.remove);
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_CHANGE)) != FALSE, c.change);
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_LOW_LEVEL)) != FALSE, c.lowLevel);
            EXPECT_EQ(::IsWindowEnabled(item(IDC_CFG_OLD)) != FALSE, c.oldOn);
            EXPECT_EQ(::IsWindowVisible(item(IDC_CFG_HINT)) != FALSE, c.hint);
            // The starting action has to agree with the radio button: 3 belongs to change and 1 to
            // protect.
            EXPECT_EQ(dialog.InitialAction(), c.checked == IDC_CFG_CHANGE ? 3 : 1);
            EXPECT_GT(::SendMessageW(item(IDC_CFG_LANGUAGE), CB_GETCOUNT, 0, 0), 0);
            // Ends the modal loop; without it RunShown would not return.
            dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(result, CDeviceConfiguration::kCancelled);
        EXPECT_TRUE(TakeCalls().empty());
    }
}

TEST_F(SecurityPagesTest, ConfigurationDialogShowsTheDevice)
{
    // 30 characters. The dialog breaks a serial after 25, so Y is the last one on the first line
    // and 12345 goes to the second.
    adapter.serial = L"ABCDEFGHIJKLMNOPQRSTUVWXY12345";
    adapter.deviceName = L"Scripted Stick";
    CDeviceConfiguration dialog(nullptr);
    RunShown(dialog, [&] {
        auto label = [&](UINT id) {
            auto* control = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(dialog.GetDlgItem(id)));
            // A control that is no label gives a text of its own here, so the comparison fails
            // readably instead of following a null pointer.
            return control ? control->GetText() : L"<no label>";
        };
        EXPECT_EQ(label(IDC_CFG_SERIAL), L"ABCDEFGHIJKLMNOPQRSTUVWXY\r\n12345");
        RECT r{};
        ::GetWindowRect(dialog.GetDlgItem(IDC_CFG_SERIAL), &r);
        // The label has grown to hold the two lines; at the height of one the second would be cut
        // off.
        EXPECT_EQ(r.bottom - r.top, 26);
        // The whole capacity, without the 20 MB taken off that the area sizes page leaves out.
        EXPECT_EQ(label(IDC_CFG_SIZE), L"1024.00 MB");
        EXPECT_EQ(label(IDC_CFG_NAME), L"Scripted Stick");
        dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    // Exactly 25 characters fit on one line and get no break, the edge case of the wrapping.
    EXPECT_EQ(CDeviceConfiguration::WrapSerial(std::wstring(25, L'x')), std::wstring(25, L'x'));
}

// Ctrl+S typed on the keyboard ends the dialog with 3 and changes nothing.
TEST_F(SecurityPagesTest, ConfigurationDialogCtrlSSkips)
{
    CDeviceConfiguration dialog(nullptr);
    const INT_PTR result = RunShown(dialog, [&] {
        ::SetForegroundWindow(dialog.Hwnd());
        // Posted below and not sent, because accelerators are translated in the message loop,
        // which a sent message bypasses. The lParam carries a repeat count of 1 and 0x1F, the scan
        // code of S.
        MSG message{dialog.GetDlgItem(IDC_CFG_NEW), WM_KEYDOWN, 'S', 0x1F0001, 0, {}};
        // The accelerator is read with Ctrl held, as the keyboard state says.
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        // The high bit of an entry means that the key is down.
        keys[VK_CONTROL] = 0x80;
        ::SetKeyboardState(keys);
        ::PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
    });
    // The key state belongs to the thread and outlasts the dialog. Ctrl is released again, or
    // later tests on this thread would type with it held.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    EXPECT_EQ(result, CDeviceConfiguration::kSkipped);
    EXPECT_TRUE(TakeCalls().empty());
}

// Protect at first use and the choices after it, through OK.
TEST_F(SecurityPagesTest, ConfigurationDialogProtectsChangesAndRemoves)
{
    const std::wstring publicArea = ScriptedAdapter::kPublicFolder, privateArea = ScriptedAdapter::kPrivateFolder;
    FillArea(publicArea);
    const auto original = Snapshot(publicArea);
    adapter.capabilities = 0x10 | 0x8000;
    int refreshes = 0;
    std::vector<std::pair<float, float>> explained;
    // Runs one new dialog for each step, as the program would. The act presses OK; a dialog that
    // accepted it ends with its own result, and one that refused stays open and is ended by the
    // posted cancel. The result therefore tells the two apart.
    auto run = [&](const std::function<void(CDeviceConfiguration&)>& act) {
        Recorded<CDeviceConfiguration> dialog(nullptr);
        dialog.SetDriveLetterRefresh([&] {
            ++refreshes;
            return true;
        });
        // Cleared first, because the handle of the previous dialog is no longer valid.
        visibleDuringBox = nullptr;
        const INT_PTR result = RunShown(dialog, [&] {
            visibleDuringBox = dialog.Hwnd();
            act(dialog);
            // Cancels a dialog that is still running; one that ended never sees it.
            dialog.PostMessage(WM_COMMAND, IDCANCEL, 0);
        });
        // Saved here because the dialog and its list go away at the end of this call.
        explained.insert(explained.end(), dialog.explained.begin(), dialog.explained.end());
        return result;
    };
    auto type = [](CDeviceConfiguration& d, const wchar_t* old, const wchar_t* fresh, const wchar_t* confirm) {
        ::SetWindowTextW(d.GetDlgItem(IDC_CFG_OLD), old);
        ::SetWindowTextW(d.GetDlgItem(IDC_CFG_NEW), fresh);
        ::SetWindowTextW(d.GetDlgItem(IDC_CFG_CONFIRM), confirm);
        ::SetWindowTextW(d.GetDlgItem(IDC_CFG_HINT), L"cave");
    };

    // Refusals keep the dialog open with the edits emptied.
    EXPECT_EQ(run([&](CDeviceConfiguration& d) {
        type(d, L"", L"a", L"b");
        d.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(::GetWindowTextLengthW(d.GetDlgItem(IDC_CFG_NEW)), 0);
    }), CDeviceConfiguration::kCancelled);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(175)});
    // Exactly the reserve, which leaves nothing for a private area and is refused as a full
    // device.
    adapter.capacity = 20 * kMB;
    EXPECT_EQ(run([&](CDeviceConfiguration& d) {
        type(d, L"", L"a", L"a");
        d.SendMessage(WM_COMMAND, IDOK, 0);
    }), CDeviceConfiguration::kCancelled);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(404)});
    EXPECT_TRUE(TakeCalls().empty());
    adapter.capacity = 1024 * kMB;

    EXPECT_EQ(run([&](CDeviceConfiguration& d) {
        type(d, L"", L"Sesame", L"Sesame");
        d.SendMessage(WM_COMMAND, IDOK, 0);
    }), CDeviceConfiguration::kDone);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(179)});
    TakeCalls();
    EXPECT_EQ(adapter.repartitionMode, 1);
    EXPECT_EQ(adapter.repartitionSecureKB, 1024u * 1024 - 20480);
    EXPECT_EQ(Snapshot(privateArea), original);
    // The drive letters are refreshed for the one successful protect and not for the two refusals
    // before it.
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(explained.size(), 1u);
    // The dialog explains the full 1024 MB with 1004 MB private. Taking the reserve off the total
    // first would give 1004 and 984.
    EXPECT_FLOAT_EQ(explained[0].first, 1024.0f) << "the reserve was taken twice";
    EXPECT_FLOAT_EQ(explained[0].second, 1004.0f);

    // The change: the dialog is off the screen before its message.
    for (uint32_t async : {0u, kCapAsyncLogin}) {
        adapter.capabilities = 0x10 | 0x8000 | async;
        // The two passes chain: Sesame becomes Direct, Direct becomes Posted, and Posted is what
        // the removal at the end has to give.
        const std::wstring next = async ? L"Posted" : L"Direct";
        const std::wstring before = adapter.password;
        EXPECT_EQ(run([&](CDeviceConfiguration& d) {
            type(d, before.c_str(), next.c_str(), next.c_str());
            d.SendMessage(WM_COMMAND, IDOK, 0);
        }), CDeviceConfiguration::kDone);
        const std::vector<Box> shown = TakeBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, Text(189));
        EXPECT_FALSE(shown[0].ownerVisible) << "the message came before the dialog ended";
        EXPECT_EQ(adapter.password, next);
        TakeCalls();
    }

    // A wrong old password removes nothing.
    adapter.capabilities = 0x10 | 0x8000;
    EXPECT_EQ(run([&](CDeviceConfiguration& d) {
        ::SendMessageW(d.GetDlgItem(IDC_CFG_CHANGE), BM_SETCHECK, BST_UNCHECKED, 0);
        ::SendMessageW(d.GetDlgItem(IDC_CFG_NONE), BM_SETCHECK, BST_CHECKED, 0);
        // The radio buttons were set by hand, so the dialog still has to be told. BN_CLICKED is 0,
        // which is why the bare control number does as wParam.
        d.SendMessage(WM_COMMAND, IDC_CFG_NONE, 0);
        type(d, L"wrong", L"", L"");
        d.SendMessage(WM_COMMAND, IDOK, 0);
    }), CDeviceConfiguration::kCancelled);
    EXPECT_FALSE(Called(TakeCalls(), "repartition"));
    EXPECT_EQ(Snapshot(privateArea), original);

    EXPECT_EQ(run([&](CDeviceConfiguration& d) {
        ::SendMessageW(d.GetDlgItem(IDC_CFG_CHANGE), BM_SETCHECK, BST_UNCHECKED, 0);
        ::SendMessageW(d.GetDlgItem(IDC_CFG_NONE), BM_SETCHECK, BST_CHECKED, 0);
        d.SendMessage(WM_COMMAND, IDC_CFG_NONE, 0);
        type(d, L"Posted", L"", L"");
        d.SendMessage(WM_COMMAND, IDOK, 0);
    }), CDeviceConfiguration::kDone);
    EXPECT_EQ(TakeTexts(), std::vector<std::wstring>{Text(182)});
    TakeCalls();
    EXPECT_EQ(adapter.repartitionSecureKB, 0u);
    EXPECT_EQ(Snapshot(publicArea), original);
    EXPECT_TRUE(Snapshot(privateArea).empty());
    // The low three bits are back at 1, the value of a device with a public area only.
    EXPECT_EQ(adapter.securityFlags & 7, 1u);
}

TEST_F(SecurityPagesTest, ConfigurationDialogErases)
{
    adapter.capabilities = 0x10 | kCapConfigOption;
    // The kind of erase, the answer to the warning and the call expected from the adapter; an
    // empty job stands for the cancelled warning.
    struct Case {
        bool lowLevel;
        int warningAnswer;
        const char* job;
    } cases[] = {{false, MB_RESULT_OK, "repartition"}, {true, MB_RESULT_OK, "format"}, {true, MB_RESULT_CANCEL, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "low level " << c.lowLevel << " job " << c.job);
        WriteFile(std::wstring(ScriptedAdapter::kPublicFolder) + L"\\data.txt", "data");
        adapter.password = L"kept";
        // A value the erase never sends, so that the 0 found below must come from this
        // re-partition.
        adapter.repartitionSecureKB = 99;
        answer = c.warningAnswer;
        CDeviceConfiguration dialog(nullptr);
        const INT_PTR result = RunShown(dialog, [&] {
            ::SendMessageW(dialog.GetDlgItem(IDC_CFG_PROTECT), BM_SETCHECK, BST_UNCHECKED, 0);
            ::SendMessageW(dialog.GetDlgItem(IDC_CFG_ERASE), BM_SETCHECK, BST_CHECKED, 0);
            dialog.SendMessage(WM_COMMAND, IDC_CFG_ERASE, 0);
            EXPECT_TRUE(::IsWindowEnabled(dialog.GetDlgItem(IDC_CFG_LOW_LEVEL)));
            EXPECT_FALSE(::IsWindowEnabled(dialog.GetDlgItem(IDC_CFG_NEW)));
            ::SendMessageW(dialog.GetDlgItem(IDC_CFG_LOW_LEVEL), BM_SETCHECK, c.lowLevel ? BST_CHECKED : BST_UNCHECKED,
                           0);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            // Cancels a dialog that is still running; one that ended never sees it.
            dialog.PostMessage(WM_COMMAND, IDCANCEL, 0);
        });
        const std::vector<Box> shown = TakeBoxes();
        // A cancelled warning leaves one box, a finished erase two; the exact number is checked
        // further down, after the cancelled row has left.
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, Text(95));
        EXPECT_EQ(shown[0].text, Text(286));
        EXPECT_EQ(shown[0].picture, 330u);
        const auto calls = TakeCalls();
        if (!*c.job) {
            EXPECT_EQ(result, CDeviceConfiguration::kCancelled);
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(ReadFile(std::wstring(ScriptedAdapter::kPublicFolder) + L"\\data.txt"), "data");
            continue;
        }
        EXPECT_EQ(result, CDeviceConfiguration::kDone);
        EXPECT_TRUE(Called(calls, c.job));
        // The two kinds exclude each other: a low level format must not be followed by a
        // re-partition, nor the other way round.
        EXPECT_FALSE(Called(calls, c.lowLevel ? "repartition" : "format"));
        if (!c.lowLevel) {
            EXPECT_EQ(adapter.repartitionSecureKB, 0u);
            EXPECT_EQ(adapter.repartitionPassword, L"");
            EXPECT_EQ(adapter.repartitionMode, 0);
        }
        // Both kinds of erase also forget the password that was set above.
        EXPECT_EQ(adapter.password, L"");
        EXPECT_FALSE(Exists(std::wstring(ScriptedAdapter::kPublicFolder) + L"\\data.txt"));
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].text, Text(182));
    }
}

namespace {

// The walk's side of security_pages_checks.py: writes name in the folder
// (through a rename) and keeps the windows running until the script answers
// with "go-<name>".
void Step(const std::wstring& folder, const std::wstring& name, const std::string& text)
{
    // The closing end line lets a reader tell a complete file from one cut short.
    WriteScreenFile(folder, name + L".txt", text + "end\n");
    const std::wstring go = folder + L"\\go-" + name;
    const DWORD started = ::GetTickCount();
    // The difference of two unsigned tick counts stays right when the counter wraps. After 180000
    // ms, three minutes, the wait is given up.
    while (!Exists(go) && ::GetTickCount() - started < 180000) {
        MSG message;
        // All waiting messages are handled before each pause of 30 ms, so the pages keep painting
        // while the script looks at them.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(30);
    }
    // Leaves only this function: after an unanswered step the walk still goes on to the next.
    ASSERT_TRUE(Exists(go)) << "the script never answered " << std::string(name.begin(), name.end());
}

// One line with the key and the left, top, right and bottom edges in screen coordinates, which is
// what a screenshot from outside can be matched with.
std::string Rect(const char* key, HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    char line[128];
    std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld\n", key, r.left, r.top, r.right, r.bottom);
    return line;
}

// Cuts each character down to a char, which keeps plain ASCII text only; the names and passwords
// of the walk are ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

// For security_pages_checks.py, which names its folder in ZENTAVO_PAGES_DIR
// and a reference folder in ZENTAVO_PAGES_REF: the user's tree goes into the
// public area and the reference; the password page protects the device,
// changes its password (a wrong old password first), removes the
// protection; the area sizes page and the configuration dialog are shown.
// The script checks the areas with diff -r and md5sum, the device's state
// after each step, takes the screenshots and ends the dialog with Ctrl+S
// typed by xdotool. Skipped otherwise.
TEST_F(SecurityPagesTest, WalkForOutsideCheck)
{
    wchar_t folderBuffer[1024] = {}, referenceBuffer[1024] = {};
    // The call returns 0 for a variable that is not set, so without both folders the test is
    // skipped before it touches anything.
    if (!::GetEnvironmentVariableW(L"ZENTAVO_PAGES_DIR", folderBuffer, 1024)
        || !::GetEnvironmentVariableW(L"ZENTAVO_PAGES_REF", referenceBuffer, 1024))
        GTEST_SKIP() << "run by security_pages_checks.py";
    const std::wstring folder = folderBuffer;
    // The skins as the program sets them up, and a face-coloured owner
    // behind the pages, as the container gives them.
    SetDefaultSkinIds(*GetPlumeSkinManager());
    GetPlumeSkinManager()->BuildSkins();
    ::SetClassLongPtrW(owner.Hwnd(), GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(::GetSysColorBrush(COLOR_BTNFACE)));
    owner.Invalidate();
    // The same tree goes to both places, so the reference stays as it was while the public area is
    // moved back and forth.
    FillArea(referenceBuffer);
    FillArea(ScriptedAdapter::kPublicFolder);
    // Reads the adapter's fields at the moment of the call. After an Apply the walk calls
    // TakeCalls first, so that no job is still changing them.
    auto state = [&] {
        return "password " + Narrow(adapter.password) + "\nhint " + Narrow(adapter.hint) + "\nflags "
               + std::to_string(adapter.securityFlags) + "\n";
    };

    OpenPasswordPage();
    ::SetWindowPos(owner.Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Type(L"", L"Sesame", L"Sesame", L"cave");
    Step(folder, L"page122", Rect("window", owner.Hwnd()) + state());
    Click(IDOK);
    TakeCalls();
    // at(0) throws when no box was shown, which fails the test here instead of reading past the
    // end.
    Step(folder, L"protected", state() + "text " + Narrow(TakeTexts().at(0)) + "\n");

    Choose(IDC_SEC_RADIO_CHANGE);
    Type(L"wrong", L"Opened", L"Opened", L"door");
    Click(IDOK);
    TakeCalls();
    // Writes no text, since a wrong old password brings up no box.
    Step(folder, L"refused", state());
    // All the edits are typed again because the refused attempt emptied them.
    Type(L"Sesame", L"Opened", L"Opened", L"door");
    Click(IDOK);
    TakeCalls();
    Step(folder, L"changed", state() + "text " + Narrow(TakeTexts().at(0)) + "\n");

    Choose(IDC_SEC_RADIO_NONE);
    Type(L"Opened", L"", L"");
    Click(IDOK);
    TakeCalls();
    Step(folder, L"removed", state() + "text " + Narrow(TakeTexts().at(0)) + "\n");
    page122->DestroyWindow();
    // Has to be gone before the next page is used, for Page() prefers it and the keys below would
    // go to the wrong window.
    page122.reset();
    owner.Invalidate();

    OpenPartitionPage();
    Keys(IDC_PART_PUBLIC_MB, L"502");
    ::SetFocus(nullptr);
    Step(folder, L"page148", Rect("window", owner.Hwnd()) + "public " + Narrow(ItemText(IDC_PART_PUBLIC_MB))
                                 + "\nprivate " + Narrow(ItemText(IDC_PART_PRIVATE_MB)) + "\n");
    page148->DestroyWindow();
    page148.reset();
    owner.ShowWindow(SW_HIDE);

    // 30 characters again, so the screenshot shows the serial on two lines.
    adapter.serial = L"ZDEMO0001-CONTROLLER-SERIAL-30";
    adapter.deviceName = L"Zentavo Controller Stick";
    CDeviceConfiguration dialog(nullptr);
    // This body does not end the dialog. It only reports where the window is and returns, and the
    // modal loop runs on until the script types Ctrl+S.
    const INT_PTR result = RunShown(dialog, [&] {
        ::SetWindowPos(dialog.Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RECT picture{};
        ::GetWindowRect(dialog.GetDlgItem(IDC_CFG_PICTURE), &picture);
        char line[96];
        // The middle of the picture, a point the script can click inside the dialog.
        std::snprintf(line, sizeof line, "click %ld %ld\n", (picture.left + picture.right) / 2,
                      (picture.top + picture.bottom) / 2);
        WriteScreenFile(folder, L"dialog.txt", Rect("window", dialog.Hwnd()) + line + "end\n");
    });
    // Written before the check, so the script gets the result and the device's state even when the
    // dialog ended in another way.
    WriteScreenFile(folder, L"result.txt", std::to_string(result) + "\n" + state() + "end\n");
    EXPECT_EQ(result, CDeviceConfiguration::kSkipped);
}
