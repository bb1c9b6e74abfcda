// The single-task progress dialog: its worker reports the result.
#include "ui/progress/ProgressDlg.h"
#include "platform/framework/tests/TestSupport.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test passes the worker's body as a lambda, which Run calls with the dialog itself. The
// public using-declaration lets those lambdas call CallOnUiThread directly.
class TaskDlg : public CProgressDlg {
public:
    explicit TaskDlg(std::function<void(TaskDlg&)> task) : CProgressDlg(nullptr), m_task(std::move(task)) {}

    using CProgressDlg::CallOnUiThread;

protected:
    void Run() override { m_task(*this); }

private:
    std::function<void(TaskDlg&)> m_task;
};

} // namespace

TEST(ProgressDlg, FinalStateEndsWithItsValueAndAFullBar)
{
    TestUiHost host;
    TaskDlg dlg([](TaskDlg& self) {
        self.ResetProgress(0, 100);
        self.SetProgressState(1, 40);
        // State 2 ends the run: its value 5 becomes RunModal's result, while the bar jumps from 40
        // to the maximum 100 and does not take 5 as a position.
        self.SetProgressState(2, 5);
    });
    EXPECT_EQ(dlg.RunModal(), 5);
    EXPECT_EQ(dlg.BarPosition(), 100.0f);
}

TEST(ProgressDlg, MarqueeStepsTheSkinnedBarByFiveAndWrapsToZero)
{
    TestUiHost host;
    std::vector<float> seen;
    UINT style = 0;
    bool skinned = false;
    // The lambda runs on the worker thread and writes plain locals. The test reads them only after
    // RunModal has returned, by which time the worker has been joined, so they need no lock.
    TaskDlg dlg([&](TaskDlg& self) {
        const HWND dialog = host.Stack().back();
        const auto* bar = dynamic_cast<const PlumeProgressBar*>(
            fw::Window::FromHandle(::GetDlgItem(dialog, IDC_PROGRESS_MAIN_BAR)));
        skinned = bar != nullptr;
        style = bar ? bar->GetProgressStyle() : 0;
        self.ResetProgress(0, 12);
        self.StartMarquee();
        for (const ULONGLONG end = ::GetTickCount64() + 2500; ::GetTickCount64() < end; ::Sleep(10)) {
            const float now = self.BarPosition();
            // Sampling every 10 ms sees the same position many times, so only changes are kept and
            // the list becomes the sequence of steps.
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
        }
        self.PostResult(0);
    });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(skinned);
    EXPECT_EQ(style, PlumeProgressBar::kStyleBorder | PlumeProgressBar::kStyleFromRight);
    std::wstring steps;
    for (const float v : seen)
        steps += std::to_wstring(static_cast<int>(v)) + L" ";
    // 10 + 5 passes the maximum 12: the bar goes back to 0, never resting at 12.
    EXPECT_NE(steps.find(L"0 5 10 0 5 10 "), std::wstring::npos) << std::string(steps.begin(), steps.end());
    // Catches a stray value anywhere in the run, such as 12 from a bar clamped to its maximum,
    // which the substring search above could miss.
    for (const float v : seen)
        EXPECT_TRUE(v == 0.0f || v == 5.0f || v == 10.0f) << v;
}

TEST(ProgressDlg, CopyProgressCountsKilobytesOfAllFiles)
{
    TestUiHost host;
    TaskDlg dlg([](TaskDlg& self) {
        self.ResetProgress(0, 3);
        // The first argument is the file's size and the second the bytes copied so far, so
        // repeated calls for one file are not summed. The first file goes from 1 to 2 KB, the
        // second adds 1, and the bar ends at 3.
        self.OnCopyProgress(2048, 1024);
        self.OnCopyProgress(2048, 2048);
        self.OnCopyProgress(1024, 1024);
        self.PostResult(1);
    });
    EXPECT_EQ(dlg.RunModal(), 1);
    EXPECT_EQ(dlg.BarPosition(), 3.0f);
}

