/*
 * Runs a job on a worker thread while a modal dialog shows its progress. RunModal opens the
 * dialog, and OnInitDialog creates the call queue before it starts the worker, which executes Run.
 * Reports from the job change the bar model and text under m_lock and post a refresh that copies
 * them to the controls on the UI thread. A result reaches EndWith through the same queue and
 * closes the dialog; a worker that ends without one closes it with -1. RunModal returns only after
 * the worker has been joined.
 */
#include "ui/progress/ProgressDlg.h"

#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "platform/framework/windows/Module.h"

#include <algorithm>
#include <future>

namespace {

constexpr UINT_PTR kMarqueeTimer = 0;
constexpr UINT kProgramIcon = 100;
constexpr UINT kMarqueeStep = 5;

} // namespace

// Bytes of the files already finished in the current run. The counter is static, so all dialogs of
// this class share it.
std::atomic<std::uint64_t> CProgressDlg::s_copiedBytes{0};

FW_BEGIN_MESSAGE_MAP(CProgressDlg, PlumeDialog)
    FW_ON(WM_TIMER, OnTimer)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CProgressDlg::CProgressDlg(HWND parent) : PlumeDialog(IDD_PROGRESS_DLG, parent)
{
    AddDialogStyle(AppUiHost().HasTrayMenu() ? 0x2F : 0x0F);
    const HINSTANCE module = fw::ResourceModule();
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
    // Loaded without LR_SHARED, so this icon belongs to the dialog and the destructor destroys it;
    // the one from LoadIconW is shared and must not be destroyed.
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
}

CProgressDlg::~CProgressDlg()
{
    JoinWorker();
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

int CProgressDlg::RunModal()
{
    // Both flags are left set by an earlier run and would let the user close the dialog at once or
    // hide a worker that ended without a result.
    m_mayClose = false;
    m_resultPosted = false;
    const int result = static_cast<int>(DoModal());
    JoinWorker();
    return result;
}

void CProgressDlg::JoinWorker()
{
    if (!m_worker)
        return;
    m_worker->Wait();   // answers the worker's calls to this thread meanwhile
    m_worker.reset();
}

void CProgressDlg::RunWorker()
{
    try {
        Run();
    } catch (...) {
        // Reported as a worker that ended without a result.
    }
    // Queued after every call the worker made: a result it posted ends the
    // dialog first.
    fw::ThreadQueue::PostTo(m_callTarget.load(), [this] { OnWorkerEnded(); });
}

void CProgressDlg::OnWorkerEnded()
{
    if (!m_resultPosted)
        EndWith(-1);
}

// Blocks until the work is done, which is why the lambda may hold it by reference. Without a
// window, or when the window goes away before the call runs, the work runs on the calling thread
// instead, so it must cope with a missing window.
void CProgressDlg::CallOnUiThread(const std::function<void()>& work)
{
    if (const HWND target = m_callTarget.load()) {
        auto done = fw::ThreadQueue::CallOn(target, [&work] { work(); });
        try {
            done.get();
            return;
        } catch (const std::future_error& error) {
            if (error.code() != std::future_errc::broken_promise)
                throw;
            // The window went away before the call ran.
        }
    }
    work();
}

bool CProgressDlg::PostToUiThread(std::function<void()> work)
{
    return fw::ThreadQueue::PostTo(m_callTarget.load(), std::move(work));
}

bool CProgressDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    m_barControl.SubclassDlgItem(IDC_PROGRESS_MAIN_BAR, m_hwnd);
    // Bordered, filled from the right end of the filled image.
    m_barControl.AddProgressStyle(PlumeProgressBar::kStyleBorder | PlumeProgressBar::kStyleFromRight);
    m_barControl.SetBitmaps(IDB_PROGRESS_EMPTY, IDB_PROGRESS_FILLED);
    m_textControl.SubclassDlgItem(IDC_PROGRESS_LINE1, m_hwnd);
    m_calls = std::make_unique<fw::ThreadQueue>();
    m_callTarget = m_calls->Target();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A text set before the dialog opened takes precedence over the one in the dialog
        // template.
        if (m_text.empty())
            m_text = m_textControl.GetWindowText();
    }
    OnRefresh();
    m_worker = std::make_unique<fw::WorkerThread>([this] { RunWorker(); });
    // The worker is not started without a valid queue, since its result could not get through. It
    // is dropped before EndWith so that JoinWorker does not wait for a thread that never ran.
    if (!m_calls->IsValid() || !m_worker->Start()) {
        m_worker.reset();
        EndWith(-1);
    }
    return true;
}

void CProgressDlg::OnDestroy()
{
    // Calls still queued refer to this window: they are dropped with it.
    m_callTarget = nullptr;
    // The target is cleared before the queue is destroyed, so a thread that reads it from now on
    // finds no window.
    m_calls.reset();
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}

// Enter and Escape arrive here and in OnCancel, and both are ignored until EndWith has allowed
// closing.
void CProgressDlg::OnOK()
{
    if (m_mayClose)
        PlumeDialog::OnOK();
}

void CProgressDlg::OnCancel()
{
    if (m_mayClose)
        PlumeDialog::OnCancel();
}

void CProgressDlg::EndWith(INT_PTR result)
{
    if (m_marqueeTimer) {
        KillTimer(kMarqueeTimer);
        m_marqueeTimer = 0;
    }
    m_mayClose = true;
    EndDialog(result);
}

