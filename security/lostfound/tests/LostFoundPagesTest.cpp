// The Lost & Found host and its classic page on the screen, with the
// scripted device adapter in place of the process's: where Apply writes,
// the copy into the public area with its logout and re-login, the note
// across a language switch, the host's one centred tab.
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/LanguageTable.h"
#include "security/device/LoginDlgRes.h"
#include "security/lostfound/CLostAndFoundDlg.h"
#include "security/lostfound/CLostAndFoundMainDlg.h"
#include "security/lostfound/CStuffBakDlg.h"
#include "security/lostfound/LostFoundRes.h"
#include "security/lostfound/tests/LostFoundTestSupport.h"
#include "security/tests/ScriptedUsbAdapter.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/pages/TabPageLayout.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Compared word for word with the English strings, so a changed string text has to be changed here
// too.
const wchar_t kSaved[] = L"Lost & Found information successfully saved!";
const wchar_t kReloginFailed[] =
    L"Zentavo could not log in to your device again. Its private area stays locked until you log in.";

// What one message box was asked to show. The texts are copied because the request holds plain
// pointers that need not outlive the call.
struct Box {
    std::wstring caption, text;
    UINT picture;
};

// True for folders as well as files.
bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The user at the password dialog, on a thread of its own: types the text
// and clicks Login, or cancels (null text).
class LoginAnswerer {
public:
    // The list is copied into the thread's lambda, but its pointers are not followed, so the texts
    // must outlive the thread; string literals do.
    explicit LoginAnswerer(std::vector<const wchar_t*> answers)
        : m_thread([this, answers] {
              for (const wchar_t* answer : answers) {
                  // The dialog is looked up anew for each answer, which works whether a refused
                  // password keeps the window or opens another. If none appears, the remaining
                  // answers are dropped.
                  HWND dialog = WaitFor();
                  if (!dialog)
                      return;
                  // Counted before the answer is sent: the click may end the dialog, and the test
                  // thread may read the count at once.
                  ++shown;
                  if (answer) {
                      ::SendMessageW(::GetDlgItem(dialog, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0,
                                     reinterpret_cast<LPARAM>(answer));
                      ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_OK, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_LOGIN_OK)));
                  } else {
                      ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_CANCEL, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_LOGIN_CANCEL)));
                  }
              }
          })
    {
    }
    // Leaving the scope waits for the thread. With an empty list it ends immediately; a dialog
    // that never shows costs ten seconds.
    ~LoginAnswerer() { m_thread.join(); }

    std::atomic<int> shown{0};

private:
    HWND WaitFor()
    {
        for (int i = 0; i < 500; ++i) {
            if (HWND dialog = FindOwnWindow(L"Zentavo - Login"))
                return dialog;
            ::Sleep(20);
        }
        return nullptr;
    }
    // Declared after shown, because members are initialised in declaration order and the thread
    // uses the counter as soon as it runs.
    std::thread m_thread;
};

