// The data-encryption password prompt on the screen: a second thread acts
// as the user (types, clicks, presses keys, sends the quit message) while
// the test thread runs the prompt modally; message boxes are recorded.
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/LanguageTable.h"
#include "security/device/LoginDlgRes.h"
#include "security/encryption/CEncryptionLoginDlg.h"
#include "security/encryption/PasswordVerifier.h"
#include "security/encryption/tests/EncryptionTestSupport.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The second thread finds the prompt by this title, so a different title makes every run report
// that the prompt never showed.
const wchar_t kCaption[] = L"Zentavo - Login";
const wchar_t kWrongPassword[] = L"The password you entered was incorrect. Please try again!";

// Holds copies of the strings, so that they can be compared after the call that asked for the box
// has returned.
struct Box {
    std::wstring caption, text;
    UINT buttons, picture;
};


// IsWindowVisible also looks at the parent windows, so a control counts as shown only while the
// prompt itself is visible. A missing control gives a null handle and counts as hidden.
bool Shown(HWND prompt, UINT id)
{
    return ::IsWindowVisible(::GetDlgItem(prompt, id)) != FALSE;
}

} // namespace

class Prompt : public ::testing::Test {
protected:
    // The tests compare English captions and messages, so the texts are loaded once before the
    // first of them runs.
    static void SetUpTestSuite()
    {
        LoadEnglishTexts();
    }

    void SetUp() override
    {
        // With the device available a wrong password leaves the prompt open, which the tests with
        // several attempts rely on. The test for a missing device overrides this value.
        environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
        // Stands in for the real message box, which would wait for a click nobody makes. It
        // records the request and answers OK at once; null strings are stored as empty ones.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_boxes.push_back({r.caption ? r.caption : L"", r.text ? r.text : L"", r.buttons, r.pictureId});
            return static_cast<int>(MB_RESULT_OK);
        });
        // The accepted password is kept in a global, so it is cleared before and after each test.
        // Otherwise a password left by one test could satisfy or spoil the next one's check.
        ClearDataEncryptionPassword();
    }

    void TearDown() override
    {
        // The runner holds a pointer to this fixture and must be removed before the fixture is
        // destroyed.
        MessageBoxService::Instance().SetRunner(nullptr);
        ClearDataEncryptionPassword();
    }

    // Runs the prompt; `user` acts on it from a second thread once it shows.
    // A prompt the user leaves open is cancelled after ten seconds, so a
    // test that expected it to end fails instead of hanging.
    INT_PTR Run(const std::function<void(HWND)>& user)
    {
        CEncryptionLoginDlg prompt(nullptr, scratch.settings, environment);
        // Written by the second thread and read only after join, which orders the two accesses, so
        // no lock is needed. The same holds for the local results that the tests fill in their
        // `user` functions.
        bool shown = false;
        // The thread has to start before DoModal, because DoModal does not return until the prompt
        // has closed.
        std::thread thread([&] {
            HWND window = WaitForOwnWindow(kCaption, 10000);
            if (!window)
                return;
            shown = true;
            user(window);
            // The ten seconds start only after `user` has returned, so a long user action does not
            // count against them. The cancel is posted, so this thread does not wait for the
            // prompt to handle it.
            if (!WaitUntilGone(window, 10000))
                ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        });
        // The modal loop on this thread also serves the messages that the second thread sends, so
        // each SendMessage there returns once the prompt has handled it.
        const INT_PTR result = prompt.DoModal();
        // The thread uses locals of this method by reference, so it must have ended before the
        // method returns.
        thread.join();
        EXPECT_TRUE(shown) << "the prompt never showed";
        return result;
    }

    size_t BoxCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_boxes.size();
    }

    // Every box so far was message 203 under "Error" with OK and the error picture.
    void ExpectWrongPasswordBoxes(size_t count)
    {
        // Boxes add up over all runs of one test, since nothing empties the list. `count` is
        // therefore the total since SetUp, not the number from the last run.
        std::lock_guard<std::mutex> lock(m_lock);
        EXPECT_EQ(m_boxes.size(), count);
        for (const Box& box : m_boxes) {
            EXPECT_EQ(box.caption, L"Error");
            EXPECT_EQ(box.text, kWrongPassword);
            EXPECT_EQ(box.buttons, static_cast<UINT>(MB_BTN_OK));
            EXPECT_EQ(box.picture, 331u);
        }
    }

    TestUiHost host;
    ScratchSettings scratch;
    EnvironmentMap environment;

private:
    // Guards m_boxes, which the runner fills during the modal run while the user's thread may ask
    // for the count.
    std::mutex m_lock;
    std::vector<Box> m_boxes;
};

