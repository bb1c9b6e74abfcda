/*
 * Hosts the create, run and manage sub-pages in one frame and gives them shared steps around one
 * Windows Mail engine: backup and restore, encryption, the error report, deletion and the end of a
 * portable run. Two marks outlive the process: the portable flag in the settings and a small ini
 * file naming the backup decrypted for a run. RefreshBackups reads both to finish what a crash or
 * a declined question left open. Engine errors stay in the engine until a caller asks
 * ShowErrorReport, so a run is followed by that call. RunEngine and DeleteRoutine work on a worker
 * thread while a progress dialog is modal.
 */
#include "mailbackup/pages/WinMailMain.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "core/threads/ProgressWorker.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/BackupListPage.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/WinMailSubCreate.h"
#include "mailbackup/pages/WinMailSubLists.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "storage/engine/CryptEngine.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/pages/TabPageLayout.h"

#include <cwchar>

namespace {

constexpr int kRowPortableActive = 31;
constexpr int kRowDataEncryption = 12;
constexpr UINT kProgramIcon = 100;
constexpr UINT kErrorPicture = 331;
constexpr UINT kWarningPicture = 332;
constexpr UINT kStringCloseMail = 697;
constexpr UINT kStringDeleting = 702;
constexpr UINT kStringErrorCaption = 102;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

// --- the report dialog

FW_BEGIN_MESSAGE_MAP(CPostSyncReportDlg, PlumeDialog)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CPostSyncReportDlg::CPostSyncReportDlg(HWND parent) : PlumeDialog(IDD_WM_REPORT, parent)
{
    AddDialogStyle(0x5F);
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    // LoadIconW gives a shared icon that must not be destroyed, while LoadImageW without LR_SHARED
    // gives one this dialog owns. That is why the destructor frees the small icon alone.
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
}

CPostSyncReportDlg::~CPostSyncReportDlg()
{
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool CPostSyncReportDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // Paired with RemoveDialog in OnDestroy, so the host's list holds this window just as long as
    // it exists.
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    ::SetWindowTextW(m_hwnd, L"Zentavo");
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    SetButtonSkin(&m_ok, 0);
    ::SetDlgItemTextW(m_hwnd, IDC_WM_REPORT_TEXT, m_text.c_str());
    // The report is read, not edited: OK has the focus and no text is
    // selected.
    ::SetFocus(m_ok.Hwnd());
    // False keeps the focus set above; true would let the dialog manager give it to its default
    // control.
    return false;
}

void CPostSyncReportDlg::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}

// --- the page

FW_BEGIN_MESSAGE_MAP(CWinMailMainDlg, PlumeDialog)
    FW_COMMAND(IDC_WM_CREATE_TAB, OnCreateTab)
    FW_COMMAND(IDC_WM_VIEW_TAB, OnViewTab)
    FW_COMMAND(IDC_WM_MANAGE_TAB, OnManageTab)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CWinMailMainDlg::CWinMailMainDlg(HWND parent, AppConfiguration* settings, IDiskSizeManager* gauge,
                                 std::function<void(bool)> busy)
    : PlumeDialog(IDD_WM_MAIN, parent), m_parent(parent), m_settings(settings), m_gauge(gauge),
      m_busy(std::move(busy)), m_engine(std::make_unique<WinMail>()),
      m_processes(std::make_unique<ProcessControl>())
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

CWinMailMainDlg::~CWinMailMainDlg()
{
    // Leaves the language service's list first, so that a language change cannot call Relabel on a
    // page that is being destroyed.
    CMultilangSupport::Instance().RemoveListener(this);
    m_pages.RemoveAllPages();
}

bool CWinMailMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent does not change the window styles itself, so a popup has to become a child
        // before it is moved into the parent. Without a parent the page stays a popup.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    m_title.SubclassDlgItem(IDC_OE_TITLE, m_hwnd);
    m_createTab.SubclassDlgItem(IDC_WM_CREATE_TAB, m_hwnd);
    m_viewTab.SubclassDlgItem(IDC_WM_VIEW_TAB, m_hwnd);
    m_manageTab.SubclassDlgItem(IDC_WM_MANAGE_TAB, m_hwnd);
    ApplyMailPageColours(*this, m_parent, m_title, {&m_createTab, &m_viewTab, &m_manageTab});
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(m_title.Hwnd(), 24, 8, 465, 16, FALSE);
    // The buttons must be subclassed by now. The sub-pages are made next, and the tab is chosen
    // last because SelectTab shows a page that CreatePages has to add first.
    Relabel();
    CreatePages();
    SelectTab(kCreateTab);
    return false;
}

