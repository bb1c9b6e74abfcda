// The modal progress dialog under Wine: the test's main thread runs it, worker
// threads report, and a further thread plays the user.
#include "ui/progress/IoProgressDlg.h"
#include "platform/framework/tests/TestSupport.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr wchar_t kTitle[] = L"Copying files";

// A worker thread that runs a function and may be waited for by handle.
class Worker {
public:
    template <class F>
    explicit Worker(F f) : m_f(std::move(f))
    {
        // m_f is filled in the initialiser list, so the function is complete before the new thread
        // can reach Entry.
        m_handle = ::CreateThread(nullptr, 0, Entry, this, 0, nullptr);
    }
    // Waits without limit, so the function needs an end of its own. Locals it captures by
    // reference must be declared before the Worker, so that they are destroyed after this wait.
    ~Worker()
    {
        ::WaitForSingleObject(m_handle, INFINITE);
        ::CloseHandle(m_handle);
    }
    HANDLE Handle() const { return m_handle; }

private:
    static DWORD WINAPI Entry(void* self)
    {
        try {
            static_cast<Worker*>(self)->m_f();
            return 0;
        } catch (...) {
            // An exception must not leave a thread's entry function. It becomes exit code
            // 0xFFFFFFFF here, which a test can tell from the 0 of a normal return, and the
            // thread's handle is signalled either way.
            return static_cast<DWORD>(-1);
        }
    }
    std::function<void()> m_f;
    HANDLE m_handle = nullptr;
};

// Polls `done` from a thread other than the dialog's until it holds or
// `ms` milliseconds have passed: the dialog applies what workers ask for on
// its own thread, later on a busy machine.
template <class F>
bool Within(DWORD ms, F done)
{
    const ULONGLONG end = ::GetTickCount64() + ms;
    // The condition is tried before the clock, so done() runs at least once even when ms is 0.
    while (!done()) {
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(10);
    }
    return true;
}

// Milliseconds from `since` until the dialog decided the run failed (it then
// closes; hiding a window under Xvfb without a window manager takes Wine up
// to 2 s more, so the decision is what is timed).
class FailureClock {
public:
    // Keeps references to both arguments and reads them from its own thread, so dlg and since must
    // outlive the clock. It needs that thread because RunModal blocks the caller while the dialog
    // is up.
    FailureClock(IoProgressDlg& dlg, const std::atomic<ULONGLONG>& since)
        : m_thread([this, &dlg, &since] {
              while (!dlg.HasFailed() && !m_stop)
                  ::Sleep(5);
              // Threads may read the tick count a millisecond apart.
              const ULONGLONG now = ::GetTickCount64();
              // A since of 0 means that no start was recorded; elapsed then stays ~0 and a check
              // for an upper bound fails. With since = 1001 and now = 1000 the unsigned difference
              // would wrap to a huge number, so it counts as 0.
              if (since != 0)
                  elapsed = now > since ? now - since : 0;
          })
    {
    }
    ~FailureClock() { Stop(); }
    // Waits for the clock's thread; the milliseconds, or ~0 when the run did not fail.
    ULONGLONG Stop()
    {
        // The flag ends the polling loop even if the dialog never fails. The joinable test lets
        // the destructor call Stop again after a test has done so, and elapsed is read only once
        // the thread is finished.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return elapsed;
    }

private:
    // These two stand before m_thread because members are initialised in order of declaration and
    // the thread uses both at once.
    std::atomic<ULONGLONG> elapsed{~0ull};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

HWND WaitForDialog()
{
    // Finds the dialog by its caption, so a test must have called SetTitle(kTitle) before it runs
    // the dialog.
    return WaitForOwnWindow(kTitle, 10000);
}

// The skinned bar bound to a control of the dialog, or NULL.
const PlumeProgressBar* Bar(HWND dialog, UINT id)
{
    // The cast gives NULL both for a null window pointer and for a window of another class, so
    // callers need only one test.
    return dynamic_cast<const PlumeProgressBar*>(fw::Window::FromHandle(::GetDlgItem(dialog, static_cast<int>(id))));
}

// -1 when the control is not a skinned bar.
float BarPos(HWND dialog, UINT id)
{
    // Position 0 is a real reading, the one a dropped step leaves behind, so a missing bar needs a
    // value outside the range.
    const PlumeProgressBar* bar = Bar(dialog, id);
    return bar ? bar->GetPos() : -1.0f;
}

RECT RectInDialog(HWND dialog, UINT id)
{
    // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns it
    // into client coordinates of the dialog, which can be compared with fixed numbers wherever the
    // window stands.
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, static_cast<int>(id)), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

// Without SetWaitForWindow a BeginProgress that comes too early is lost and its thread does not
// become the owner. The later step and end are then ignored too, and what closes the dialog is the
// end of the worker thread, counted as a failure.
TEST(IoProgressDlg, EarlyBeginIsDroppedWithoutWaitForWindow)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    std::atomic<float> seenPos{-1.0f};
    std::atomic<bool> begun{false};
    std::atomic<ULONGLONG> workerEnd{0};
    Worker worker([&] {
        dlg.BeginProgress(10);   // before the window exists: dropped
        begun = true;
        HWND window = WaitForDialog();
        dlg.StepProgress(3);
        dlg.EndProgress(TRUE);   // not the owner: ignored
        ::Sleep(300);
        // The pause before this gives the dialog's thread time to apply the step, so a 0 here
        // means it was refused and not just late.
        seenPos = BarPos(window, IDC_PROGRESS_MAIN_BAR);
        // Stored as the last act of the worker, so the clock measures from the end of the thread.
        workerEnd = ::GetTickCount64();
    });
    // RunModal may start only after the early call; otherwise BeginProgress could meet an open
    // window and be accepted.
    while (!begun)
        ::Sleep(5);
    {
        FailureClock clock(dlg, workerEnd);
        dlg.RunModal(worker.Handle(), FALSE);
        // The worker ended without a run of its own: the dialog closed as failed.
        EXPECT_LT(clock.Stop(), 1000u);
    }
    EXPECT_EQ(seenPos, 0.0f);
    EXPECT_TRUE(dlg.HasFailed());
    EXPECT_TRUE(host.Stack().empty());
}