TEST_F(Prompt, TakesOnlyTheRightPasswordAndKeepsItForTheRun)
{
    scratch.Store(MakePasswordVerifier(L"Secret-1"), true);
    std::vector<bool> keptAndEmptied;
    const INT_PTR result = Run([&](HWND prompt) {
        HWND edit = ::GetDlgItem(prompt, IDC_LOGIN_PASSWORD);
        // Two attempts differ from the password only in case, the third is empty.
        for (const wchar_t* wrong : {L"secret-1", L"SECRET-1", L""}) {
            Login(prompt, wrong);
            // After a refusal the prompt must still be open and the field emptied, ready for the
            // next attempt. Both are read right after the login, before the next text goes in.
            keptAndEmptied.push_back(::IsWindowVisible(prompt) && ::GetWindowTextLengthW(edit) == 0);
        }
        // The right one with Enter: Login is the default button.
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Secret-1"));
        PressKey(edit, VK_RETURN);
    });
    EXPECT_EQ(result, CEncryptionLoginDlg::kAccepted);
    EXPECT_EQ(keptAndEmptied, std::vector<bool>(3, true));
    EXPECT_STREQ(g_dataEncryptionPassword, L"Secret-1");
    // One box for each of the three refusals; the accepted login adds none.
    ExpectWrongPasswordBoxes(3);
}

TEST_F(Prompt, LegacyDigestIsReplacedByAVerifierAfterOneLogin)
{
    const std::wstring legacy = ComputePasswordDigest(L"p\u00e4ssw\u00f6rd");
    scratch.Store(legacy, true);
    EXPECT_EQ(Run([](HWND prompt) { Login(prompt, L"p\u00e4ssw\u00f6rd"); }), CEncryptionLoginDlg::kAccepted);
    EXPECT_STREQ(g_dataEncryptionPassword, L"p\u00e4ssw\u00f6rd");
    // The login itself must have rewritten row 6. The next two checks show that the new text fits
    // the same password and that the old digest is gone from the file.
    EXPECT_EQ(ClassifyStoredPassword(scratch.Row6()), StoredPasswordForm::Verifier) << scratch.Row6();
    EXPECT_TRUE(PasswordMatchesStored(L"p\u00e4ssw\u00f6rd", scratch.Row6()));
    EXPECT_EQ(scratch.FileBytes().find(std::string(legacy.begin(), legacy.end())), std::string::npos);
    ExpectWrongPasswordBoxes(0);
}

TEST_F(Prompt, WithEncryptionOnAnEmptyOrUnreadableRowTakesNoPassword)
{
    // The rows are an empty one, a text of no known form and a digest in upper case, which is
    // unreadable because stored digests are lowercase.
    for (const std::wstring& row6 : {std::wstring(), std::wstring(L"not a digest"),
                                     std::wstring(L"CE1473CF80C6B3FDA8E3DFC006ADC315")}) {
        scratch.Store(row6, true);
        std::vector<bool> kept;
        const INT_PTR result = Run([&](HWND prompt) {
            // The row's own text is typed as well, so a plain comparison of input and row would be
            // caught. For the empty row this repeats the empty password.
            for (const wchar_t* typed : {L"", L"abc", row6.c_str()}) {
                Login(prompt, typed);
                kept.push_back(::IsWindowVisible(prompt) != FALSE);
            }
            ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_CANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDC_LOGIN_CANCEL)));
        });
        EXPECT_EQ(result, CEncryptionLoginDlg::kEnded) << testing::PrintToString(row6);
        EXPECT_EQ(kept, std::vector<bool>(3, true)) << testing::PrintToString(row6);
        EXPECT_EQ(g_dataEncryptionPassword[0], L'\0');
        // Neither the refused attempts nor the cancel may repair or replace the row.
        EXPECT_EQ(scratch.Row6(), row6);
    }
    // Three rows with three attempts each make nine boxes.
    ExpectWrongPasswordBoxes(9);
}

TEST_F(Prompt, WrongPasswordAfterTheDeviceWentEndsWithOne)
{
    scratch.Store(MakePasswordVerifier(L"Secret-1"), true);
    // Replaces the "true" from SetUp before the prompt opens. One wrong password now ends the
    // prompt with kEnded, after its message box, instead of allowing another try.
    environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"false");
    EXPECT_EQ(Run([](HWND prompt) { Login(prompt, L"wrong"); }), CEncryptionLoginDlg::kEnded);
    ExpectWrongPasswordBoxes(1);
    EXPECT_EQ(g_dataEncryptionPassword[0], L'\0');

    // With the device back, the same wrong password must leave the prompt open, or the right one
    // after it could not be accepted.
    environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"TRUE");   // compared without case
    EXPECT_EQ(Run([](HWND prompt) {
                  Login(prompt, L"wrong");
                  Login(prompt, L"Secret-1");
              }),
              CEncryptionLoginDlg::kAccepted);
    // One box from the first run and one from this run; the right password adds none.
    ExpectWrongPasswordBoxes(2);
}

