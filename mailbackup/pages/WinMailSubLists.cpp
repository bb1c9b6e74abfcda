/*
 * Drives the two Windows Mail backup lists: one removes or restores a backup, the other starts and
 * stops the mail program on one. Both leave the work to the main page, which holds the engine, the
 * record of the backup in use and the encryption. A backup is decrypted before a restore or a run
 * and encrypted again afterwards. OnRestore, OnRemove and OnRunOrStop hold the main page busy
 * while they work. A restore runs on a worker thread while the UI thread stays in a modal progress
 * dialog.
 */
#include "mailbackup/pages/WinMailSubLists.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <process.h>

#include <algorithm>

namespace {

constexpr UINT kErrorPicture = 331;
constexpr UINT kQuestionPicture = 330;
constexpr int kReserveKind = 1;
constexpr const wchar_t* kPattern = L"WinMail \?\?\?\?-\?\?-\?\? \?\?-\?\?-\?\?";

constexpr BackupListPage::Layout kManageLayout = {IDC_WM_OUTER_GROUP, IDC_WM_INFO_TEXT, IDC_WM_REMOVE,
                                                  IDC_WM_RESTORE, kPattern, 151, false};
constexpr BackupListPage::Layout kViewLayout = {IDC_WM_OUTER_GROUP, IDC_WM_INFO_TEXT, IDC_WM_SET_DEFAULT,
                                                IDC_WM_RUN, kPattern, 173, true};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

int Ask(UINT text, UINT buttons, UINT picture)
{
    const std::wstring question = Text(text);
    return ShowAppMessageBox(L"", question.c_str(), buttons, picture, 0, nullptr, 0);
}

} // namespace

// --- manage

FW_BEGIN_MESSAGE_MAP(CWinMailSubManageDlg, BackupListPage)
    FW_COMMAND(IDC_WM_REMOVE, OnRemove)
    FW_COMMAND(IDC_WM_RESTORE, OnRestore)
FW_END_MESSAGE_MAP()

CWinMailSubManageDlg::CWinMailSubManageDlg(HWND parent, CWinMailMainDlg* main)
    : BackupListPage(IDD_WM_MANAGE, parent, kManageLayout), m_main(main), m_progress(nullptr)
{
    SetBackupsFolder(CWinMailMainDlg::BackupsFolder());
}

std::wstring CWinMailSubManageDlg::GetInfoText(const std::wstring& folder)
{
    return CWinMailMainDlg::GetBackupInfoText(folder);
}

void CWinMailSubManageDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_WM_OUTER_GROUP, 144)
        .SetItemText(IDC_BACKUP_INFO_GROUP, 145)
        .SetItemText(IDC_WM_REMOVE, 146)
        .SetItemText(IDC_WM_RESTORE, 147);
    // The language object is shared by all pages, so the target is cleared; otherwise later item
    // texts could still go to this window.
    language.SetTargetWindow(nullptr);
    ShowBackupInfo();
}

// Nothing is restored when the user declines to close the mail program or when decryption fails;
// the busy state ends on those paths too.
void CWinMailSubManageDlg::OnRestore()
{
    const BackupListEntry* entry = SelectedEntry();
    if (!entry || !m_main) {
        ShowBackupInfo();
        return;
    }
    // Copied because the entry belongs to the list page, while the name is needed until after the
    // dialogs below.
    const std::wstring folder = entry->folder;
    m_main->SetBusy(true);
    if (m_main->CloseMailProgramAsked()) {
        // The mail program is closed: a run on a backup ends here, and that
        // backup goes back to how the device keeps it.
        const std::wstring running = m_main->GetCurrentBackup();
        if (m_main->EndPortableRun() && !running.empty()) {
            // When the run was on the backup to be restored, it is not encrypted here, since the
            // next step needs it in the clear; it is encrypted after the restore instead.
            if (running != folder)
                m_main->CryptBackup(true, running);
            m_main->ForgetCurrentBackup();
        }
        if (m_main->CryptBackup(false, folder)) {
            m_progress.SetTitle(Text(269).c_str());
            m_progress.SetLine1Text(Text(694).c_str());
            m_progress.SetWaitForWindow();
            // Set before the thread exists, because the worker reads it without a lock.
            m_restoreFolder = folder;
            unsigned id = 0;
            HANDLE thread =
                reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunRestore, this, CREATE_SUSPENDED, &id));
            if (thread) {
                ::ResumeThread(thread);
                // RunModal keeps the UI thread in the dialog; the wait after it makes sure the
                // worker has left before its handle is closed and the backup is encrypted.
                m_progress.RunModal(thread, FALSE);
                ::WaitForSingleObject(thread, INFINITE);
                ::CloseHandle(thread);
            }
            m_main->ShowErrorReport();
            // Done even when the thread could not be created or the restore failed, as the backup
            // was decrypted above.
            m_main->CryptBackup(true, folder);
            CWinMailMainDlg::UpdateLastUsed(nullptr);
        }
    }
    m_main->SetBusy(false);
}