// Gives each test its own folders, environment, scripted device and owner window, and records
// message boxes instead of showing them. A test sets the device's flags, opens the page, applies
// it, then checks the boxes, the adapter's log and the files. The environment and the adapter have
// to be in place before the page is created.
class LostFoundPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadEnglish();
        for (const wchar_t* sub : {L"host", L"temp", L"root"})
            ::CreateDirectoryW((scratch.Path() + L"\\" + sub).c_str(), nullptr);
        // The settings path too is named outside the ANSI code page.
        settingsFolder = scratch.Path() + L"\\" + kNonAnsiFolder;
        ::CreateDirectoryW(settingsFolder.c_str(), nullptr);
        // Stands for the root of the program drive, where a public-only device gets its page.
        rootFolder = scratch.Path() + L"\\root\\" + kNonAnsiFolder;
        ::CreateDirectoryW(rootFolder.c_str(), nullptr);
        // Each variable points at a different folder, so the place where a file turns up tells
        // which variable the page used.
        environment.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", settingsFolder);
        environment.Set(L"QVX_HOST_EXEC_PATH", scratch.Path() + L"\\host");
        environment.Set(L"QVX_HOST_TEMP_PATH", scratch.Path() + L"\\temp");
        environment.Set(L"QVX_DEVICE_EXE_LETTER", rootFolder);
        SetAppEnvironment(&environment);
        adapter.Bind();
        SetUpBoxes();
        RECT rect{0, 0, 513, 670};
        ASSERT_TRUE(owner.Create(nullptr, L"Lost and Found test", WS_POPUP | WS_VISIBLE, rect, nullptr, 0));
        host.SetMainWindow(owner.Hwnd());
    }

    // Empties the record and installs the runner that answers in place of a real box. Tests that
    // apply several times call it again to start a round with no boxes.
    void SetUpBoxes()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_boxes.clear();
        }
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& r) {
            {
                // The lock ends before the pumping below. A message handled there can open another
                // box on this same thread, and locking a std::mutex twice on one thread is
                // undefined.
                std::lock_guard<std::mutex> lock(m_lock);
                // A null caption or text is stored as an empty string, since a wstring cannot be
                // built from null.
                m_boxes.push_back({r.caption ? r.caption : L"", r.text ? r.text : L"", r.pictureId});
            }
            // A box runs a modal loop: what is queued meanwhile is handled.
            PumpFor(100);
            return static_cast<int>(MB_RESULT_OK);
        });
    }

    void TearDown() override
    {
        // The page goes before its owner window, and while the runner, adapter and environment are
        // still set. Those three are then unset because they point into this fixture, which is
        // about to be destroyed.
        if (page) {
            page->DestroyWindow();
            page.reset();
        }
        owner.DestroyWindow();
        MessageBoxService::Instance().SetRunner(nullptr);
        adapter.Unbind();
        SetAppEnvironment(nullptr);
        ::DeleteFileW(areaCopy.c_str());
    }

    CLostAndFoundDlg& OpenPage()
    {
        page = std::make_unique<CLostAndFoundDlg>(owner.Hwnd());
        // EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
        EXPECT_TRUE(page->Create());
        return *page;
    }

    // Sent, not posted: the call returns when the whole Apply is over, with its copy, re-login and
    // boxes, so tests can check results on the next line.
    void Apply() { page->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

    // An edit of the page; the multi-line note sits inside its scroll frame.
    HWND Edit(UINT id)
    {
        // The note's frame and its edit share one id, with window 200 between them. For a plain
        // edit the inner lookup finds nothing and the control itself is returned.
        HWND control = page->GetDlgItem(id);
        if (HWND inner = ::GetDlgItem(::GetDlgItem(control, 200), id))
            return inner;
        return control;
    }

    void Type(UINT id, const wchar_t* text) { ::SetWindowTextW(Edit(id), text); }

    std::vector<Box> Boxes()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Returned as a copy, so the caller can read it without holding the lock.
        return m_boxes;
    }

    // A device with a private area: the copy goes to the area-1 letter, the
    // root of the scratch folder's drive.
    void UseAreaLetter()
    {
        // With a scratch path on C: the copy becomes "C:\Lost And Found.html", so the test needs a
        // path that starts with a drive letter and write access to that root.
        adapter.areaLetter1 = scratch.Path()[0];
        areaCopy = std::wstring(1, adapter.areaLetter1) + L":\\Lost And Found.html";
        ::DeleteFileW(areaCopy.c_str());
        // A copy to a drive letter does not pass through the adapter. Watching the file lets the
        // adapter put "copy" into its log, which makes the order against Logout and Login
        // testable.
        adapter.watchedFile = areaCopy;
    }

    std::wstring TempPage() { return scratch.Path() + L"\\temp\\Lost And Found.html"; }

    // Members are constructed in this order and destroyed in reverse, so the UI host and the
    // scratch folder outlast the windows and the environment below them.
    TestUiHost host;
    ScratchFolder scratch{L"lf-pages"};
    EnvironmentMap environment;
    ScriptedUsbAdapter adapter;
    fw::Window owner;
    std::unique_ptr<CLostAndFoundDlg> page;
    std::wstring rootFolder, settingsFolder, areaCopy;

private:
    // Guards m_boxes in the runner, in SetUpBoxes and in Boxes.
    std::mutex m_lock;
    std::vector<Box> m_boxes;
};

} // namespace

