// Real message boxes under Wine, answered by a second thread.
#include "platform/framework/gdi/Dc.h"
#include "ui/messagebox/MessageBoxDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/ButtonSetResults.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

int AskOnUiThread(const wchar_t* caption, UINT buttons, Answer answer, bool tick = false,
                  const wchar_t* checkBox = nullptr)
{
    // Must exist before the box opens, because the next call blocks this thread until the box is
    // answered. It is joined after the result has been taken.
    BoxAnswerer answerer(caption, answer, tick);
    return ShowAppMessageBox(caption, L"Is this the right answer?", buttons, 330, 0, checkBox, 0);
}

} // namespace

// Opens a real box twice for each row of the table, once for each key. For 0x30, Enter must give
// MB_RESULT_YES and Escape MB_RESULT_NO; for 0x00 both give 0.
TEST(MessageBoxDlg, EnterAndEscapeForEveryButtonSet)
{
    TestUiHost host;
    for (const ButtonSetResult& r : kButtonSetResults) {
        SCOPED_TRACE(r.buttons);
        EXPECT_EQ(AskOnUiThread(L"Button set", r.buttons, Answer::Enter), r.enter);
        EXPECT_EQ(AskOnUiThread(L"Button set", r.buttons, Answer::Escape), r.esc);
    }
    EXPECT_TRUE(host.Stack().empty());
}

TEST(MessageBoxDlg, TickedCheckBoxAddsDontShowAgain)
{
    TestUiHost host;
    const int result = AskOnUiThread(L"Ticked", MB_BTN_YES | MB_BTN_NO, Answer::Escape, true, L"Do not ask again");
    // The tick is added to the button's result as a flag, so a plain comparison with MB_RESULT_NO
    // would miss this answer; the predicates below read through the flag.
    EXPECT_EQ(result, MB_RESULT_NO | MB_RESULT_DONTSHOWAGAIN);
    EXPECT_TRUE(IsMsgBoxNo(result));
    EXPECT_TRUE(IsMsgBoxDontShowAgain(result));
    EXPECT_FALSE(IsMsgBoxYes(result));
    // A box without buttons answers 0, so the flag is all that is left of the result.
    EXPECT_EQ(AskOnUiThread(L"Unticked", 0, Answer::Enter, true, L"Do not ask again"), MB_RESULT_DONTSHOWAGAIN);
    // A check box that is shown but not ticked leaves the result unchanged.
    EXPECT_EQ(AskOnUiThread(L"No box", MB_BTN_OK, Answer::Enter, false, L"Do not ask again"), MB_RESULT_OK);
}

TEST(MessageBoxDlg, CheckBoxCaptionFitsOnOneLine)
{
    TestUiHost host;
    const wchar_t* caption = L"Do not show this message again";
    RECT box{}, needed{};
    BoxAnswerer answerer(L"Check box width", Answer::Escape, false, [&](HWND window) {
        const HWND check = ::GetDlgItem(window, MB_RESULT_DONTSHOWAGAIN);
        // A failed assertion returns from the lambda only. The answerer still sends Escape, so the
        // box closes and the test goes on.
        ASSERT_NE(check, nullptr);
        ::GetClientRect(check, &box);
        // What the button draws: its caption font, after the square and the gap.
        fw::ClientDc dc(check);
        const auto fontInDc = dc.SelectObject(GetPlumeFont(PlumeButton::kCaptionFont));
        ::DrawTextW(dc, caption, -1, &needed, DT_CALCRECT);
    });
    ShowAppMessageBox(L"Check box width", L"Text", MB_BTN_OK, 0, 0, caption, 0);
    // needed stays 0 if the inspection did not get as far as measuring, and the width check would
    // then prove little.
    ASSERT_GT(needed.right, 0);
    // The square is taken to be as wide as the control is high, so the control must hold its
    // height, the gap and the caption side by side.
    EXPECT_GE(box.right - box.left, box.bottom - box.top + PlumeButton::kDefaultIconTextGap + needed.right);
}

// The text control shows every '&' as it stands; its width must hold them all.
TEST(MessageBoxDlg, TextWithAmpersandsIsMeasuredAsShown)
{
    TestUiHost host;
    // Static, because the callback for EnumChildWindows must be a lambda without captures and
    // could not reach a local otherwise.
    static const wchar_t text[] = L"Save && close & go on with Tom & Jerry";
    LONG shown = 0;
    SIZE needed{};
    BoxAnswerer answerer(L"Ampersands", Answer::Escape, false, [&](HWND window) {
        HWND label = nullptr;
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM found) -> BOOL {
                // The text has 38 characters, so it fits with its terminator and the comparison
                // sees all of it.
                wchar_t buffer[64] = {};
                ::GetWindowTextW(child, buffer, 64);
                if (::lstrcmpW(buffer, text) != 0)
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = child;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&label));
        ASSERT_NE(label, nullptr);
        RECT client{};
        ::GetClientRect(label, &client);
        shown = client.right;
        fw::ClientDc dc(label);
        // Measures with the control's own font. GetTextExtentPoint32W counts each '&' as a
        // character, where DrawTextW would by default take it as a prefix and leave it out.
        const auto fontInDc = dc.SelectObject(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        ::GetTextExtentPoint32W(dc, text, ::lstrlenW(text), &needed);
    });
    ShowAppMessageBox(L"Ampersands", text, MB_BTN_OK, 0, 0, nullptr, 0);
    ASSERT_GT(needed.cx, 0);
    EXPECT_GE(shown, needed.cx);
}