void CWinMailMainDlg::CreatePages()
{
    HWND frame = GetDlgItem(IDC_OE_FRAME);
    // This class does not delete the sub-pages itself: they are handed to m_pages, and OnDestroy
    // clears these pointers after RemoveAllPages.
    m_create = new CWinMailSubCreateDlg(frame, this);
    m_view = new CWinMailSubViewDlg(frame, this);
    m_manage = new CWinMailSubManageDlg(frame, this);
    m_pages.AddPage(m_create, IDD_WM_CREATE);
    m_pages.AddPage(m_view, IDD_WM_VIEW);
    m_pages.AddPage(m_manage, IDD_WM_MANAGE);
    PlumeButton* buttons[] = {&m_createTab, &m_viewTab, &m_manageTab};
    fw::Window* pages[] = {m_create, m_view, m_manage};
    LayoutTabPages(*this, 3, buttons, 3, pages);
}

void CWinMailMainDlg::SelectTab(int tab)
{
    // Indexed by the tab constants 0 to 2, so both must keep the same order: kViewTab is 1 and
    // picks IDD_WM_VIEW. The range check below drops values such as -1 or 3 before the table is
    // read.
    static constexpr UINT kPages[] = {IDD_WM_CREATE, IDD_WM_VIEW, IDD_WM_MANAGE};
    if (tab < kCreateTab || tab > kManageTab)
        return;
    m_createTab.SendMessage(BM_SETCHECK, tab == kCreateTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_viewTab.SendMessage(BM_SETCHECK, tab == kViewTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_manageTab.SendMessage(BM_SETCHECK, tab == kManageTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(kPages[tab]));
}

void CWinMailMainDlg::Relabel()
{
    // A language change can come before the window exists; OnInitDialog calls Relabel again once
    // it does.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OE_TITLE, 691)
        .SetItemText(IDC_WM_CREATE_TAB, 139)
        .SetItemText(IDC_WM_VIEW_TAB, 140)
        .SetItemText(IDC_WM_MANAGE_TAB, 141);
    // The language object is shared by all pages, so it must not keep pointing at this window.
    language.SetTargetWindow(nullptr);
}

void CWinMailMainDlg::OnDestroy()
{
    m_pages.RemoveAllPages();
    // ForgetCurrentBackup tests m_view before it calls it, so a pointer left behind here would be
    // used after its page is gone.
    m_create = nullptr;
    m_view = nullptr;
    m_manage = nullptr;
    Default();
}

bool CWinMailMainDlg::IsPortableActive() const
{
    if (!m_settings)
        return false;
    const wchar_t* value = m_settings->ReadSettingString(kRowPortableActive, L"0");
    // Just the exact text "1" counts as active; a missing row reads as the default "0" and so as
    // inactive.
    return value && std::wcscmp(value, L"1") == 0;
}

void CWinMailMainDlg::SetPortableActive(bool active)
{
    if (m_settings)
        m_settings->WriteSetting(kRowPortableActive, active ? L"1" : L"0");
}

void CWinMailMainDlg::RunEngine(bool backup, const std::wstring& folder, IoProgressDlg& progress)
{
    constexpr int kEverything = WINMAIL_MAIL | WINMAIL_REGISTRY | WINMAIL_CONTACTS | WINMAIL_CALENDAR;
    // The backslash is added here, so callers pass the folder without one.
    m_engine->SetBackupFolder(folder + L"\\");
    progress.BeginProgress(100);
    if (backup)
        m_engine->StartBackup(kEverything);
    else
        m_engine->StartRestore(kEverything);
    int last = 0;
    int percent = 0;
    while (m_engine->GetProgress(&percent, false) != WINMAIL_IDLE) {
        // The dialog takes increments while the engine reports totals. Readings of 10, 10 and 35
        // give steps of 10 and 25; a reading that does not rise is passed over.
        if (percent > last) {
            progress.StepProgress(percent - last);
            last = percent;
        }
        ::Sleep(100);
    }
    // Ends the dialog with TRUE whether or not the engine met errors; those are found afterwards
    // through GetErrorCount.
    progress.EndProgress(TRUE);
}

bool CWinMailMainDlg::IsDataEncryptionOn() const
{
    return m_settings && m_settings->ReadSettingInt(kRowDataEncryption, 0) != 0;
}

std::wstring CWinMailMainDlg::GetErrorReport()
{
    const int count = m_engine->GetErrorCount();
    if (count == 0)
        return {};
    std::wstring report = L"Errors occured:\r\n";
    for (int i = 0; i < count; ++i) {
        const wchar_t* operation = m_engine->GetErrorOperation(i);
        std::wstring message = m_engine->GetErrorMessage(i) ? m_engine->GetErrorMessage(i) : L"";
        // System texts end with a line break: one line per error.
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
            message.pop_back();
        // An operation "Copy" with the message "Access is denied." and a line break gives
        // "[Copy][Access is denied.]" and one line break. A null operation or message leaves its
        // brackets empty.
        report += L"[" + std::wstring(operation ? operation : L"") + L"][" + message + L"]\r\n";
    }
    return report;
}

bool CWinMailMainDlg::ShowErrorReport()
{
    if (!HasErrors())
        return false;
    CPostSyncReportDlg dialog(nullptr);
    const std::wstring report = GetErrorReport();
    // The text must be set before DoModal, because OnInitDialog copies it into the control once.
    dialog.SetText(report.c_str());
    dialog.DoModal();
    return true;
}

std::wstring CWinMailMainDlg::GetBackupInfoText(const std::wstring& folder)
{
    // The leading :: picks the free function; without it the member would be looked up first and
    // hide it.
    return ::GetBackupInfoText(folder, CMultilangSupport::Instance());
}

void CWinMailMainDlg::UpdateLastUsed(const wchar_t* folder)
{
    const std::wstring area = GetAppEnvVariable(L"g_szWinMailBackupsPath");
    if (area.empty())
        return;
    ::UpdateLastUsed(area, folder ? folder : L"");
}

std::wstring CWinMailMainDlg::BackupsFolder()
{
    return GetAppEnvVariable(L"g_szWinMailBackupsPath") + L"\\";
}

std::wstring CWinMailMainDlg::WorkFolder()
{
    return GetAppEnvVariable(L"QVX_HOST_APPDATA_PATH") + L"\\WinMail\\";
}

bool CWinMailMainDlg::CryptBackup(bool encrypt, const std::wstring& folder)
{
    if (folder.empty())
        return true;
    // Starts as true so that a device without data encryption counts as done. The run's record is
    // then cleared below just as after a real encryption.
    bool done = true;
    if (IsDataEncryptionOn()) {
        CryptEngine engine([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
        // The descriptors are left out of the encryption, so their ini entries can still be read
        // while the backup is encrypted.
        done = encrypt ? engine.EncryptFolder(folder.c_str(), g_dataEncryptionPassword, L"dsc;dsc2")
                       : engine.DecryptFolder(folder.c_str(), g_dataEncryptionPassword);
        if (!done)
            ShowAppMessageBox(Text(kStringErrorCaption).c_str(), engine.GetResultText(), MB_BTN_OK, kErrorPicture,
                              0, nullptr, 0);
    }
    // The backup of a run is back as the device keeps it: no longer recorded.
    if (done && encrypt && folder == RecordedRunBackup())
        RecordRunBackup(L"");
    return done;
}

bool CWinMailMainDlg::CloseMailProgramAsked()
{
    if (!CSafeOutlookExpress::IsMailProgramRunning())
        return true;
    const std::wstring question = Text(kStringCloseMail);
    if (!IsMsgBoxOk(
            ShowAppMessageBox(L"", question.c_str(), MB_BTN_OK | MB_BTN_CANCEL, kWarningPicture, 0, nullptr, 0)))
        return false;
    m_processes->KillProcess(CSafeOutlookExpress::GetMailProgramPath().c_str());
    return true;
}

bool CWinMailMainDlg::EndPortableRun()
{
    if (!IsPortableActive())
        return true;
    m_engine->EndPortableRun(WorkFolder());
    // On errors the flag stays set, so that a later call finds the run still recorded and tries to
    // end it again.
    if (ShowErrorReport())
        return false;
    SetPortableActive(false);
    return true;
}

void CWinMailMainDlg::RefreshBackups()
{
    // After a crash the backup of the run is known only from its record.
    std::wstring current = m_currentBackup;
    // The backup held in memory comes first; the record is the fallback for a new process, where
    // m_currentBackup starts empty.
    if (current.empty())
        current = RecordedRunBackup();
    if (IsPortableActive()) {
        // A mail program running now may be one the user opened since the
        // run was left, with unsaved mail: it is closed only with the user's
        // leave.
        if (!CloseMailProgramAsked())
            return;
        m_engine->EndPortableRun(WorkFolder());
        if (!HasErrors())
            SetPortableActive(false);
        // Still active here means that EndPortableRun left errors, so the store root is repaired
        // and the flag is kept for the next attempt.
        if (IsPortableActive())
            m_engine->RepairStoreRoot();
    }
    if (current.empty())
        return;
    // A backup that no longer exists cannot be encrypted, so its record is dropped. Otherwise
    // CryptBackup clears the record itself, and only on success, which keeps a failed encryption
    // due for the next call.
    if (::GetFileAttributesW(current.c_str()) == INVALID_FILE_ATTRIBUTES)
        RecordRunBackup(L"");
    else
        CryptBackup(true, current);
}

void CWinMailMainDlg::ForgetCurrentBackup()
{
    // Cleared before the sub-page is told, so that GetCurrentBackup already returns an empty text
    // inside OnRunEnded.
    m_currentBackup.clear();
    if (m_view)
        m_view->OnRunEnded();
}

namespace {

std::wstring RunRecordFile()
{
    // The record lies beside the work folder "WinMail", not in it, so clearing that folder does
    // not lose it. With no host path there is no record: writing does nothing and reading gives an
    // empty text.
    const std::wstring host = GetAppEnvVariable(L"QVX_HOST_APPDATA_PATH");
    return host.empty() ? std::wstring() : host + L"\\WinMailRun.ini";
}

} // namespace

void CWinMailMainDlg::RecordRunBackup(const std::wstring& folder)
{
    const std::wstring file = RunRecordFile();
    if (file.empty())
        return;
    // An empty folder removes the whole file, which RecordedRunBackup then reads as its empty
    // default.
    if (folder.empty())
        ::DeleteFileW(file.c_str());
    else
        ::WritePrivateProfileStringW(L"Run", L"Backup", folder.c_str(), file.c_str());
}

std::wstring CWinMailMainDlg::RecordedRunBackup()
{
    const std::wstring file = RunRecordFile();
    if (file.empty())
        return {};
    wchar_t folder[MAX_PATH * 2] = {};
    ::GetPrivateProfileStringW(L"Run", L"Backup", L"", folder, ARRAYSIZE(folder), file.c_str());
    return folder;
}

unsigned CWinMailMainDlg::DeleteRoutine(void* self)
{
    auto* page = static_cast<CWinMailMainDlg*>(self);
    // The return value becomes the thread's exit code, 0 for deleted and 1 for failed, which
    // DeleteBackup reads. An empty path counts as deleted.
    if (page->m_deletePath.empty() || DeleteDirectoryTree(page->m_deletePath.c_str(), page->m_progress, false))
        return 0;
    // A file held open keeps the backup on the device: the user is told.
    const DWORD error = ::GetLastError();
    // The last error can be 0 although the tree was not removed whole; a fixed code then still
    // gives the user a message.
    page->m_progress->ReportSystemError(error ? error : ERROR_DIR_NOT_EMPTY);
    return 1;
}

bool CWinMailMainDlg::DeleteBackup(const BackupListEntry& entry)
{
    IoProgressDlg dialog(nullptr);
    m_progress = &dialog;
    // The worker finds its path and dialog in these members, so they are set before it starts and
    // cleared after it has ended.
    m_deletePath = entry.folder;
    while (!m_deletePath.empty() && (m_deletePath.back() == L'\\' || m_deletePath.back() == L'/'))
        m_deletePath.pop_back();
    SetBusy(true);
    dialog.SetTitle(Text(kStringDeleting).c_str());
    dialog.SetWaitForWindow();
    ProgressWorker worker(100);
    std::unique_ptr<win32::Thread> thread = worker.Start(&CWinMailMainDlg::DeleteRoutine, this, &dialog);
    bool deleted = false;
    if (thread) {
        dialog.RunModal(thread->Get(), FALSE);
        // The worker uses the dialog on this stack frame and m_deletePath, so neither may go
        // before the thread is over.
        thread->Wait();
        // Starts as 1, so an exit code that cannot be read counts as not deleted.
        DWORD code = 1;
        deleted = ::GetExitCodeThread(thread->Get(), &code) && code == 0;
    }
    SetBusy(false);
    UpdateLastUsed(nullptr);
    m_progress = nullptr;
    m_deletePath.clear();
    return deleted;
}