TEST_F(LostFoundPages, PublicOnlyDeviceWritesBothFilesWhereTheyBelongOnce)
{
    adapter.securityFlags = kSecPublicArea;
    OpenPage();
    Type(IDC_LOSTFOUND_NAME, L"J\u00f6rg \u6771");
    Type(IDC_LOSTFOUND_NOTE, L"Call me\r\nplease");
    // Two clicks queued at once: the second arrives while the first one's
    // box is up and is ignored.
    page->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Both clicks are in the queue before anything is pumped. The first one's box pumps for 100
    // ms, and the second click is dispatched during that time.
    page->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PumpFor(300);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Info");
    EXPECT_EQ(boxes[0].text, kSaved);
    EXPECT_EQ(boxes[0].picture, 332u);
    // With just a public area there is no copy step, so neither a logout nor a login may be
    // logged.
    EXPECT_TRUE(adapter.Log().empty());
    const std::string html = ReadBytes(rootFolder + L"\\Lost And Found.html");
    EXPECT_NE(html.find("J\xc3\xb6rg \xe6\x9d\xb1 &nbsp;"), std::string::npos);
    EXPECT_NE(html.find("Call me\r\nplease</td>"), std::string::npos);
    LostAndFound stored;
    stored.ReadContactInfo(settingsFolder + L"\\Lost And Found.txt");
    EXPECT_EQ(stored.m_name, L"J\u00f6rg \u6771");
    // The line break has gone out as two tabs and come back as CR LF.
    EXPECT_EQ(stored.m_note, L"Call me\r\nplease");
    // The page went straight to its final folder, not by way of the temporary one.
    EXPECT_FALSE(Exists(TempPage()));
}

TEST_F(LostFoundPages, UnwritablePageNamesThePathAndTheHint)
{
    adapter.securityFlags = kSecPublicArea;
    // The folder is never created, so opening the page file fails. The variable has to change
    // before Apply.
    environment.Set(L"QVX_DEVICE_EXE_LETTER", scratch.Path() + L"\\missing");
    OpenPage();
    Apply();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Error");
    // The message names the full path, followed by the hint on a second line.
    EXPECT_EQ(boxes[0].text, L"Failed to save  " + scratch.Path() +
                                 L"\\missing\\Lost And Found.html\nMake sure that you have write access to this path.");
}

TEST_F(LostFoundPages, HostFolderTextFileIsTakenOverAndRead)
{
    LostAndFound left;
    left.m_city = L"\u0391\u03b8\u03ae\u03bd\u03b1";
    left.m_note = L"from the host";
    ASSERT_TRUE(left.WriteContactInfo(scratch.Path() + L"\\host\\Lost And Found.txt"));
    // Opening the page is enough to take the file over: the checks below find it in the settings
    // folder and gone from the host folder, with no Apply.
    OpenPage();
    EXPECT_EQ(WindowText(Edit(IDC_LOSTFOUND_CITY)), L"\u0391\u03b8\u03ae\u03bd\u03b1");
    EXPECT_EQ(WindowText(Edit(IDC_LOSTFOUND_NOTE)), L"from the host");
    EXPECT_FALSE(Exists(scratch.Path() + L"\\host\\Lost And Found.txt"));
    EXPECT_TRUE(Exists(settingsFolder + L"\\Lost And Found.txt"));
}

TEST_F(LostFoundPages, UntouchedNoteFollowsTheLanguageEditedOneStays)
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    ASSERT_TRUE(LoadFixtureLanguage());
    OpenPage();
    const HWND note = Edit(IDC_LOSTFOUND_NOTE);
    EXPECT_EQ(WindowText(note), LostAndFound::DefaultNote());
    language.SelectLanguage(kFixtureLanguage, true, true);
    // Read right after the switch without pumping, so the page has to update its note within the
    // SelectLanguage call.
    EXPECT_EQ(WindowText(note), L"Fixture note for the finder.");
    ::SetWindowTextW(note, L"My own words");
    language.SelectLanguage(kEnglish, true, true);
    // Once edited, the note no longer counts as the default, and switching back to English must
    // not replace it.
    EXPECT_EQ(WindowText(note), L"My own words");
}