TEST(ProgressDlg, KeysDoNothingUntilTheWorkerReportsAndRunModalJoinsTheWorker)
{
    TestUiHost host;
    std::atomic<bool> report{false}, stillOpen{false}, workerDone{false};
    TaskDlg dlg([&](TaskDlg& self) {
        self.SetText(L"Downloading the update");
        // Holding the worker here keeps the run unfinished while the other thread tries to close
        // the dialog.
        while (!report)
            ::Sleep(10);
        // The result is posted well before the worker ends. If RunModal returned on the result
        // alone, workerDone would still be false when it is checked.
        self.PostResult(7);
        ::Sleep(300);
        workerDone = true;
    });
    std::thread user([&] {
        HWND dialog = nullptr;
        // RunModal creates the dialog on the main thread after this thread has started, so the
        // handle is polled from the host's stack until the window is visible.
        while (!dialog || !::IsWindowVisible(dialog)) {
            ::Sleep(10);
            const auto stack = host.Stack();
            dialog = stack.empty() ? nullptr : stack.back();
        }
        PressKey(dialog, VK_ESCAPE);
        PressKey(dialog, VK_RETURN);
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
        ::Sleep(400);
        // Sampled after the dialog has had 400 ms to handle the input, and before report is set.
        // In the reverse order the dialog could already have closed for the right reason.
        stillOpen = ::IsWindowVisible(dialog) != FALSE;
        report = true;
    });
    const int result = dlg.RunModal();
    user.join();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(workerDone);   // joined before RunModal returned
}

TEST(ProgressDlg, WorkerThatThrowsEndsTheDialog)
{
    TestUiHost host;
    // No result is ever posted here. The exception itself ends the run, and RunModal returns -1.
    TaskDlg dlg([](TaskDlg&) { throw std::runtime_error("no network"); });
    EXPECT_EQ(dlg.RunModal(), -1);
}

// The worker asks the user while the progress dialog runs modally: the box
// opens over the dialog, from the dialog's own loop, and the answer comes
// back to the worker, which ends the dialog with it.
TEST(ProgressDlg, AWorkersQuestionIsAnsweredInsideTheRunningDialog)
{
    Watchdog watchdog("a question from the progress dialog's worker", 60000);
    TestUiHost host;
    std::atomic<HWND> dialog{nullptr}, boxOwner{nullptr};
    TaskDlg dlg([&](TaskDlg& self) {
        dialog = host.Stack().empty() ? nullptr : host.Stack().back();
        const int answer = ShowAppMessageBox(L"Question", L"Go on?", MB_BTN_YES | MB_BTN_NO, 0, 0, nullptr, 0);
        // Yes maps to 5 and any other answer to 6, so a result of 5 shows that the box's answer
        // travelled through the worker to RunModal.
        self.SetProgressState(2, IsMsgBoxYes(answer) ? 5 : 6);
    });
    int result = 0;
    {
        BoxAnswerer user(L"Question", Answer::Enter, false,
                         [&](HWND box) { boxOwner = ::GetWindow(box, GW_OWNER); });
        result = dlg.RunModal();
    }
    EXPECT_EQ(result, 5);
    // Without this check two null handles would compare equal below, and the test would pass
    // although no dialog was seen.
    ASSERT_NE(dialog.load(), nullptr);
    EXPECT_EQ(boxOwner.load(), dialog.load());
}

// The dialog's window goes away under its worker (its owner was destroyed):
// the worker's calls to the window return instead of waiting for it, and
// work it hands over runs on the worker itself.
TEST(ProgressDlg, CallsAfterTheWindowWentAwayDoNotWait)
{
    Watchdog watchdog("a progress worker whose window went away", 60000);
    TestUiHost host;
    std::atomic<bool> windowGone{false};
    std::atomic<DWORD> workRanOn{0};
    std::atomic<int> callsReturned{0};
    TaskDlg dlg([&](TaskDlg& self) {
        const HWND window = host.Stack().back();
        // A window can be destroyed only by the thread that created it, so the worker hands the
        // call over. IsWindow is read right after, which relies on CallOnUiThread returning once
        // the work has run.
        self.CallOnUiThread([&] { ::DestroyWindow(window); });
        windowGone = !::IsWindow(window);
        // This value and the later PostResult(3) both come too late: the window ended without a
        // result, so RunModal returns -1 instead of 5 or 3.
        self.SetProgressState(2, 5);
        ++callsReturned;
        self.CallOnUiThread([&] { workRanOn = ::GetCurrentThreadId(); });
        ++callsReturned;
        self.PostResult(3);
    });
    EXPECT_EQ(dlg.RunModal(), -1);
    EXPECT_TRUE(windowGone);
    EXPECT_EQ(callsReturned, 2);
    // Zero would mean the work was dropped. Any other id must differ from this thread's, which ran
    // the dialog.
    EXPECT_NE(workRanOn.load(), 0u);
    EXPECT_NE(workRanOn.load(), ::GetCurrentThreadId());
}