// Both boxes run on this thread, the second inside the loop of the first. The one opened first is
// answered last, and still each worker must get the answer to its own box.
TEST(MessageBoxDlg, TwoWorkersBoxesAtOnceGetTheirOwnAnswers)
{
    TestUiHost host;
    std::atomic<int> first{0}, second{0};
    std::thread a([&] { first = ShowAppMessageBox(L"First", L"one", MB_BTN_YES | MB_BTN_NO, 0, 0, nullptr, 0); });
    // The second request comes while the first box is up and is answered first.
    std::thread b([&] {
        WaitForOwnWindow(L"First", 10000);
        second = ShowAppMessageBox(L"Second", L"two", MB_BTN_OK | MB_BTN_CANCEL, 0, 0, nullptr, 0);
    });
    BoxAnswerer answerSecond(L"Second", Answer::Enter);
    // Holds back the Escape until the second worker has its result, which fixes the order of the
    // answers.
    std::thread answerFirst([&] {
        while (second == 0)
            ::Sleep(10);
        if (HWND box = FindOwnWindow(L"First"))
            PressKey(box, VK_ESCAPE);
    });
    // The workers' requests are served only while this thread pumps messages, so it must do so
    // before joining them.
    EXPECT_TRUE(PumpUntil([&] { return first != 0 && second != 0; }, 15000));
    a.join();
    b.join();
    answerFirst.join();
    EXPECT_EQ(first, MB_RESULT_NO);
    EXPECT_EQ(second, MB_RESULT_OK);
}

TEST(MessageBoxDlg, OpensOverTheMainWindowWithProductCaption)
{
    TestUiHost host;
    HWND main = ::CreateWindowExW(0, L"STATIC", L"Main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 700, 500,
                                  nullptr, nullptr, nullptr, nullptr);
    host.SetMainWindow(main);
    host.PushDialog(main);
    RECT box{}, m{};
    std::wstring caption;
    {
        BoxAnswerer answerer(L"Zentavo", Answer::Enter, false, [&](HWND found) {
            ::GetWindowRect(found, &box);
            ::GetWindowRect(main, &m);
            caption = WindowText(found);
        });
        // A null caption makes the box use the product name, which the answerer relies on to find
        // it.
        EXPECT_EQ(ShowAppMessageBox(nullptr, L"Over the main window", MB_BTN_OK, 332, 317, nullptr, 0),
                  MB_RESULT_OK);
    }
    const int width = box.right - box.left;
    EXPECT_GE(width, 425);
    // The skinned caption bar nudges its window one pixel up and left when it is first drawn.
    EXPECT_NEAR(box.left, m.left + (m.right - m.left - width) / 2, 1);
    EXPECT_NEAR(box.top, m.top + 64, 1);
    EXPECT_EQ(caption, L"Zentavo");

    // Minimised, the box is centred the standard way instead.
    ::ShowWindow(main, SW_MINIMIZE);
    {
        BoxAnswerer answerer(L"Zentavo", Answer::Enter, false, [&](HWND found) { ::GetWindowRect(found, &box); });
        ShowAppMessageBox(nullptr, L"Main window minimised", MB_BTN_OK, 0, 0, nullptr, 0);
    }
    // m still holds the place from before the window was minimised, so this shows that the old
    // position is no longer used.
    EXPECT_NE(box.top, m.top + 64);
    // Taken off the host's stack before it is destroyed, so that the host does not keep a dead
    // handle.
    host.RemoveDialog(main);
    ::DestroyWindow(main);
}

// Release and close are two steps: the waiting worker gets -1 at once, and the posted message then
// ends the box itself. No key is sent, so nothing else can close it.
TEST(MessageBoxDlg, RegisteredQuitMessageEndsTheBoxWithMinusOne)
{
    TestUiHost host;
    std::atomic<int> result{0};
    std::thread worker([&] { result = ShowAppMessageBox(L"Quit", L"device gone", MB_BTN_OK, 0, 0, nullptr, 0); });
    BoxAnswerer closer(L"Quit", Answer::None, false, [&](HWND) {
        const HWND last = MessageBoxService::Instance().ReleaseWaitingRequests();
        ::PostMessageW(last, AppUiHost().GetAppRegisteredMessage(), 1, 0);
    });
    // Waits for both, as the worker may return while the box is still on screen.
    EXPECT_TRUE(PumpUntil([&] { return result != 0 && FindOwnWindow(L"Quit") == nullptr; }, 10000));
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(IsMsgBoxOk(result));
}

TEST(MessageBoxDlg, CloseGivesTheEscResultAndTheSplashComesBackAfterTheBox)
{
    TestUiHost host;
    host.splashShown = true;
    // Starts as true so that the test fails if the inspection never runs.
    bool splashDuringBox = true;
    {
        BoxAnswerer closer(L"Close", Answer::None, false, [&](HWND box) {
            splashDuringBox = host.splashShown;
            ::PostMessageW(box, WM_CLOSE, 0, 0);
        });
        // Closing the window counts as Escape, which for Yes and No gives MB_RESULT_NO.
        EXPECT_EQ(ShowAppMessageBox(L"Close", L"closed by its caption button", MB_BTN_YES | MB_BTN_NO, 0, 0,
                                    nullptr, 0),
                  MB_RESULT_NO);
    }
    EXPECT_FALSE(splashDuringBox);
    // One hide and one show: the splash must not flicker or be restored twice.
    EXPECT_EQ(host.splashHides, 1);
    EXPECT_EQ(host.splashShows, 1);
    EXPECT_TRUE(host.splashShown);
}