// Flags 3: a private area beside the public one. Logout, the copy to the
// area-1 letter, and the re-login: the device stores a password, so the
// owner is asked for it.
TEST_F(LostFoundPages, PrivateAreaCopyLogsOutCopiesAndAsksForThePassword)
{
    adapter.securityFlags = kSecPublicArea | kSecSecureArea;
    adapter.password = L"s3cret";
    UseAreaLetter();
    OpenPage();
    {
        // Started before Apply, which blocks in the password dialog until this thread answers it.
        // The block ends with the thread joined, before the log is read.
        LoginAnswerer user({L"wrong", L"s3cret"});
        Apply();
        EXPECT_EQ(user.shown.load(), 2);
    }
    // The private area is logged out before the copy and logged in after it. The wrong password
    // costs one extra login attempt, not a second copy.
    EXPECT_EQ(adapter.Log(), (std::vector<std::string>{"Logout", "copy", "Login(typed)", "Login(typed)"}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSaved);
    EXPECT_TRUE(Exists(areaCopy));
    // The temporary page is removed once the copy has succeeded.
    EXPECT_FALSE(Exists(TempPage()));
}

TEST_F(LostFoundPages, RefusedOrCancelledReloginIsReported)
{
    struct Case {
        uint32_t flags;
        std::vector<const wchar_t*> answers;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // No password stored: the empty text, refused by the device.
        {kSecPublicArea | kSecSecureArea | kSecNoPassword, {}, {"Logout", "copy", "Login(empty)"}},
        // A password stored: the owner cancels the dialog.
        {kSecPublicArea | kSecSecureArea, {nullptr}, {"Logout", "copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        adapter.securityFlags = c.flags;
        // Makes the device refuse the empty password in the first case. In the second the dialog
        // is cancelled, so no login reaches the log at all.
        adapter.password = L"not empty";
        UseAreaLetter();
        // The log keeps growing over the cases. The first adds three entries, so the second starts
        // with before at 3 and is compared with the two entries after them.
        const size_t before = adapter.Log().size();
        OpenPage();
        {
            LoginAnswerer user(c.answers);
            Apply();
        }
        auto log = adapter.Log();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(Exists(areaCopy));
        const auto boxes = Boxes();
        // Boxes also add up here, so the last two are checked: the re-login report comes first,
        // then the saved message.
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[boxes.size() - 2].text, kReloginFailed);
        // The copy itself worked, so the page still reports success after the failed re-login.
        EXPECT_EQ(boxes.back().text, kSaved);
        page->DestroyWindow();
        page.reset();
    }
}

// Logout and login posted as jobs (capabilities 0x2000 and 0x1000): the
// page waits for each job's end and judges the re-login by it.
TEST_F(LostFoundPages, PostedLogoutAndLoginAreWaitedFor)
{
    adapter.securityFlags = kSecPublicArea | kSecSecureArea | kSecNoPassword;
    adapter.capabilities = kCapAsyncLogout | kCapAsyncLogin;
    for (bool loginSucceeds : {true, false}) {
        SCOPED_TRACE(loginSucceeds);
        // The job sends the empty password, so an empty stored one lets it in and any other text
        // refuses it.
        adapter.password = loginSucceeds ? L"" : L"refused";
        UseAreaLetter();
        const size_t before = adapter.Log().size();
        OpenPage();
        Apply();
        auto log = adapter.Log();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
        // The same for both rounds: an attempt is logged whether or not it is accepted. Nothing is
        // pumped after Apply, so the jobs must have ended within it.
        EXPECT_EQ(log, (std::vector<std::string>{"Logout", "copy", "Login(empty)"}));
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, kSaved);
        // The size is tested first because a successful round shows one box, and the index size -
        // 2 would then wrap around.
        const bool reported = boxes.size() >= 2 && boxes[boxes.size() - 2].text == kReloginFailed;
        EXPECT_EQ(reported, !loginSucceeds);
        page->DestroyWindow();
        page.reset();
        // Without this the failure report of one round could be found in the next.
        SetUpBoxes();
    }
}

// Flags 7 without capability 0x10: no logout, the copy to the area-1 letter.
TEST_F(LostFoundPages, CopyToTheAreaLetterWithoutLogout)
{
    // The three bits together give 7, the value that selects area 4. The letter path does not use
    // that number and goes to the area-1 drive all the same.
    adapter.securityFlags = kSecPublicArea | kSecSecureArea | kSecProgramArea;
    UseAreaLetter();
    OpenPage();
    Apply();
    // No Logout entry although the no-logout capability is not set: the logout belongs to flags 3
    // alone.
    EXPECT_EQ(adapter.Log(), (std::vector<std::string>{"copy"}));
    EXPECT_EQ(Boxes().back().text, kSaved);
    EXPECT_FALSE(Exists(TempPage()));
}

// Flags 7 with capability 0x10: no logout, the copy through the adapter
// into area 4; a failed copy leaves the temporary page and names the file.
TEST_F(LostFoundPages, CopyThroughTheAdapterIntoArea4)
{
    adapter.securityFlags = kSecPublicArea | kSecSecureArea | kSecProgramArea;
    adapter.capabilities = 0x10;
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        // The scripted adapter copies no file here; this value alone decides which way the page
        // goes.
        adapter.copyResult = succeeds;
        ::DeleteFileW(TempPage().c_str());
        OpenPage();
        Apply();
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        if (succeeds) {
            EXPECT_EQ(boxes.back().text, kSaved);
            EXPECT_FALSE(Exists(TempPage()));
        } else {
            EXPECT_EQ(boxes.back().caption, L"Error");
            // A failed copy names the bare file name, unlike a failed write, which names the whole
            // path and adds the hint.
            EXPECT_EQ(boxes.back().text, L"Failed to save  Lost And Found.html");
            EXPECT_TRUE(Exists(TempPage()));
        }
        page->DestroyWindow();
        page.reset();
    }
    // Two entries, one per round, and a failed copy is not tried again.
    EXPECT_EQ(adapter.Log(), (std::vector<std::string>{"CopyFileToArea(4)", "CopyFileToArea(4)"}));
}