// With SetWaitForWindow the early BeginProgress blocks until the window is up and then makes its
// thread the owner. Steps from a different thread do not move the bar.
TEST(IoProgressDlg, WaitForWindowMakesTheEarlyWorkerTheOwner)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    // Must be set before the worker starts, as its first act is BeginProgress.
    dlg.SetWaitForWindow();
    std::atomic<float> ownerPos{-1.0f}, afterStranger{-1.0f};
    std::atomic<bool> windowWasThere{false};
    Worker worker([&] {
        dlg.BeginProgress(10);   // blocks until the window is up
        // Read straight after BeginProgress returns: a window at this point proves that the call
        // waited for it.
        windowWasThere = dlg.Hwnd() != nullptr;
        HWND window = WaitForDialog();
        dlg.StepProgress(4);
        // The result is not needed. This only gives the dialog's thread time to draw the step, and
        // the position read next is what the test judges.
        Within(5000, [&] { return BarPos(window, IDC_PROGRESS_MAIN_BAR) == 4.0f; });
        ownerPos = BarPos(window, IDC_PROGRESS_MAIN_BAR);
        // Runs on a thread of its own because ownership goes by thread. If its step counted, the
        // bar would show 4 + 5 = 9.
        Worker stranger([&] { dlg.StepProgress(5); });
        ::WaitForSingleObject(stranger.Handle(), INFINITE);
        ::Sleep(100);
        afterStranger = BarPos(window, IDC_PROGRESS_MAIN_BAR);
        dlg.EndProgress(TRUE);
    });
    ::Sleep(200);   // the worker is already waiting when the dialog starts
    dlg.RunModal(worker.Handle(), FALSE);
    EXPECT_TRUE(windowWasThere);
    EXPECT_EQ(ownerPos, 4.0f);
    EXPECT_EQ(afterStranger, 4.0f);
    EXPECT_FALSE(dlg.HasFailed());
}

