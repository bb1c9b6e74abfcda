/*
 * Runs the synchronization behind a dialog with a progress bar and a list of failed items that
 * opens when needed. OnInitDialog lays out the controls, folds the details away and starts the
 * run's thread. That thread reports through OnItem and OnSyncFinished, which queue rows under
 * m_lock or post a message; the list, label and button are then updated on the UI thread. The
 * Finished button doubles as the state of the run: until it is enabled, neither OK nor Cancel
 * closes the dialog.
 */
#include "sync/pages/CSyncProgressDlg.h"

#include "core/language/CMultilangSupport.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/dialogs/PlumeTab.h"

namespace {

// Private messages that carry the sync thread's reports to the UI thread; they must differ from
// each other and from any other message this window uses.
constexpr UINT kRowsMessage = WM_APP + 0x126;
constexpr UINT kFinishedMessage = WM_APP + 0x127;

constexpr UINT kDialogStyle = 0x2F;
constexpr UINT kListStyle = 0x306D41E8;
constexpr UINT kColumnFormat = 0x104144;
constexpr int kColumnWidth = 140;
constexpr int kHeaderColour = 60;
constexpr int kHeaderLineColour = 59;
constexpr int kListFont = 5;
constexpr UINT kBarStyle = 6;
constexpr UINT kBarEmpty = 246;
constexpr UINT kBarFilled = 241;

constexpr UINT kStringComputerColumn = 100;
constexpr UINT kStringDeviceColumn = 101;
constexpr UINT kStringErrorColumn = 102;
constexpr UINT kStringTitle = 103;
constexpr UINT kStringMessage = 104;
constexpr UINT kStringViewDetails = 105;
constexpr UINT kStringFinished = 106;
constexpr UINT kStringDone = 2312;
constexpr UINT kStringDoneWithFailures = 2313;
constexpr UINT kStringHideDetails = 107;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

std::wstring ErrorLine(DWORD error)
{
    std::wstring text = AppUiHost().SystemErrorText(error);
    // System messages usually end in a line break, which has no place in a list cell.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CSyncProgressDlg, PlumeDialog)
    FW_COMMAND(IDC_SYNC_DETAILS_LINK, OnDetailsLink)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_MESSAGE(kRowsMessage, OnRowsPosted)
    FW_MESSAGE(kFinishedMessage, OnFinishedPosted)
FW_END_MESSAGE_MAP()

CSyncProgressDlg::CSyncProgressDlg(CSyncProfile* run, HWND parent)
    : PlumeDialog(IDD_SYNC_PROGRESS, parent), m_run(run)
{
    AddDialogStyle(kDialogStyle);
    // Registered before OnInitDialog starts the thread, so no early failure is missed. The run
    // object is used without a check here and in the destructor, so it must not be null and must
    // outlive the dialog.
    m_run->AddListener(this, 0xFFFFFFFFu);
}

CSyncProgressDlg::~CSyncProgressDlg()
{
    m_run->RemoveListener(this);
    // The bar is a member of this dialog, so the run object must let go of it before it is
    // destroyed.
    m_run->SetProgressBar(nullptr);
}

void CSyncProgressDlg::Place(UINT id, int x, int y, int cx, int cy)
{
    if (HWND control = GetDlgItem(id))
        ::MoveWindow(control, x, y, cx, cy, FALSE);
}

bool CSyncProgressDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    m_icons.SetOn(m_hwnd);

    SetWindowRect(0, 0, 408, 260, TRUE);
    Place(IDC_SYNC_MESSAGE, 6, 36, 267, 13);
    Place(IDC_SYNC_DETAILS_LINK, 273, 36, 129, 13);
    Place(IDC_SYNC_PROGRESS_BAR, 6, 195, 396, 11);
    Place(IDOK, 150, 224, 108, 24);

    SetWindowText(Text(kStringTitle));
    CMultilangSupport::Instance().SetTargetWindow(m_hwnd).SetItemText(IDC_SYNC_MESSAGE, kStringMessage)
        .SetItemText(IDOK, kStringFinished);
    // The language object is shared, so the target window is cleared again once the texts are set.
    CMultilangSupport::Instance().SetTargetWindow(nullptr);

    // The details take the room between the label and the bar.
    RECT list{}, bar{};
    ::GetWindowRect(GetDlgItem(IDC_SYNC_FAILED_LIST), &list);
    ::GetWindowRect(GetDlgItem(IDC_SYNC_PROGRESS_BAR), &bar);
    // Negative at first, as the list lies above the bar. With the list 140 pixels higher this is
    // -140: the first fold takes the window from 260 to 120 and the bar from 195 to 55.
    // ShowDetails then flips the sign for the way back.
    m_heightChange = list.top - bar.top;

    m_list.SubclassDlgItem(IDC_SYNC_FAILED_LIST, m_hwnd);
    m_list.SetStyle(kListStyle);
    const PlumeColorTable& colours = GetPlumeColorTable();
    m_list.SetHeaderColors(colours.GetColor(kHeaderColour), colours.GetColor(kHeaderLineColour));
    m_panel = CreateFramePanel(m_list);
    m_list.InsertColumn(Text(kStringComputerColumn).c_str(), kColumnFormat, kColumnWidth);
    m_list.InsertColumn(Text(kStringDeviceColumn).c_str(), kColumnFormat, kColumnWidth);
    m_list.InsertColumn(Text(kStringErrorColumn).c_str(), kColumnFormat, kColumnWidth);
    m_list.FitLastColumn(TRUE);
    m_list.SetFont(GetPlumeFont(kListFont));
    m_list.GetHeaderCtrl()->RefreshFont();

    m_bar.SubclassDlgItem(IDC_SYNC_PROGRESS_BAR, m_hwnd);
    m_bar.AddProgressStyle(kBarStyle);
    m_bar.SetBitmaps(kBarEmpty, kBarFilled);

    m_label.AddLabelStyle(PlumeLabel::kTransparent);
    m_label.SubclassDlgItem(IDC_SYNC_MESSAGE, m_hwnd);
    m_label.SetTextColors(m_textColor, m_textColor);
    m_link.SubclassDlgItem(IDC_SYNC_DETAILS_LINK, m_hwnd);
    m_finished.SubclassDlgItem(IDOK, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_finished, 0);

    // Has to follow the measuring of m_heightChange and the subclassing of the bar, link and
    // button, all of which it uses.
    ShowDetails(false);
    m_finished.EnableWindow(false);

    // Set before the thread starts, so the bar is there from the first progress step.
    m_run->SetProgressBar(&m_bar);
    if (!m_run->StartThread()) {
        // No run: nothing will end it, so it may be closed at once.
        m_run->SetProgressBar(nullptr);
        m_finished.EnableWindow(true);
    }
    return true;
}

// The window rectangle is in screen coordinates, while SetWindowPos expects those of the parent,
// hence the mapping before the offset is added.
void CSyncProgressDlg::Shift(HWND control, int dy)
{
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&rect), 2);
    ::SetWindowPos(control, nullptr, rect.left, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSyncProgressDlg::ShowDetails(bool show)
{
    // Without this check a repeated call would resize the window a second time and flip the sign
    // of m_heightChange out of step with what is shown.
    if (show == m_detailsShown)
        return;
    RECT window = GetWindowRect();
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + m_heightChange,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Shift(m_bar, m_heightChange);
    Shift(m_finished, m_heightChange);
    // With its skinned scroll bars the list sits inside a holder window
    // that is the dialog's child: that one is shown and hidden.
    HWND list = m_list;
    // Climbs to the ancestor that is a direct child of the dialog, or to null if there is none;
    // without a holder it stops at the list itself.
    while (list != nullptr && ::GetParent(list) != m_hwnd)
        list = ::GetParent(list);
    const int command = show ? SW_SHOW : SW_HIDE;
    if (m_panel)
        ::ShowWindow(*m_panel, command);
    if (list != nullptr) {
        ::ShowWindow(list, command);
        if (show)
            ::SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    m_link.SetWindowText(Text(show ? kStringHideDetails : kStringViewDetails));
    m_detailsShown = show;
    m_heightChange = -m_heightChange;
    Invalidate();
}

// Called on the sync thread. The paths are queued and the message carries no data, so the thread
// does not wait for the list to be updated.
void CSyncProgressDlg::OnItem(const std::wstring& computerPath, const std::wstring& devicePath, DWORD error)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted.push_back({computerPath, devicePath, error});
    }
    ::PostMessageW(m_hwnd, kRowsMessage, 0, 0);
}