// Catches everything, since an exception leaving a thread function would end the process. The
// failing paths end the progress themselves, so the modal dialog does not wait for a worker that
// has given up.
unsigned __stdcall CWinMailSubManageDlg::RunRestore(void* self)
{
    auto* page = static_cast<CWinMailSubManageDlg*>(self);
    try {
        if (page->m_restoreFolder.empty()) {
            page->m_progress.EndProgress(FALSE);
            return 1;
        }
        page->m_main->RunEngine(false, page->m_restoreFolder, page->m_progress);
    } catch (...) {
        page->m_progress.EndProgress(FALSE);
        return 1;
    }
    return 0;
}

void CWinMailSubManageDlg::OnRemove()
{
    if (!m_main)
        return;
    m_main->SetBusy(true);
    const int row = SelectedRow();
    const BackupListEntry* entry = EntryAt(row);
    if (!entry) {
        Ask(150, MB_BTN_OK, kErrorPicture);
    } else {
        // A copy, because ListBackups below rebuilds the list that the entry comes from.
        const BackupListEntry chosen = *entry;
        bool go = false;
        if (chosen.folder == m_main->GetCurrentBackup()) {
            if (IsMsgBoxYes(Ask(692, MB_BTN_YES | MB_BTN_NO, kQuestionPicture))) {
                // The order matters: the program ends first, then the run that depends on it, then
                // the record, and the folder is deleted last.
                if (CSafeOutlookExpress::IsMailProgramRunning())
                    m_main->GetProcessControl().KillProcess(CSafeOutlookExpress::GetMailProgramPath().c_str());
                m_main->EndPortableRun();
                m_main->ForgetCurrentBackup();
                go = true;
            }
        } else {
            go = IsMsgBoxYes(Ask(149, MB_BTN_YES | MB_BTN_NO, kQuestionPicture));
        }
        if (go) {
            m_main->DeleteBackup(chosen);
            ListBackups(BackupsFolder());
            if (RowCount() > 0) {
                // Selects the row above the removed one: removing row 2 of four leaves three rows
                // and selects min(1, 2) = 1. Removing row 0 selects the new row 0.
                SelectRow(row > 0 ? std::min(row - 1, RowCount() - 1) : 0);
                ShowBackupInfo();
            }
            CWinMailMainDlg::UpdateLastUsed(nullptr);
            // The same kind of reservation the create page makes for a new backup. A page may have
            // no gauge.
            if (m_main->Gauge())
                m_main->Gauge()->ClearReserved(kReserveKind);
        }
    }
    m_main->SetBusy(false);
}

// --- run

FW_BEGIN_MESSAGE_MAP(CWinMailSubViewDlg, BackupListPage)
    FW_COMMAND(IDC_WM_RUN, OnRunOrStop)
    FW_COMMAND(IDC_WM_SET_DEFAULT, OnSetDefault)
FW_END_MESSAGE_MAP()

CWinMailSubViewDlg::CWinMailSubViewDlg(HWND parent, CWinMailMainDlg* main)
    : BackupListPage(IDD_WM_VIEW, parent, kViewLayout), m_main(main)
{
    SetBackupsFolder(CWinMailMainDlg::BackupsFolder());
}

std::wstring CWinMailSubViewDlg::GetInfoText(const std::wstring& folder)
{
    return CWinMailMainDlg::GetBackupInfoText(folder);
}

void CWinMailSubViewDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_WM_OUTER_GROUP, 167)
        .SetItemText(IDC_BACKUP_INFO_GROUP, 168)
        .SetItemText(IDC_WM_SET_DEFAULT, 169);
    language.SetTargetWindow(nullptr);
    ShowRunText();
    ShowBackupInfo();
}

void CWinMailSubViewDlg::OnRunEnded()
{
    m_running = false;
    ShowRunText();
}

// The button text depends on the state, 690 while running and 689 otherwise, which is why Relabel
// leaves it to this method.
void CWinMailSubViewDlg::ShowRunText()
{
    if (m_hwnd)
        ::SetDlgItemTextW(m_hwnd, IDC_WM_RUN, Text(m_running ? 690 : 689).c_str());
}

// Start and stop return early in many places, so the busy state is set and cleared here, around
// both.
void CWinMailSubViewDlg::OnRunOrStop()
{
    if (!m_main)
        return;
    m_main->SetBusy(true);
    if (m_running)
        StopOnBackup();
    else
        StartOnBackup();
    m_main->SetBusy(false);
}

// The button and m_running change only in the last steps, after a successful launch, so an early
// return leaves a start on offer.
void CWinMailSubViewDlg::StartOnBackup()
{
    const BackupListEntry* entry = SelectedEntry();
    if (!entry) {
        ShowBackupInfo();
        return;
    }
    const std::wstring folder = entry->folder;
    // A running mail program may hold unsaved mail: it is closed only with
    // the user's leave, as for a restore or a stop.
    if (!m_main->CloseMailProgramAsked())
        return;
    // A run still recorded ends first, while the engine still names the
    // backup it ran on: what it copies back goes there, never into the
    // backup chosen now.
    if (!m_main->EndPortableRun())
        return;
    // Recorded before decryption, so the backup is already on record while its files are in the
    // clear; a failed decryption clears the record again.
    m_main->RecordRunBackup(folder);
    if (!m_main->CryptBackup(false, folder)) {
        m_main->RecordRunBackup(L"");
        return;
    }
    WinMail& engine = m_main->GetEngine();
    // The engine takes the folder with a trailing backslash, while the main page's calls take it
    // without one.
    engine.SetBackupFolder(folder + L"\\");
    // From here on every way out that does not leave the mail program
    // running on the backup encrypts it again. The flag is up before
    // anything of the PC changes.
    m_main->SetPortableActive(true);
    engine.StartPortableRun(CWinMailMainDlg::WorkFolder());
    if (m_main->ShowErrorReport()) {
        // A failed start is undone: when the PC's state was saved, what was
        // replaced goes back; the record goes once the PC is whole.
        if (!engine.PortableRunBegun()) {
            m_main->SetPortableActive(false);
        } else {
            engine.EndPortableRun(CWinMailMainDlg::WorkFolder());
            // When undoing reports an error as well, the active flag stays up, so the run still
            // counts as not ended.
            if (!m_main->ShowErrorReport())
                m_main->SetPortableActive(false);
        }
        m_main->CryptBackup(true, folder);
        return;
    }
    const std::wstring program = CSafeOutlookExpress::GetMailProgramPath();
    if (program.empty() || !m_main->GetProcessControl().LaunchProcess(program.c_str(), nullptr, true, false)) {
        // Nothing runs on the backup: the run just begun is ended and the
        // button keeps offering a start.
        engine.EndPortableRun(CWinMailMainDlg::WorkFolder());
        if (!m_main->ShowErrorReport())
            m_main->SetPortableActive(false);
        m_main->CryptBackup(true, folder);
        return;
    }
    m_main->SetCurrentBackup(folder.c_str());
    m_running = true;
    CWinMailMainDlg::UpdateLastUsed(nullptr);
    ShowRunText();
}

// A refusal to close the program or a run that fails to end leaves m_running set, so the button
// still offers a stop. Encryption comes after EndPortableRun, which copies data back into the
// backup.
void CWinMailSubViewDlg::StopOnBackup()
{
    if (!m_main->CloseMailProgramAsked())
        return;
    if (!m_main->EndPortableRun())
        return;
    const std::wstring current = m_main->GetCurrentBackup();
    if (!current.empty())
        m_main->CryptBackup(true, current);
    m_main->SetCurrentBackup(nullptr);
    m_running = false;
    ShowRunText();
}