// Escape leaves the dialog open. Cancel only raises a flag, disables its button and changes the
// first line; the window stays until the worker sees IsCancelled and ends the run itself.
TEST(IoProgressDlg, EscapeDoesNothingCancelAsksTheWorkerToEnd)
{
    Watchdog watchdog("a cancelled progress run", 60000);
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetCancelable(TRUE);
    dlg.SetSubProgressVisible(TRUE);
    dlg.SetWaitForWindow();
    std::atomic<bool> stillOpenAfterEscape{false}, buttonDisabled{false};
    std::wstring line1;
    RECT window{}, mainBar{}, subBar{};
    Worker worker([&] {
        dlg.BeginProgress(100);
        dlg.BeginSubProgress(10);
        while (!dlg.IsCancelled()) {
            dlg.StepProgress(1);
            dlg.StepSubProgress(1);
            ::Sleep(20);
        }
        ::Sleep(600);   // the user looks at the cancelled dialog meanwhile
        // Ending with FALSE is what makes HasFailed true after the cancelled run.
        dlg.EndProgress(FALSE);
    });
    BoxAnswerer user(kTitle, Answer::None, false, [&](HWND dialog) {
        ::GetWindowRect(dialog, &window);
        mainBar = RectInDialog(dialog, IDC_PROGRESS_MAIN_BAR);
        subBar = RectInDialog(dialog, IDC_PROGRESS_SUB_BAR);
        PressKey(dialog, VK_ESCAPE);
        ::Sleep(400);
        // Read after a pause long enough for the dialog to have handled the Escape.
        stillOpenAfterEscape = ::IsWindowVisible(dialog) != FALSE;
        // The click is posted as the WM_COMMAND a real button would send its parent, so this
        // thread does not wait for the dialog to handle it.
        const HWND cancel = ::GetDlgItem(dialog, IDC_PROGRESS_CANCEL);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PROGRESS_CANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(cancel));
        // The worker sleeps 600 ms after it sees the flag, which leaves the cancelled dialog on
        // screen for this reading and the next.
        buttonDisabled = Within(5000, [&] { return !::IsWindowEnabled(cancel); });
        line1 = WindowText(::GetDlgItem(dialog, IDC_PROGRESS_LINE1));
    });
    dlg.RunModal(worker.Handle(), FALSE);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_TRUE(buttonDisabled);
    EXPECT_EQ(line1, L"Canceling...");
    EXPECT_TRUE(dlg.HasFailed());
    // The first two sizes come from the outer window rectangle, the bar positions from the client
    // area, so the pairs do not share an origin.
    EXPECT_EQ(window.right - window.left, 357);
    EXPECT_EQ(window.bottom - window.top, 122 + 30);
    EXPECT_EQ(subBar.top, 89);    // the second bar above the main bar
    EXPECT_EQ(mainBar.top, 102);
}

// OnError returns TRUE for both codes, but only 257 ends the run. Code 256 leaves the window up;
// 257 closes it as failed although the owner never calls EndProgress.
TEST(IoProgressDlg, DeviceErrorClosesTheDialogAsFailed)
{
    Watchdog watchdog("a progress run that lost its device", 60000);
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    std::atomic<bool> release{false}, otherCodeKeptItOpen{false};
    Worker worker([&] {
        dlg.BeginProgress(10);
        // The worker has to stay alive meanwhile, because its end alone would also close the
        // dialog as failed and hide what the error did.
        while (!release)
            ::Sleep(10);
    });
    std::thread device([&] {
        WaitForDialog();
        EXPECT_TRUE(dlg.OnError(1, 256));
        ::Sleep(300);
        otherCodeKeptItOpen = FindOwnWindow(kTitle) != nullptr;
        EXPECT_TRUE(dlg.OnError(1, 257));
        // The worker is let go as soon as the window has gone, not after RunModal returns:
        // RunModal still waits for the worker once the dialog is closed, so the two would block
        // each other.
        while (FindOwnWindow(kTitle))
            ::Sleep(10);
        release = true;
    });
    dlg.RunModal(worker.Handle(), FALSE);
    device.join();
    EXPECT_TRUE(otherCodeKeptItOpen);
    EXPECT_TRUE(dlg.HasFailed());
}