void CSyncProgressDlg::OnSyncFinished()
{
    // The bar is the one window the sync thread touches.
    m_bar.SetPos(m_bar.GetMax());
    // Detached before the message goes out, because the dialog can close as soon as that message
    // is handled.
    m_run->SetProgressBar(nullptr);
    ::PostMessageW(m_hwnd, kFinishedMessage, 0, 0);
}

LRESULT CSyncProgressDlg::OnRowsPosted(WPARAM, LPARAM)
{
    std::deque<Row> rows;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Swapping empties the queue in one step and frees the lock before the slow list work. If
        // three failures are queued when the first message arrives, it takes all three and the
        // other two messages find nothing.
        rows.swap(m_posted);
    }
    for (const Row& row : rows) {
        // Opens the details at the first failure and does nothing while they are open; if the user
        // has hidden them, a new failure brings them back.
        ShowDetails(true);
        // The newest failure is the first row.
        const int index = m_list.InsertItemAt(0, row.computer.c_str());
        if (index < 0)
            continue;
        m_list.SetItemTextByIndex(index, 1, row.device.c_str());
        m_list.SetItemTextByIndex(index, 2, ErrorLine(row.error).c_str());
        ++m_failures;
    }
    return 0;
}

// Takes any rows still queued before it reads m_failures, since the count decides both the closing
// text and whether the dialog may close by itself.
LRESULT CSyncProgressDlg::OnFinishedPosted(WPARAM, LPARAM)
{
    // Rows posted before the end were taken first: messages of one thread
    // arrive in the order they were posted.
    OnRowsPosted(0, 0);
    // The label no longer says the files are being synchronized.
    m_label.SetWindowText(Text(m_failures == 0 ? kStringDone : kStringDoneWithFailures));
    m_finished.EnableWindow(true);
    // During Sync All nobody waits at the dialog: it closes by itself, but
    // only when there is nothing to read in it.
    if (AppUiHost().IsSyncAllMode() && m_failures == 0)
        EndDialog(IDOK);
    return 0;
}

bool CSyncProgressDlg::IsFinishedEnabled() const
{
    return m_finished.Hwnd() != nullptr && ::IsWindowEnabled(m_finished.Hwnd()) != FALSE;
}

void CSyncProgressDlg::OnOK()
{
    if (IsFinishedEnabled())
        EndDialog(IDOK);
}

// Escape and the close box end the dialog only after the run, and with the same result as the
// button, so the caller sees no cancelled run.
void CSyncProgressDlg::OnCancel()
{
    if (IsFinishedEnabled())
        EndDialog(IDOK);
}

void CSyncProgressDlg::OnDetailsLink()
{
    ShowDetails(!m_detailsShown);
}

void CSyncProgressDlg::OnDestroy()
{
    // Counterpart of PushDialog in OnInitDialog, done while the window handle is still valid.
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
