/*
 * Shows the progress of work done on other threads in a modal dialog. Reports change only m_state
 * and ask for a refresh; ApplyState then copies a snapshot of that state into the controls on the
 * UI thread. The link between the threads is m_calls, a queue that lives from OnInitDialog to
 * OnDestroy, with its target published in m_callTarget. RunModal frames the run: it prepares the
 * state, shows the dialog and afterwards waits for the worker's handle. The dialog closes through
 * OnOK or OnCancel only while m_state.mayClose is set.
 */
#include "ui/progress/IoProgressDlg.h"

#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/host/UiStrings.h"
#include "platform/framework/windows/Module.h"

namespace {

constexpr UINT_PTR kWatchTimer = 0x109;
constexpr UINT kWatchPeriodMs = 200;
constexpr UINT kProgramIcon = 100;
constexpr UINT kErrorPicture = 331;
constexpr DWORD kOwnErrorKind = 1;
constexpr DWORD kMediumNotPresent = 257;
constexpr int kOptionalHeight = 30;

// Both bars: bordered, filled from the right end of the filled image.
constexpr UINT kBarStyle = PlumeProgressBar::kStyleBorder | PlumeProgressBar::kStyleFromRight;

void BindBar(PlumeProgressBar& bar, UINT id, HWND dialog)
{
    bar.SubclassDlgItem(id, dialog);
    bar.AddProgressStyle(kBarStyle);
    bar.SetBitmaps(IDB_PROGRESS_EMPTY, IDB_PROGRESS_FILLED);
}

void ShowBar(PlumeProgressBar& bar, const ProgressBarModel& model)
{
    // The bars have no window before OnInitDialog binds them.
    if (!bar.Hwnd())
        return;
    if (bar.GetMax() != model.maximum)
        bar.SetMax(model.maximum);
    bar.SetStep(model.step);
    bar.SetPos(model.position);
}

void SetTextIfChanged(fw::Window& control, const std::wstring& text)
{
    // Leaves an unchanged text alone, which spares a repaint on each refresh.
    if (control.Hwnd() && control.GetWindowText() != text)
        control.SetWindowText(text);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(IoProgressDlg, PlumeDialog)
    FW_COMMAND(IDC_PROGRESS_CANCEL, OnCancelButton)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_ON(WM_TIMER, OnTimer)
FW_END_MESSAGE_MAP()

IoProgressDlg::IoProgressDlg(HWND parent) : PlumeDialog(IDD_PROGRESS_DLG, parent)
{
    // The two values differ in the bit 0x20, added when there is a tray menu.
    AddDialogStyle(AppUiHost().HasTrayMenu() ? 0x2F : 0x0F);
    const HINSTANCE module = fw::ResourceModule();
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
    // The device jobs' progress and the device's errors, for the dialog's life.
    m_deviceWatch = WatchDeviceProgress(*this);
}

IoProgressDlg::~IoProgressDlg()
{
    m_deviceWatch.reset();
    // LoadImageW without LR_SHARED returns an icon the caller must destroy; the big icon from
    // LoadIconW is shared and must not be destroyed.
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

// --- reports from workers

void IoProgressDlg::BeginProgress(UINT total)
{
    // The first report of a run may come before the window exists, so it waits for it. The other
    // progress reports just test IsWindowReady and are dropped when there is no window.
    if (!m_state.AwaitWindow())
        return;
    if (m_state.Begin(total))
        RequestRefresh();
}

void IoProgressDlg::EndProgress(BOOL success)
{
    if (!m_state.IsWindowReady() || !m_state.End(success))
        return;
    // Requested before the close, so the final state is applied while the window still exists.
    RequestRefresh();
    CloseFromUiThread();
}

void IoProgressDlg::StepProgress(int delta)
{
    if (m_state.IsWindowReady() && m_state.Step(delta))
        RequestRefresh();
}

void IoProgressDlg::BeginSubProgress(UINT total)
{
    if (m_state.IsWindowReady() && m_state.BeginSub(total))
        RequestRefresh();
}

void IoProgressDlg::EndSubProgress(UINT)
{
    if (m_state.IsWindowReady() && m_state.EndSub())
        RequestRefresh();
}

void IoProgressDlg::StepSubProgress(int delta)
{
    if (m_state.IsWindowReady() && m_state.StepSub(delta))
        RequestRefresh();
}

void IoProgressDlg::ReportSystemError(DWORD windowsCode)
{
    if (windowsCode == 0)
        return;
    const std::wstring text = AppUiHost().SystemErrorText(windowsCode);
    ShowAppMessageBox(nullptr, text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
}

void IoProgressDlg::ReportError(int ownCode, DWORD windowsCode, ...)
{
    // The variable arguments are passed on as a va_list, so both forms of the call share one path.
    va_list args;
    va_start(args, windowsCode);
    ReportErrorV(ownCode, windowsCode, args);
    va_end(args);
}

void IoProgressDlg::ReportErrorV(int ownCode, DWORD windowsCode, va_list args)
{
    // Two zero codes mean that there is no error to show.
    if (ownCode == 0 && windowsCode == 0)
        return;
    const std::wstring text = AppUiHost().FormatError(static_cast<UINT>(ownCode), windowsCode, args);
    ShowAppMessageBox(nullptr, text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, MB_STYLE_TOPMOST);
}

void IoProgressDlg::RequestReplug()
{
    m_state.replugRequested = true;
}

bool IoProgressDlg::OnError(DWORD kind, DWORD code)
{
    // Only this pair of kind and code fails the run and closes the dialog; other errors are merely
    // acknowledged.
    if (kind == kOwnErrorKind && code == kMediumNotPresent) {
        m_state.FailByDevice();
        CloseFromUiThread();
    }
    return true;
}

// --- set-up and texts

void IoProgressDlg::SetLine1Text(LPCWSTR text) { SetText(ProgressText::Line1, text); }
void IoProgressDlg::SetLine2Text(LPCWSTR text) { SetText(ProgressText::Line2, text); }
void IoProgressDlg::SetLine3Text(LPCWSTR text) { SetText(ProgressText::Line3, text); }
void IoProgressDlg::SetTitle(LPCWSTR text) { SetText(ProgressText::Title, text); }

void IoProgressDlg::SetText(ProgressText which, LPCWSTR text)
{
    // The text is kept in m_state even without a window; OnInitDialog shows it later through
    // ApplyState.
    m_state.SetText(which, text);
    RequestRefresh();
}

void IoProgressDlg::SetWaitForWindow()
{
    m_state.SetWaitForWindow(true);
}

void IoProgressDlg::ClearWaitForWindow()
{
    m_state.SetWaitForWindow(false);
}

void IoProgressDlg::Relabel()
{
    if (m_hwnd)
        SetWindowText(m_state.Text(ProgressText::Title));
}

// --- the run

int IoProgressDlg::RunModal(HANDLE waitHandle, BOOL resetAfter)
{
    m_state.PrepareRun();
    // Set before DoModal, because OnInitDialog starts the watch timer only when there is a handle.
    m_watched = waitHandle;
    const int result = static_cast<int>(DoModal());
    // Also when the window never came: a worker waiting for it goes on.
    m_state.WindowGone();
    m_watched = nullptr;
    if (waitHandle) {
        // The dialog can close before the worker is done, so the return is held back until the
        // handle is signalled.
        fw::WaitDispatching(waitHandle);
        if (resetAfter)
            ::ResetEvent(waitHandle);
    }
    // Cleared after the wait, so texts set by a worker that was still finishing do not reach the
    // next run.
    m_state.ClearTexts();
    return result;
}

void IoProgressDlg::CloseFromUiThread()
{
    // WM_CLOSE is sent from the UI thread, where a standard dialog turns it into a cancel, so the
    // mayClose test in OnCancel still applies.
    fw::ThreadQueue::PostTo(m_callTarget.load(), [this] { SendMessage(WM_CLOSE); });
}

// Applies the state at once on the UI thread and posts a call from any other thread. Without a
// target, before OnInitDialog or after OnDestroy, the change just stays in m_state.
void IoProgressDlg::RequestRefresh()
{
    const HWND target = m_callTarget.load();
    if (!target)
        return;
    if (::GetWindowThreadProcessId(target, nullptr) == ::GetCurrentThreadId()) {
        ApplyState();
        return;
    }
    // One refresh in flight at a time: any number of reports cost one call.
    if (!m_refreshPosted.exchange(true) && !fw::ThreadQueue::PostTo(target, [this] { OnRefresh(); }))
        m_refreshPosted = false;
}

void IoProgressDlg::OnRefresh()
{
    // Cleared before the state is read: a report that arrives during ApplyState then posts a new
    // refresh. In the opposite order its change could stay unseen until the next report.
    m_refreshPosted = false;
    ApplyState();
}

void IoProgressDlg::ApplyState()
{
    // One snapshot serves all controls, so texts and bars belong to the same moment.
    const ProgressRunState::Snapshot now = m_state.Take();
    SetTextIfChanged(m_line1, now.line1);
    SetTextIfChanged(m_line2, now.line2);
    SetTextIfChanged(m_line3, now.line3);
    if (GetWindowText() != now.title) {
        SetWindowText(now.title);
        Invalidate(false);
    }
    ShowBar(m_mainBar, now.main);
    ShowBar(m_subBar, now.sub);
}

bool IoProgressDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    BindBar(m_mainBar, IDC_PROGRESS_MAIN_BAR, m_hwnd);
    BindBar(m_subBar, IDC_PROGRESS_SUB_BAR, m_hwnd);
    m_line1.SubclassDlgItem(IDC_PROGRESS_LINE1, m_hwnd);
    m_line2.SubclassDlgItem(IDC_PROGRESS_LINE2, m_hwnd);
    m_line3.SubclassDlgItem(IDC_PROGRESS_LINE3, m_hwnd);
    m_cancel.SubclassDlgItem(IDC_PROGRESS_CANCEL, m_hwnd);

    SetWindowPos(nullptr, 0, 0, 357, 122, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_line1.MoveWindow(RECT{24, 26, 24 + 309, 26 + 26});
    m_mainBar.MoveWindow(RECT{24, 89, 24 + 309, 89 + 11});
    m_subBar.MoveWindow(RECT{24, 102, 24 + 309, 102 + 11});
    const RECT cancel = m_cancel.GetRectInParent();
    m_cancel.MoveWindow(RECT{cancel.left, cancel.top, cancel.left + 108, cancel.top + 24});
    m_cancel.SetWindowText(AppUiHost().GetString(IDS_UI_CANCEL));
    GetPlumeSkinManager()->ApplySkin(&m_cancel, 0);
    // Must follow the fixed layout above, as it works relative to it: a cancelable dialog grows
    // from 122 to 152 pixels in height.
    if (m_state.cancelable || m_state.subVisible)
        ArrangeOptionalControls(TRUE);

    // Until the state allows it, OnOK and OnCancel do nothing.
    m_state.mayClose = false;
    if (m_state.Text(ProgressText::Title).empty())
        m_state.SetText(ProgressText::Title, AppUiHost().GetString(IDS_UI_SETTING_UP).c_str());
    // The queue must exist before its target is published to other threads. The flag is reset
    // because a refresh dropped with an earlier window would leave it set and block all later
    // ones.
    m_calls = std::make_unique<fw::ThreadQueue>();
    m_callTarget = m_calls->Target();
    m_refreshPosted = false;
    ApplyState();
    if (m_watched)
        SetTimer(kWatchTimer, kWatchPeriodMs);
    // Comes last: a worker waiting for the window goes on from here and needs the queue and the
    // controls ready.
    m_state.WindowReady();
    return true;
}

// Shows or hides the cancel button and the sub bar. Hiding undoes the changes made by showing, so
// the calls must alternate; otherwise the height drifts by 30 pixels and the bars change places
// again.
void IoProgressDlg::ArrangeOptionalControls(BOOL show)
{
    const bool cancelable = m_state.cancelable;
    if (cancelable) {
        const RECT window = GetWindowRect();
        const int change = show ? kOptionalHeight : -kOptionalHeight;
        SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top + change,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_state.subVisible) {
        // Both rectangles are read before either bar moves, since the bars swap places: shown, the
        // sub bar is at 89 and the main bar below it at 102.
        const RECT mainRect = m_mainBar.GetRectInParent();
        const RECT subRect = m_subBar.GetRectInParent();
        m_subBar.MoveWindow(mainRect);
        m_mainBar.MoveWindow(subRect);
        m_subBar.ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    if (cancelable) {
        // Read after the window has changed height. In a client of 340 by 140, a button of 108 by
        // 24 lands at left 116, top 106.
        const RECT client = GetClientRect();
        const RECT button = m_cancel.GetRectInParent();
        const int width = button.right - button.left;
        const int height = button.bottom - button.top;
        const int left = (client.right - width) / 2;
        const int top = client.bottom - 10 - height;
        m_cancel.MoveWindow(RECT{left, top, left + width, top + height});
        m_cancel.ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
}

void IoProgressDlg::OnCancelButton()
{
    // Only records the wish and disables the button against a second press; the dialog is not
    // ended here.
    m_state.SetCancelled(true);
    m_cancel.EnableWindow(false);
    SetLine1Text(AppUiHost().GetString(IDS_UI_CANCELING).c_str());
}

void IoProgressDlg::OnOK()
{
    if (m_state.mayClose)
        EndDialog(IDOK);
}

void IoProgressDlg::OnCancel()
{
    if (m_state.mayClose)
        EndDialog(IDCANCEL);
}

void IoProgressDlg::OnTimer(UINT_PTR id)
{
    if (id != kWatchTimer) {
        Default();
        return;
    }
    // A zero timeout polls without blocking the UI. A signalled handle while the dialog is not yet
    // closing means that the work ended without closing it, so the run counts as failed.
    if (m_watched && ::WaitForSingleObject(m_watched, 0) == WAIT_OBJECT_0 && m_state.FailUnlessClosing()) {
        KillTimer(kWatchTimer);
        ApplyState();
        EndDialog(IDCANCEL);
    }
}

void IoProgressDlg::OnDestroy()
{
    // Calls still queued refer to this window: they are dropped with it.
    m_callTarget = nullptr;
    // Destroyed after the target is cleared, so that later reports find no target instead of a
    // deleted queue.
    m_calls.reset();
    // Lets a worker go on that still waits for the window.
    m_state.WindowGone();
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