// After a run lost with its device, the dialog run again belongs to its new
// worker: that worker's progress counts and its end closes the dialog.
TEST(IoProgressDlg, RunAfterALostDeviceIsOwnedByItsNewWorker)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    {
        // Declared before the worker that polls it, so it is still there while the worker's
        // destructor waits.
        std::atomic<bool> release{false};
        Worker lost([&] {
            dlg.BeginProgress(10);
            while (!release)
                ::Sleep(10);
        });
        std::thread device([&] {
            WaitForDialog();
            dlg.OnError(1, 257);
            while (FindOwnWindow(kTitle))
                ::Sleep(10);
            release = true;
        });
        dlg.RunModal(lost.Handle(), FALSE);
        device.join();
        // The second run proves something only if the first was really lost, so the test stops
        // here otherwise.
        ASSERT_TRUE(dlg.HasFailed());
    }

    // Both are set before the new worker starts: it calls BeginProgress at once and then looks for
    // the window by this title.
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    std::atomic<float> stepped{-1.0f};
    Worker next([&] {
        dlg.BeginProgress(10);
        HWND window = WaitForDialog();
        dlg.StepProgress(4);
        ::Sleep(100);
        // If the lost worker still counted as the owner, the step would be dropped and this would
        // not read 4.
        stepped = BarPos(window, IDC_PROGRESS_MAIN_BAR);
        dlg.EndProgress(TRUE);
    });
    // Watchdog: a dialog that ignores its new worker would stay open for good.
    std::atomic<bool> closed{false}, forced{false};
    // Gives up after 1000 waits of 10 ms, about ten seconds, and then closes the dialog with the
    // device error, so a regression shows as a failed check and not as a hang.
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !closed; ++i)
            ::Sleep(10);
        if (!closed) {
            forced = true;
            dlg.OnError(1, 257);
        }
    });
    dlg.RunModal(next.Handle(), FALSE);
    // Set before the join, or the watchdog would run its full time and report a forced close.
    closed = true;
    watchdog.join();
    EXPECT_FALSE(forced) << "the new worker's end did not close the dialog";
    EXPECT_FALSE(dlg.HasFailed());
    EXPECT_EQ(stepped, 4.0f);
}

// Four writers make 2500 passes with two texts each, 20000 calls in all, while the owner steps the
// bar 2500 times. Afterwards the window must show the last text and the full count.
TEST(IoProgressDlg, TenThousandConcurrentLineUpdates)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    Worker owner([&] {
        dlg.BeginProgress(2500);
        std::vector<std::unique_ptr<Worker>> writers;
        // Each writer gets its own copy of t, since the loop changes the variable while they run.
        for (int t = 0; t < 4; ++t)
            writers.push_back(std::make_unique<Worker>([&dlg, t] {
                for (int i = 0; i < 2500; ++i) {
                    const std::wstring text = L"writer " + std::to_wstring(t) + L" line " + std::to_wstring(i);
                    dlg.SetLine2Text(text.c_str());
                    dlg.SetLine3Text(text.c_str());
                }
            }));
        for (int i = 0; i < 2500; ++i)
            dlg.StepProgress(1);
        // Destroying the workers waits for each of them. Without this a late writer could replace
        // the "done" set next.
        writers.clear();
        dlg.SetLine2Text(L"done");
        ::Sleep(100);
        const HWND window = WaitForDialog();
        // Checked before EndProgress, while the window still exists. The exception ends the thread
        // with a non-zero code, which the test reads after the run, and also lets the dialog close
        // instead of waiting for an end that never comes.
        if (WindowText(::GetDlgItem(window, IDC_PROGRESS_LINE2)) != L"done" ||
            BarPos(window, IDC_PROGRESS_MAIN_BAR) != 2500.0f)
            throw std::runtime_error("the window does not show the last report");
        dlg.EndProgress(TRUE);
    });
    dlg.RunModal(owner.Handle(), FALSE);
    // Starts at 1 so that a failed query does not look like success. A thread still running would
    // give STILL_ACTIVE, 259, and fail the check as well.
    DWORD code = 1;
    ::GetExitCodeThread(owner.Handle(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(dlg.HasFailed());
}

// Entry swallows the exception, so the dialog learns of it only through the end of the thread. It
// must then close as failed within a second, although the owner never called EndProgress.
TEST(IoProgressDlg, WorkerThatThrowsClosesItsDialogAsFailed)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    std::atomic<ULONGLONG> thrownAt{0};
    Worker worker([&] {
        dlg.BeginProgress(10);
        dlg.StepProgress(2);
        // Taken just before the throw, because nothing after the throw runs.
        thrownAt = ::GetTickCount64();
        throw std::runtime_error("disk gone");
    });
    {
        FailureClock clock(dlg, thrownAt);
        dlg.RunModal(worker.Handle(), FALSE);
        EXPECT_LT(clock.Stop(), 1000u);
    }
    EXPECT_TRUE(dlg.HasFailed());
}