TEST_F(LostFoundPages, HostShowsOneCentredTabAndTheClassicPage)
{
    // Created with new because DestroyAndDelete at the end destroys the window and frees the
    // object.
    auto* main = new CLostAndFoundMainDlg(owner.Hwnd());
    ASSERT_TRUE(main->Create());
    main->ShowWindow(SW_SHOW);
    RECT client{};
    ::GetClientRect(main->Hwnd(), &client);
    EXPECT_EQ(client.right, 513);
    const HWND classicTab = main->GetDlgItem(IDC_LOSTFOUND_CLASSIC_TAB);
    const HWND stuffBakTab = main->GetDlgItem(IDC_LOSTFOUND_STUFFBAK_TAB);
    // GetWindowRect gives screen coordinates; the rectangle is then mapped as two points into the
    // host's client area, where the layout numbers apply.
    RECT tab{};
    ::GetWindowRect(classicTab, &tab);
    ::MapWindowPoints(nullptr, main->Hwnd(), reinterpret_cast<POINT*>(&tab), 2);
    // (513 - 155) / 2 is 179 in whole pixels, so the tab runs from 179 to 334.
    EXPECT_EQ(tab.left, (513 - 155) / 2);
    EXPECT_EQ(tab.top, 28);
    EXPECT_EQ(tab.right - tab.left, 155);
    EXPECT_EQ(tab.bottom - tab.top, 24);
    EXPECT_TRUE(::IsWindowVisible(classicTab));
    EXPECT_TRUE(::IsWindowEnabled(classicTab));
    EXPECT_EQ(::SendMessageW(classicTab, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(::IsWindowVisible(stuffBakTab));
    // A button caption needs the ampersand doubled to show one; a single one would underline the
    // next character.
    EXPECT_EQ(WindowText(classicTab), L"Lost && Found");
    CLostAndFoundDlg* classic = main->ClassicPage();
    ASSERT_NE(classic, nullptr);
    EXPECT_TRUE(::IsWindowVisible(classic->Hwnd()));
    RECT pageRect{};
    ::GetWindowRect(classic->Hwnd(), &pageRect);
    ::MapWindowPoints(nullptr, main->Hwnd(), reinterpret_cast<POINT*>(&pageRect), 2);
    // The tab ends at 28 + 24 = 52, so the page starts one pixel above its lower edge and the two
    // overlap.
    EXPECT_EQ(pageRect.top, 51);
    EXPECT_EQ(pageRect.right - pageRect.left, 513);
    EXPECT_EQ(pageRect.bottom - pageRect.top, 346);
    // The label page is not among the host's pages, in keeping with its hidden tab.
    EXPECT_EQ(main->Pages().GetPageCount(), 1);

    // For the screenshot check: the host's and the tab's screen rectangles,
    // then the host stays up until the check is done.
    const std::wstring ready = EnvText(L"ZENTAVO_LOSTFOUND_SHOT");
    if (!ready.empty()) {
        // Gives the windows time to paint before the rectangles are announced.
        PumpFor(500);
        RECT window{}, shownTab{};
        ::GetWindowRect(main->Hwnd(), &window);
        ::GetWindowRect(classicTab, &shownTab);
        char text[256];
        std::snprintf(text, sizeof(text), "window %ld %ld %ld %ld\ntab %ld %ld %ld %ld\nend\n", window.left,
                      window.top, window.right, window.bottom, shownTab.left, shownTab.top, shownTab.right,
                      shownTab.bottom);
        // Written under another name and then renamed, so that whoever waits for the ready file
        // cannot read half of it.
        const std::wstring partial = ready + L".part";
        if (std::FILE* file = ::_wfopen(partial.c_str(), L"wb")) {
            std::fputs(text, file);
            std::fclose(file);
            ::MoveFileW(partial.c_str(), ready.c_str());
        }
        const std::wstring done = ready + L".done";
        // Waits up to a minute for the answer file and keeps pumping, so the host can still
        // repaint while it is captured.
        PumpUntil([&] { return Exists(done); }, 60000);
    }
    fw::Window::DestroyAndDelete(main);
}

TEST_F(LostFoundPages, StuffBakPageTakesSevenCharactersAndWritesPageAndLabel)
{
    adapter.securityFlags = kSecPublicArea;
    // The label comes from the program's host folder.
    ASSERT_TRUE(::CopyFileW((BinFile(L"StuffBak label.gif")).c_str(),
                            (scratch.Path() + L"\\host\\StuffBak label.gif").c_str(), FALSE));
    CStuffBakDlg stuffBak(owner.Hwnd(), nullptr, nullptr);
    ASSERT_TRUE(stuffBak.Create());
    const HWND number = stuffBak.GetDlgItem(IDC_STUFFBAK_NUMBER);
    const HWND apply = stuffBak.GetDlgItem(IDOK);
    // The placeholder is itself seven characters long, yet Apply is disabled: the length alone
    // does not enable it.
    EXPECT_EQ(WindowText(number), L"your nr");
    EXPECT_FALSE(::IsWindowEnabled(apply));
    ::SetWindowTextW(number, L"AB<12&");
    EXPECT_FALSE(::IsWindowEnabled(apply));
    ::SetWindowTextW(number, L"AB<12&Z");
    // "AB<12&" has six characters and is refused; the added Z makes seven. Characters that need
    // escaping count as one each.
    EXPECT_TRUE(::IsWindowEnabled(apply));
    stuffBak.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"StuffBak information successfully saved!");
    const std::string html = ReadBytes(rootFolder + L"\\StuffBak.html");
    EXPECT_NE(html.find("<span class=\"style1\">AB&lt;12&amp;Z</span>"), std::string::npos);
    // The label picture lands beside the page, byte for byte the one taken from the host folder.
    EXPECT_EQ(ReadBytes(rootFolder + L"\\StuffBak label.gif"), ReadBytes(BinFile(L"StuffBak label.gif")));
    LostAndFound stored;
    stored.ReadServiceId(settingsFolder + L"\\Lost And Found.txt");
    // The details file holds the number as typed; escaping is applied to the page alone.
    EXPECT_EQ(stored.m_serviceId, L"AB<12&Z");
    // A local object, so its window is closed here while the owner window from the fixture still
    // exists.
    stuffBak.DestroyWindow();
}