TEST_F(Prompt, QuitMessageEndsWithTwoAndEveryWayOutEndsWithOne)
{
    scratch.Store(MakePasswordVerifier(L"Secret-1"), true);
    const UINT quit = AppUiHost().GetAppRegisteredMessage();
    // Set from the user's thread. It starts as false, so the test also fails if the prompt never
    // showed.
    bool keptOnOtherParameter = false;
    EXPECT_EQ(Run([&](HWND prompt) {
                  ::SendMessageW(prompt, quit, 0, 0);
                  // Sending waits until the message is handled, so this already sees the effect of
                  // parameter 0, which must not close the prompt. Parameter 1 then ends it with
                  // kQuit.
                  keptOnOtherParameter = ::IsWindowVisible(prompt) != FALSE;
                  ::PostMessageW(prompt, quit, 1, 0);
              }),
              CEncryptionLoginDlg::kQuit);
    EXPECT_TRUE(keptOnOtherParameter);

    // Cancel button, Escape in the password field, WM_CLOSE and the title bar's close button. All
    // four must give kEnded, so that a caller can tell them from kQuit and kAccepted.
    const std::function<void(HWND)> ways[] = {
        [](HWND prompt) {
            ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_CANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDC_LOGIN_CANCEL)));
        },
        [](HWND prompt) { PressKey(::GetDlgItem(prompt, IDC_LOGIN_PASSWORD), VK_ESCAPE); },
        [](HWND prompt) { ::PostMessageW(prompt, WM_CLOSE, 0, 0); },
        [](HWND prompt) {
            HWND close = ::GetDlgItem(prompt, PlumeDialog::kIdCloseButton);
            ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(PlumeDialog::kIdCloseButton, BN_CLICKED),
                           reinterpret_cast<LPARAM>(close));
        },
    };
    for (const auto& way : ways)
        EXPECT_EQ(Run(way), CEncryptionLoginDlg::kEnded);
    // No way out may leave a password behind, and none may show a message box.
    EXPECT_EQ(g_dataEncryptionPassword[0], L'\0');
    ExpectWrongPasswordBoxes(0);
}

TEST_F(Prompt, ReminderShowsTheStoredHint)
{
    // The empty hint is tried too: the link must still give way and the line then shows the label
    // alone.
    for (const wchar_t* hint : {L"Blue whale", L""}) {
        scratch.Store(MakePasswordVerifier(L"Secret-1"), true, hint);
        std::wstring before, after;
        bool linkHidden = false;
        Run([&](HWND prompt) {
            // Read before the click, because the same line later carries the hint.
            before = LabelText(prompt, IDC_LOGIN_HINT_LINE);
            ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_REMINDER, STN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDC_LOGIN_REMINDER)));
            after = LabelText(prompt, IDC_LOGIN_HINT_LINE);
            linkHidden = !Shown(prompt, IDC_LOGIN_REMINDER);
            ::PostMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(before, L"Forgot your password?");
        // The hint follows the colon without a space, so "Blue whale" gives "Password hint:Blue
        // whale".
        EXPECT_EQ(after, std::wstring(L"Password hint:") + hint);
        EXPECT_TRUE(linkHidden);
    }
}