// When the window cannot be created, RunModal returns -1 and must also wake the worker blocked in
// BeginProgress; otherwise the Worker's destructor would wait for ever.
TEST(IoProgressDlg, WaitingWorkerIsReleasedWhenTheWindowCannotOpen)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTemplate(9999);   // no such template: the window never comes
    dlg.SetWaitForWindow();
    std::atomic<bool> returned{false};
    Worker worker([&] {
        dlg.BeginProgress(10);
        dlg.EndProgress(TRUE);
        returned = true;
    });
    ::Sleep(100);
    EXPECT_EQ(dlg.RunModal(worker.Handle(), FALSE), -1);
    // Checked with no wait in between, so RunModal must have waited for the worker on this path
    // too.
    EXPECT_TRUE(returned);
}

// The argument of EndProgress alone decides HasFailed, and a text set before the window exists
// must appear once it opens. Each pass uses a fresh dialog, so no state carries over.
TEST(IoProgressDlg, EndProgressResultAndTextsClearedAfterTheRun)
{
    TestUiHost host;
    for (const BOOL success : {FALSE, TRUE}) {
        IoProgressDlg dlg;
        dlg.SetTitle(kTitle);
        dlg.SetLine1Text(L"first line");
        dlg.SetWaitForWindow();
        // A plain string is enough, as it is read only after RunModal has waited for the worker
        // that writes it.
        std::wstring shown;
        Worker worker([&] {
            dlg.BeginProgress(1);
            shown = WindowText(::GetDlgItem(WaitForDialog(), IDC_PROGRESS_LINE1));
            dlg.EndProgress(success);
        });
        dlg.RunModal(worker.Handle(), FALSE);
        EXPECT_EQ(dlg.HasFailed(), success == FALSE);
        EXPECT_EQ(shown, L"first line");
    }
}

// The worker's box needs the calling thread to show it while that thread waits for the worker. The
// wait therefore has to keep serving requests, or each would wait for the other.
TEST(IoProgressDlg, ErrorBoxAfterTheRunIsAnsweredWhileRunModalWaitsForTheWorker)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetTitle(kTitle);
    dlg.SetWaitForWindow();
    std::wstring text;
    BoxAnswerer user(L"Zentavo", Answer::Enter, false, [&](HWND box) {
        // The box's only static text child.
        HWND child = nullptr;
        // Passing the last child makes the search go on behind it. Static controls without text
        // are passed over.
        while ((child = ::FindWindowExW(box, child, L"Static", nullptr)) != nullptr)
            if (!WindowText(child).empty())
                text = WindowText(child);
    });
    Worker worker([&] {
        dlg.BeginProgress(1);
        // The user thread answers one box only. If this call opened one, it would use up that
        // answer and the real error box would stay open.
        dlg.ReportError(0, 0);   // nothing to say: no box
        dlg.EndProgress(TRUE);
        while (FindOwnWindow(kTitle))
            ::Sleep(10);
        // The dialog is gone; the caller's thread now waits for this worker.
        dlg.ReportError(768, ERROR_ACCESS_DENIED, L"a.txt", L"locked");
    });
    dlg.RunModal(worker.Handle(), FALSE);
    // ERROR_ACCESS_DENIED is 5, hence the eight digits. The system's wording after the colon
    // depends on its language, so only the part before it is compared.
    EXPECT_NE(text.find(L"Windows (0x00000005): "), std::wstring::npos) << std::string(text.begin(), text.end());
    EXPECT_FALSE(dlg.HasFailed());
}