void CProgressDlg::PostResult(WPARAM result)
{
    m_marquee = false;
    // Set before posting, so that OnWorkerEnded, queued later, finds it and does not end the
    // dialog with -1.
    m_resultPosted = true;
    PostToUiThread([this, result] { EndWith(static_cast<INT_PTR>(result)); });
}

// Only the low 16 bits of kind count: 0 empties the bar, 1 sets its position, and 2 ends the
// dialog with value as its result. Kind 2 waits until EndWith has run or the window is gone.
void CProgressDlg::SetProgressState(int kind, WPARAM value)
{
    switch (kind & 0xFFFF) {
    case 0:
        ChangeBar([](ProgressBarModel& bar, float) { bar.position = 0.0f; }, 0.0f);
        break;
    case 1:
        ChangeBar([](ProgressBarModel& bar, float v) { bar.position = std::min(std::max(v, 0.0f), bar.maximum); },
                  static_cast<float>(value));
        break;
    case 2:
        ChangeBar([](ProgressBarModel& bar, float) { bar.position = std::min(100.0f, bar.maximum); }, 0.0f);
        if (const HWND target = m_callTarget.load()) {
            m_resultPosted = true;
            auto ended = fw::ThreadQueue::CallOn(target, [this, value] { EndWith(static_cast<INT_PTR>(value)); });
            try {
                ended.get();
            } catch (const std::future_error&) {
                // The window went away first: it has ended already.
            }
        }
        break;
    default:
        break;
    }
}

void CProgressDlg::ResetProgress(UINT, UINT range)
{
    ChangeBar([](ProgressBarModel& bar, float r) {
        bar.maximum = r;
        bar.position = 0.0f;
    }, static_cast<float>(range));
    s_copiedBytes = 0;
}

void CProgressDlg::CompleteProgress()
{
    ChangeBar([](ProgressBarModel& bar, float) { bar.Fill(); }, 0.0f);
    s_copiedBytes = 0;
}

// Adds the current file's bytes to those of finished files and shows kilobytes, so the range given
// to ResetProgress must be in kilobytes too. After a 1 MiB file, 1 MiB of the next one puts the
// bar at 2048.
int CProgressDlg::OnCopyProgress(ULONGLONG total, ULONGLONG copied)
{
    const double kilobytes = static_cast<double>(copied + s_copiedBytes.load()) / 1024.0;
    ChangeBar([](ProgressBarModel& bar, float v) { bar.position = std::min(std::max(v, 0.0f), bar.maximum); },
              static_cast<float>(kilobytes));
    // Added only after the position was computed, or the finished file would count twice in it.
    // This relies on a single report with copied equal to total for each file.
    if (copied == total)
        s_copiedBytes += total;
    return 0;
}

void CProgressDlg::StartMarquee()
{
    m_marquee = true;
    // A window's timer can only be set by the thread that owns the window, hence the post.
    PostToUiThread([this] { OnStartMarquee(); });
}

void CProgressDlg::OnStartMarquee()
{
    // PostResult may have cleared m_marquee before this call ran. The timer's id is 0, so
    // m_marqueeTimer holds 1 to mark it as running.
    if (!m_marqueeTimer && m_marquee)
        m_marqueeTimer = ::SetTimer(m_hwnd, kMarqueeTimer, 100, nullptr) ? 1 : 0;
}

void CProgressDlg::OnTimer(UINT_PTR)
{
    if (m_marquee)
        StepMarquee();
    Default();
}

void CProgressDlg::StepMarquee()
{
    if (!m_barControl.Hwnd())
        return;
    // The bar steps itself; the run's state follows it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_barControl.GetMax() != m_bar.maximum)
        m_barControl.SetMax(m_bar.maximum);
    m_barControl.SetPos(m_bar.position);
    // With a maximum of 100 the bar is full after 20 ticks, and the 21st sets it back to 0.
    if (!m_barControl.StepIt(kMarqueeStep))
        m_barControl.SetPos(0.0f);
    // Without this, the next tick or refresh would put the bar back to the old position.
    m_bar.position = m_barControl.GetPos();
}

void CProgressDlg::SetText(LPCWSTR text)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text = text ? text : L"";
    }
    RequestRefresh();
}

float CProgressDlg::BarPosition() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bar.position;
}

float CProgressDlg::BarMaximum() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bar.maximum;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture; whatever they need
// comes through value.
void CProgressDlg::ChangeBar(void (*change)(ProgressBarModel&, float), float value)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        change(m_bar, value);
    }
    RequestRefresh();
}

// When the post fails the flag is taken back; left set, it would block every later refresh.
void CProgressDlg::RequestRefresh()
{
    // One refresh in flight at a time: any number of changes cost one call.
    if (!m_refreshPosted.exchange(true) && !PostToUiThread([this] { OnRefresh(); }))
        m_refreshPosted = false;
}

void CProgressDlg::OnRefresh()
{
    // Cleared before the state is copied: a change made after the copy then posts a new refresh
    // instead of being lost.
    m_refreshPosted = false;
    ProgressBarModel bar;
    std::wstring text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bar = m_bar;
        text = m_text;
    }
    if (m_textControl.Hwnd() && m_textControl.GetWindowText() != text)
        m_textControl.SetWindowText(text);
    if (m_barControl.Hwnd()) {
        // The maximum goes first because SetPos clamps to it: with an old maximum of 100, a
        // position of 300 would end up as 100.
        if (m_barControl.GetMax() != bar.maximum)
            m_barControl.SetMax(bar.maximum);
        m_barControl.SetPos(bar.position);
    }
}