TEST_F(Prompt, ShortenedLayoutAndTexts)
{
    scratch.Store(MakePasswordVerifier(L"Secret-1"), true);
    // Everything is collected while the prompt exists and compared after Run, when its windows are
    // gone.
    RECT window{}, hint{};
    std::vector<bool> shown;
    std::vector<std::wstring> texts;
    HWND focus = nullptr, edit = nullptr;
    LONG editStyle = 0;
    Run([&](HWND prompt) {
        ::GetWindowRect(prompt, &window);
        ::GetWindowRect(::GetDlgItem(prompt, IDC_LOGIN_HINT_LINE), &hint);
        // The order must match the expected list below: the first three controls belong to the
        // part left out and are hidden, the other six are visible.
        for (UINT id : {IDC_LOGIN_SETTINGS_LINE, IDC_LOGIN_SETTINGS_LINK, IDC_LOGIN_SEPARATOR, IDC_LOGIN_INTRO,
                        IDC_LOGIN_PASSWORD, IDC_LOGIN_OK, IDC_LOGIN_CANCEL, IDC_LOGIN_REMINDER, IDC_LOGIN_PICTURE})
            shown.push_back(Shown(prompt, id));
        for (UINT id : {IDC_LOGIN_INTRO, IDC_LOGIN_PASSWORD_CAPTION, IDC_LOGIN_HINT_LINE})
            texts.push_back(LabelText(prompt, id));
        // Focus is kept per thread, so GetFocus on this second thread would not report the
        // prompt's control. GetGUIThreadInfo asks the prompt's own thread and fails unless cbSize
        // is set first.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(prompt, nullptr), &info);
        focus = info.hwndFocus;
        edit = ::GetDlgItem(prompt, IDC_LOGIN_PASSWORD);
        editStyle = ::GetWindowLongW(edit, GWL_STYLE);
        ::PostMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(window.right - window.left, 423);
    // 187 less the 34 pixels between the hint line and the settings line.
    EXPECT_EQ(window.bottom - window.top, 153);
    // This comes to 187 - 177 = 10 pixels below the hint line. In the 153 pixel high window the
    // line thus has to end at 143.
    EXPECT_EQ(window.bottom - hint.bottom, 187 - (164 + 13));
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, true, true, true, true, true}));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"You need to enter your password to start Zentavo!", L"Password",
                                                L"Forgot your password?"}));
    EXPECT_EQ(focus, edit);
    // The field must hide what is typed.
    EXPECT_TRUE(editStyle & ES_PASSWORD);
}

// For encryption_checks.py: the settings file ZENTAVO_UPGRADE_INI holds a
// digest of an older version in row 6; one login with the right password
// ("Übung-𝄞-42") must leave only a verifier behind.
TEST_F(Prompt, UpgradeForTheOutsideCheck)
{
    // Without the variable there is no prepared settings file, so an ordinary run skips this test.
    const wchar_t* ini = _wgetenv(L"ZENTAVO_UPGRADE_INI");
    if (!ini)
        GTEST_SKIP() << "only for the outside check";
    // Works directly on the file named by the variable instead of the fixture's scratch settings,
    // so the result can be examined after the test.
    AppConfiguration settings;
    settings.SetIndependentFile(ini);
    settings.WriteSetting(12, L"1");
    CEncryptionLoginDlg prompt(nullptr, settings, environment);
    // Does the same as the thread in Run, which cannot be used here because it opens the prompt on
    // the scratch settings.
    std::thread user([] {
        HWND window = WaitForOwnWindow(kCaption, 10000);
        if (!window)
            return;
        // Contains an umlaut and a character that takes two UTF-16 code units, so the password
        // must pass through the text field and the digest without loss.
        Login(window, L"\u00dcbung-\U0001D11E-42");
        // If the login is refused, the cancel ends the prompt, and the comparison with kAccepted
        // below fails instead of the test hanging.
        if (!WaitUntilGone(window, 10000))
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    // Must not become an ASSERT: a failure would leave the test before join, and destroying a
    // thread that is still joinable terminates the program.
    EXPECT_EQ(prompt.DoModal(), CEncryptionLoginDlg::kAccepted);
    user.join();
}

// For encryption_checks.py: holds the prompt on the screen, with a wrong
// password refused once, writes its screen rectangle to
// ZENTAVO_SCREEN_DIR\prompt.txt and waits for prompt.go.
TEST_F(Prompt, HeldForTheScreenshot)
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    if (!dir)
        GTEST_SKIP() << "only for the screenshot check";
    scratch.Store(MakePasswordVerifier(L"Secret-1"), true, L"Blue whale");
    const std::wstring folder = dir;
    Run([&](HWND prompt) {
        ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_REMINDER, STN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDC_LOGIN_REMINDER)));
        ::SendMessageW(::GetDlgItem(prompt, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abc"));
        ::SetForegroundWindow(prompt);
        ::RedrawWindow(prompt, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::Sleep(300);
        // Taken after the forced repaint and the short pause, so the rectangle is written only
        // once the prompt has had time to appear.
        RECT r{};
        ::GetWindowRect(prompt, &r);
        // Left, top, right and bottom in screen coordinates. The file is closed before the wait
        // starts, so its content is complete while the prompt is held.
        if (FILE* file = _wfopen((folder + L"\\prompt.txt").c_str(), L"w")) {
            std::fprintf(file, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
            std::fclose(file);
        }
        const std::wstring go = folder + L"\\prompt.go";
        // Looks for the go file every 50 ms, at most 600 times, so the prompt is held for about 30
        // seconds if none appears. Either way it is then cancelled.
        for (int i = 0; i < 600 && ::GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            ::Sleep(50);
        ::PostMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
    });
}