// Drives the dialog through its Olk calls alone. The title is built from the two profile names,
// the main bar counts folders against the 2 given at the start, and the other bar counts items.
TEST(IoProgressDlg, OutlookSyncRunShowsItsTextsAndStopsWhenCancelled)
{
    TestUiHost host;
    IoProgressDlg dlg;
    dlg.SetCancelable(TRUE);
    dlg.SetSubProgressVisible(TRUE);
    dlg.SetWaitForWindow();
    std::wstring title, line1, line2;
    float subPos = -1.0f, mainPos = -1.0f;
    UINT mainStyle = 0, subStyle = 0;
    float mainMax = 0.0f, subMax = 0.0f;
    std::atomic<int> afterCancel{0}, folderAfterCancel{0};
    Worker worker([&] {
        dlg.OlkBeginProfilePair(L"Outlook", L"Device", 2);
        dlg.OlkBeginFolder(L"Inbox");
        // The two steps with 0 give the second bar its maximum of 2; the steps with 1 and 2 that
        // follow leave its position at 1.
        dlg.OlkItemStep(0, L"");
        dlg.OlkItemStep(0, L"");
        dlg.OlkItemStep(1, nullptr);
        dlg.OlkItemStep(2, L"Hello");
        ::Sleep(200);
        const HWND window = WaitForOwnWindow(L"Synchronizing Outlook - Device", 5000);
        title = WindowText(window);
        line1 = WindowText(::GetDlgItem(window, IDC_PROGRESS_LINE1));
        line2 = WindowText(::GetDlgItem(window, IDC_PROGRESS_LINE2));
        subPos = BarPos(window, IDC_PROGRESS_SUB_BAR);
        // If the bar is missing, the style and maximum keep their 0 and the checks at the end fail
        // without a null pointer being used.
        if (const PlumeProgressBar* bar = Bar(window, IDC_PROGRESS_SUB_BAR)) {
            subStyle = bar->GetProgressStyle();
            subMax = bar->GetMax();
        }
        if (const PlumeProgressBar* bar = Bar(window, IDC_PROGRESS_MAIN_BAR)) {
            mainStyle = bar->GetProgressStyle();
            mainMax = bar->GetMax();
        }
        const int counts[8] = {1, 1, 0, 0, 0, 0, 0, 0};
        dlg.OlkEndFolder(counts);
        ::Sleep(200);
        mainPos = BarPos(window, IDC_PROGRESS_MAIN_BAR);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_PROGRESS_CANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(window, IDC_PROGRESS_CANCEL)));
        // The click was only posted, so the flag has to be awaited before asking what later calls
        // return.
        while (!dlg.IsCancelled())
            ::Sleep(10);
        // Both calls return kOlkCancelled from here on, which tells a running sync to stop.
        afterCancel = dlg.OlkItemStep(2, L"Next");
        folderAfterCancel = dlg.OlkBeginFolder(L"Sent Items");
        // Closes the dialog without marking it failed, even after a cancel, unlike
        // EndProgress(FALSE).
        dlg.OlkEndSync();
    });
    dlg.RunModal(worker.Handle(), FALSE);
    EXPECT_EQ(title, L"Synchronizing Outlook - Device");
    EXPECT_EQ(line1, L"Current folder: Inbox");
    EXPECT_EQ(line2, L"Sync item 1: Hello");
    EXPECT_EQ(subPos, 1.0f);    // one of the two items read
    EXPECT_EQ(subMax, 2.0f);
    EXPECT_EQ(mainPos, 1.0f);   // one of two folders
    EXPECT_EQ(mainMax, 2.0f);
    // Both bars bordered and filled from the right end of their image.
    const UINT skinned = PlumeProgressBar::kStyleBorder | PlumeProgressBar::kStyleFromRight;
    EXPECT_EQ(mainStyle, skinned);
    EXPECT_EQ(subStyle, skinned);
    EXPECT_EQ(afterCancel, IoProgressDlg::kOlkCancelled);
    EXPECT_EQ(folderAfterCancel, IoProgressDlg::kOlkCancelled);
    EXPECT_FALSE(dlg.HasFailed());
}
