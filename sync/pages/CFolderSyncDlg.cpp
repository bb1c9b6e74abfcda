/*
 * Shows a list of folder pairs and carries out the commands on it: add, edit, delete, open and
 * synchronize. Profiles are loaded once, when the page is first shown or when a command needs
 * them, and after changes UpdateSynchronize decides anew whether a run may start. Deleting happens
 * on a worker thread that gets a DeleteJob, while the list itself is changed on the UI thread.
 * During a run OnProfileSynced stores the results on the sync thread and posts a message, so that
 * OnRowSynced can refresh the row on the UI thread. The run object may be null; the list then
 * still works but nothing can be synchronized.
 */
#include "sync/pages/CFolderSyncDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/threads/ProgressWorker.h"
#include "resources/skin/SkinIds.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CAddFolderDlg.h"
#include "sync/pages/CSyncProgressDlg.h"
#include "sync/pages/FolderEntry.h"
#include "sync/pages/ProfileItem.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>

namespace {

// Posted by OnProfileSynced with the profile pointer in lParam and handled by OnRowSynced.
constexpr UINT kRowSyncedMessage = WM_APP + 0x119;
// Used both to register as a listener and to choose what RunSync runs, so the two must keep the
// same value.
constexpr UINT kSyncKindFolders = 2;
constexpr UINT kErrorPicture = 331;
constexpr UINT kDeletePicture = 330;
constexpr UINT kStringNoSpace = 587;
constexpr UINT kStringCannotDelete = 46;
constexpr UINT kStringDeleting = 573;
constexpr unsigned kDeleteSteps = 100;
constexpr UINT kStringRenameFailed = 2802;
// Write-through makes the call return only after the move has reached the disk. The replace flag
// does not work on directories, so the folder move in ApplyProperties leaves it out.
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

void Tell(UINT stringId, UINT picture)
{
    const std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, picture, 0, nullptr, 0);
}

// True for files and folders alike. A path whose attributes cannot be read counts as absent.
bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the delete worker is given and hands back; the worker touches files
// only, the list is changed on the UI thread once it has ended.
struct DeleteJob {
    // The job lives on the stack of DeleteSelectedFolder, which waits for the thread before it
    // returns, so the worker's pointer stays valid.
    CProfile* profile;
    std::wstring full;
    bool removed = false;
};

} // namespace

FW_BEGIN_MESSAGE_MAP(CFolderSyncDlg, PlumeDialogTab)
    FW_COMMAND(IDC_FOLDER_ADD, OnAddFolder)
    FW_COMMAND(ID_FOLDER_MENU_NEW, OnAddFolder)
    FW_COMMAND(IDC_FOLDER_PROPERTIES, OnFolderProperties)
    FW_COMMAND(ID_FOLDER_MENU_EDIT, OnFolderProperties)
    FW_COMMAND(IDC_FOLDER_DELETE, OnDeleteFolder)
    FW_COMMAND(ID_FOLDER_MENU_DELETE, OnDeleteFolder)
    FW_COMMAND(ID_FOLDER_MENU_OPEN, OnOpenFolder)
    FW_NOTIFY(IDC_FOLDER_LIST, TLN_SELCHANGED, OnListSelChanged)
    FW_NOTIFY(IDC_FOLDER_LIST, TLN_CHECKCHANGED, OnListCheckChanged)
    FW_NOTIFY(IDC_FOLDER_LIST, NM_RCLICK, OnListRightClick)
    FW_NOTIFY(IDC_FOLDER_LIST, NM_DBLCLK, OnListDoubleClick)
    FW_MESSAGE(kRowSyncedMessage, OnRowSynced)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CFolderSyncDlg::CFolderSyncDlg(CSyncProfile* run, HWND parent)
    : PlumeDialogTab(IDD_FOLDER_SYNC, parent), m_run(run)
{
    // The menu has to exist before OnInitDialog, since Relabel reads and rewrites its items. The
    // English texts stand only until then.
    m_menu = ::CreatePopupMenu();
    ::AppendMenuW(m_menu, MF_STRING, ID_FOLDER_MENU_OPEN, L"Open");
    ::AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(m_menu, MF_STRING, ID_FOLDER_MENU_NEW, L"New");
    ::AppendMenuW(m_menu, MF_STRING, ID_FOLDER_MENU_EDIT, L"Edit");
    ::AppendMenuW(m_menu, MF_STRING, ID_FOLDER_MENU_DELETE, L"Delete");
    m_list.SetRunObject(run);
    if (m_run)
        m_run->AddListener(this, kSyncKindFolders);
    CMultilangSupport::Instance().AddListener(this);
}

CFolderSyncDlg::~CFolderSyncDlg()
{
    if (m_run)
        m_run->RemoveListener(this);
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_menu)
        ::DestroyMenu(m_menu);
}

bool CFolderSyncDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 353, TRUE);
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_FOLDER_LIST, 12, 16, 488, 237},      {IDC_FOLDER_FRAME, 12, 270, 488, 57},
        {IDC_FOLDER_ADD, 182, 265, 29, 24},       {IDC_FOLDER_PROPERTIES, 242, 265, 29, 24},
        {IDC_FOLDER_DELETE, 302, 265, 29, 24},    {IDOK, 183, 315, 146, 24},
    };
    // Controls missing from the template are skipped.
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    m_list.SubclassDlgItem(IDC_FOLDER_LIST, m_hwnd);
    CreateFramePanel(m_list);
    m_list.SetHeaderColors(GetPlumeColorTable().GetColor(59), GetPlumeColorTable().GetColor(60));
    m_list.SetAutoCheckParents(FALSE);
    m_list.Setup();
    m_synchronize.SubclassDlgItem(IDOK, m_hwnd);
    SetButtonSkin(&m_synchronize, 1);
    m_frame.SubclassDlgItem(IDC_FOLDER_FRAME, m_hwnd);
    m_frame.SetNormalFont();
    m_frame.SetTextColor(GetPlumeColorTable().GetColor(26));
    m_add.SubclassDlgItem(IDC_FOLDER_ADD, m_hwnd);
    m_properties.SubclassDlgItem(IDC_FOLDER_PROPERTIES, m_hwnd);
    m_delete.SubclassDlgItem(IDC_FOLDER_DELETE, m_hwnd);
    m_add.SetFaceBitmaps(IDB_FOLDER_ADD_NORMAL, IDB_FOLDER_ADD_HOVER, IDB_FOLDER_ADD_PRESSED, IDB_FOLDER_ADD_DISABLED);
    m_properties.SetFaceBitmaps(IDB_FOLDER_PROPERTIES_NORMAL, IDB_FOLDER_PROPERTIES_HOVER,
                                IDB_FOLDER_PROPERTIES_PRESSED, IDB_FOLDER_PROPERTIES_DISABLED);
    m_delete.SetFaceBitmaps(IDB_FOLDER_DELETE_NORMAL, IDB_FOLDER_DELETE_HOVER, IDB_FOLDER_DELETE_PRESSED,
                            IDB_FOLDER_DELETE_DISABLED);
    // Nothing is selected or loaded yet, so these three start disabled. OnSelectionChanged enables
    // the first two and UpdateSynchronize the third.
    m_properties.EnableWindow(false);
    m_delete.EnableWindow(false);
    m_synchronize.EnableWindow(false);
    Relabel();
    return true;
}

void CFolderSyncDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd).SetItemText(IDOK, 78);
    language.SetTargetWindow(nullptr);
    m_add.SetTooltipText(language.GetString(29).c_str(), TRUE);
    m_properties.SetTooltipText(language.GetString(374).c_str(), TRUE);
    m_delete.SetTooltipText(language.GetString(375).c_str(), TRUE);
    // ModifyMenuW replaces an item's flags along with its text, so the greyed state is read first
    // and given back; otherwise a language change would enable the items. Delete's state stands in
    // for Open and Edit too, and OnListRightClick works out each one again before the menu
    // appears.
    const UINT state = ::GetMenuState(m_menu, ID_FOLDER_MENU_DELETE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED);
    const struct {
        UINT id, text, flags;
    } items[] = {{ID_FOLDER_MENU_OPEN, 222, state}, {ID_FOLDER_MENU_NEW, 407, 0},
                 {ID_FOLDER_MENU_EDIT, 229, state}, {ID_FOLDER_MENU_DELETE, 223, state}};
    // The id is passed twice: first to find the item, then as its new command id, which must stay
    // the same for the message map to work.
    for (const auto& item : items)
        ::ModifyMenuW(m_menu, item.id, MF_BYCOMMAND | MF_STRING | item.flags, item.id,
                      language.GetString(item.text).c_str());
    m_list.RelabelColumns();
}

void CFolderSyncDlg::OnShowWindow(bool, UINT)
{
    Default();
    LoadProfilesIfNeeded();
}

void CFolderSyncDlg::UpdateSynchronize()
{
    // Three conditions must hold: a ticked pair, a run object and enough space. The null test on
    // m_run has to stand before the space query.
    m_synchronize.EnableWindow(m_list.AnyChecked() && m_run && m_run->HasEnoughSpace());
}

void CFolderSyncDlg::LoadProfilesIfNeeded()
{
    // Without a window the call returns with m_loaded still false, so a later call tries again.
    // After a load, further calls do nothing and the list is not filled twice.
    if (m_loaded || !m_hwnd)
        return;
    m_list.LoadProfiles(GetAppEnvVariable(L"g_szFolderSyncIniPath"), false);
    UpdateSynchronize();
    m_loaded = true;
}

LRESULT CFolderSyncDlg::OnListSelChanged(NMHDR*)
{
    OnSelectionChanged(m_list.GetSelectedItem() != nullptr);
    return 0;
}

void CFolderSyncDlg::OnSelectionChanged(bool selected)
{
    // Enabling or disabling the buttons can move the keyboard focus, which would pull the user out
    // of the list, so it is put back. GetFocus gives null when no window of this thread has it,
    // and then nothing is restored.
    const HWND focus = ::GetFocus();
    m_properties.EnableWindow(selected);
    m_delete.EnableWindow(selected);
    if (focus)
        ::SetFocus(focus);
}

LRESULT CFolderSyncDlg::OnListCheckChanged(NMHDR* header)
{
    auto* note = reinterpret_cast<TreeListNotify*>(header);
    if (!note->item)
        return 0;
    // Only the value 1 counts as ticked; any other check state is treated as not ticked.
    const bool ticked = m_list.GetCheck(note->item) == 1;
    // The list handles the change first, and the Synchronize button is updated only when it
    // returns true.
    if (m_list.OnCheckChanged(note->item, ticked))
        OnCheckChanged(note->item, ticked);
    return 0;
}

void CFolderSyncDlg::OnCheckChanged(CTreeListItem*, bool ticked)
{
    // After a tick at least one pair is known to be ticked, so only space matters. After an untick
    // others may remain: with two ticked and one cleared, AnyChecked still holds and the button
    // can stay enabled.
    if (ticked)
        m_synchronize.EnableWindow(m_run && m_run->HasEnoughSpace());
    else
        UpdateSynchronize();
}

LRESULT CFolderSyncDlg::OnListRightClick(NMHDR*)
{
    CTreeListItem* item = m_list.GetSelectedItem();
    CProfile* profile = ProfileFromItem(item);
    // Edit and Delete need only a profile behind the selected row. New is available without one.
    const UINT rowItems = profile ? MF_ENABLED : MF_GRAYED;
    // Open also needs a plain folder. For a pair named Photos with Photos.zip in the data folder,
    // Open is greyed while Edit and Delete stay enabled.
    const bool archived =
        profile && Exists(GetAppEnvVariable(L"g_szFolderSyncPath") + L"\\" + profile->GetName() + L".zip");
    ::EnableMenuItem(m_menu, ID_FOLDER_MENU_OPEN, MF_BYCOMMAND | (profile && !archived ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(m_menu, ID_FOLDER_MENU_EDIT, MF_BYCOMMAND | rowItems);
    ::EnableMenuItem(m_menu, ID_FOLDER_MENU_DELETE, MF_BYCOMMAND | rowItems);
    ::EnableMenuItem(m_menu, ID_FOLDER_MENU_NEW, MF_BYCOMMAND | MF_ENABLED);
    // No return-command flag is given, so the choice comes back to this window as a WM_COMMAND and
    // reaches its handler through the message map.
    POINT point{};
    ::GetCursorPos(&point);
    ::TrackPopupMenu(m_menu, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hwnd, nullptr);
    return 0;
}

LRESULT CFolderSyncDlg::OnListDoubleClick(NMHDR*)
{
    // The Properties button's state stands for having a selection, so a double click on empty
    // space with nothing selected does nothing.
    if (m_properties.IsWindowEnabled())
        OnFolderProperties();
    return 0;
}

void CFolderSyncDlg::OnAddFolder()
{
    SetBusy(true);
    CAddFolderDlg dialog(nullptr);
    dialog.SetEditMode(0);
    dialog.SetDesktopPairExists(m_list.HasDesktopProfile());
    if (dialog.DoModal() == IDOK && dialog.GetFolderEntry()) {
        // The entry made by the dialog is owned here and deleted at the end of this block, so
        // AddFolder gets it for the length of the call only.
        std::unique_ptr<FolderEntry> entry(dialog.GetFolderEntry());
        AddFolder(*entry);
    }
    SetBusy(false);
}

void CFolderSyncDlg::AddFolder(FolderEntry& entry)
{
    // Existing pairs are loaded before the new one joins. Otherwise the first load would later run
    // over a list that already holds the new pair.
    LoadProfilesIfNeeded();
    m_list.AddNewProfile(entry);
    UpdateSynchronize();
}

void CFolderSyncDlg::OnFolderProperties()
{
    SetBusy(true);
    CProfile* profile = ProfileFromItem(m_list.GetSelectedItem());
    if (!profile) {
        // The busy flag is not cleared by a destructor, so every way out after SetBusy(true) has
        // to clear it.
        SetBusy(false);
        return;
    }
    // The dialog edits this copy, so cancelling leaves the profile untouched. Unlike in
    // OnAddFolder, the entry stays on this function's stack and outlives the dialog.
    FolderEntry entry;
    entry.SetIdentifier(profile->GetName());
    entry.SetPath(profile->GetPath());
    entry.SetRule(profile->GetSyncRule());
    CAddFolderDlg dialog(nullptr);
    dialog.SetFolderEntry(&entry);
    dialog.SetEditMode(1);
    dialog.SetDesktopPairExists(m_list.HasDesktopProfile());
    if (dialog.DoModal() == IDOK)
        ApplyProperties(entry);
    SetBusy(false);
}

// Applies compression, name, path and rule in that order, then checks the space. A failed rename
// does not stop the later steps; it is reported in a message and in the return value.
bool CFolderSyncDlg::ApplyProperties(FolderEntry& entry)
{
    CTreeListItem* item = m_list.GetSelectedItem();
    CProfile* profile = ProfileFromItem(item);
    if (!profile)
        return false;
    // The pair's name is its settings file name: the identifier Work gives Work.ini in the ini
    // folder.
    const std::wstring newIni = GetAppEnvVariable(L"g_szFolderSyncIniPath") + L"\\" + entry.GetIdentifier() + L".ini";
    // Compression is switched while the pair still has its old name. The rename below then moves
    // either an archive or a folder, as entry.IsCompressed() says.
    m_list.ToggleCompression(entry, *profile);
    bool renamed = true;
    // The comparison ignores case, so changing Work to WORK is not treated as a rename and moves
    // no files.
    if (!SamePathIgnoringCase(newIni, profile->GetIniPath())) {
        // Both old paths are copied now because SetIniPath changes what the profile reports, and
        // they are needed for the move and for taking it back.
        const std::wstring oldIni = profile->GetIniPath();
        const std::wstring oldFull = profile->GetFullPath();
        // Each move is checked; a failed one takes back what moved before
        // it, so the pair keeps its old name whole.
        renamed = ::MoveFileExW(oldIni.c_str(), newIni.c_str(), kMoveFlags) != FALSE;
        if (renamed) {
            profile->SetIniPath(newIni);
            // Read again after SetIniPath so that it gives the place belonging to the new name.
            const std::wstring& newFull = profile->GetFullPath();
            FileSystemManager* manager = profile->GetFileSystemManager();
            if (entry.IsCompressed()) {
                // The archive is flushed before its file is moved, and the manager is given the
                // new place only after the move has worked. MoveArchive takes the path without the
                // .zip ending.
                manager->FlushArchive();
                renamed = ::MoveFileExW((oldFull + L".zip").c_str(), (newFull + L".zip").c_str(), kMoveFlags) != FALSE;
                if (renamed)
                    manager->MoveArchive(newFull.c_str());
            } else if (Exists(oldFull)) {
                // An existing target folder makes the rename fail instead of being merged into.
                // When the old folder does not exist either, for instance before a first run,
                // renamed stays true and only the settings file has moved.
                renamed = !Exists(newFull) && ::MoveFileExW(oldFull.c_str(), newFull.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
            }
            if (!renamed) {
                ::MoveFileExW(newIni.c_str(), oldIni.c_str(), kMoveFlags);
                // The profile must point to the old settings file again, matching the move back on
                // disk.
                profile->SetIniPath(oldIni);
            }
        }
        if (!renamed)
            Tell(kStringRenameFailed, kErrorPicture);
    }
    if (!SamePathIgnoringCase(entry.GetPath(), profile->GetPath()))
        profile->SetPath(entry.GetPath());
    profile->SetSyncRule(entry.GetRule());
    if (m_run && m_run->HasEnoughSpace()) {
        m_list.RefreshRow(item, true);
    } else {
        // Without enough space the edit is kept but the pair is unticked, so it takes no part in
        // the next run. The row is refreshed only if SetChecked returns true.
        Tell(kStringNoSpace, kErrorPicture);
        if (profile->SetChecked(false))
            m_list.RefreshRow(item, false);
    }
    UpdateSynchronize();
    return renamed;
}

void CFolderSyncDlg::OnDeleteFolder()
{
    SetBusy(true);
    DeleteSelectedFolder();
    SetBusy(false);
}

bool CFolderSyncDlg::DeleteSelectedFolder()
{
    CTreeListItem* item = m_list.GetSelectedItem();
    if (!item)
        return false;
    CProfile* profile = ProfileFromItem(item);
    // Only a copy inside the data folder is ever removed.
    if (!profile || !IsInsideFolder(profile->GetFullPath(), GetAppEnvVariable(L"g_szFolderSyncPath"))) {
        Tell(kStringCannotDelete, kDeletePicture);
        return false;
    }
    // The full path is copied into the job before the thread starts, so both deletion and the
    // final check use the same place.
    DeleteJob job{profile, profile->GetFullPath()};
    {
        // The block ends the thread object, the progress dialog and the worker before any message
        // box opens or the list changes.
        ProgressWorker worker(kDeleteSteps);
        IoProgressDlg progress(nullptr);
        progress.SetTitle(CMultilangSupport::Instance().GetString(kStringDeleting).c_str());
        progress.SetWaitForWindow();
        std::unique_ptr<win32::Thread> thread = worker.Start(&CFolderSyncDlg::DeleteFolderWorker, &job, &progress);
        // If no thread could be started, nothing has been deleted and the pair stays in the list.
        if (!thread)
            return false;
        progress.RunModal(thread->Get(), FALSE);
        // The modal dialog may close before the thread has ended. Waiting here makes sure the
        // worker is done with job before job.removed is read.
        thread->Wait();
    }
    // The pair goes only when neither copy is left: an archive left behind
    // would turn up again in a later pair of that name.
    if (!job.removed) {
        Tell(kStringCannotDelete, kDeletePicture);
        return false;
    }
    // Messages were handled while the progress dialog was up, so the row may have changed. The
    // item is used only if the profile is still found in that same row.
    if (m_list.FindRow(profile) != item)
        return false;
    m_list.DeleteProfile(item);
    UpdateSynchronize();
    // With the list empty there is no selection left, so the buttons that need one are disabled
    // here.
    if (!m_list.GetRootItem()) {
        m_properties.EnableWindow(false);
        m_delete.EnableWindow(false);
    }
    if (m_run)
        m_run->RescanAll();
    return true;
}

unsigned CFolderSyncDlg::DeleteFolderWorker(void* parameter)
{
    auto& job = *static_cast<DeleteJob*>(parameter);
    // An exception must not leave the thread function, as that would end the program. It is turned
    // into a result of not removed.
    try {
        if (Exists(job.full))
            DeleteDirectoryTree(job.full.c_str(), nullptr, false);
        // The archive is closed before its file is deleted, since a file still held open could not
        // be removed.
        job.profile->GetFileSystemManager()->CloseArchive();
        const std::wstring archive = job.full + L".zip";
        if (Exists(archive))
            DeleteFileForce(archive.c_str());
        // The result comes from looking at the disk, not from the delete calls. A pair that never
        // had a copy therefore counts as removed and can be deleted from the list.
        job.removed = !Exists(job.full) && !Exists(archive);
    } catch (...) {
        job.removed = false;
    }
    return job.removed ? 0 : 1;
}

void CFolderSyncDlg::OnOpenFolder()
{
    CProfile* profile = ProfileFromItem(m_list.GetSelectedItem());
    // With data encryption on, Open serves controller devices only.
    if (!profile || (m_list.IsEncryptionOn() && !m_controller))
        return;
    ::ShellExecuteW(m_hwnd, L"open", profile->GetFullPath().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool CFolderSyncDlg::RunSync()
{
    SetBusy(true);
    LoadProfilesIfNeeded();
    bool succeeded = false;
    if (m_run) {
        // The run object is shared with other pages, so the kind is set anew before each run.
        m_run->SetKind(kSyncKindFolders);
        CSyncProgressDlg progress(m_run, nullptr);
        progress.DoModal();
        int code = -1;
        // Success needs an ended thread, a readable exit code other than -1 and no failed items.
        // An exit code of 0 with two failures still gives false.
        succeeded = m_run->WaitForThread() && m_run->GetExitCode(code) && code != -1 &&
                    progress.GetFailureCount() == 0;
    }
    SetBusy(false);
    return succeeded;
}

void CFolderSyncDlg::OnProfileSynced(CProfile* profile)
{
    if (!profile)
        return;
    // The time is stamped first because WriteLastFolderSync copies it from the profile. Posting
    // instead of sending lets the sync thread go on without waiting for the UI thread.
    profile->StampLastSyncTime();
    if (FileSystemManager* manager = profile->GetFileSystemManager())
        manager->CommitChanges();
    WriteLastFolderSync(*profile);
    if (m_hwnd)
        ::PostMessageW(m_hwnd, kRowSyncedMessage, 0, reinterpret_cast<LPARAM>(profile));
}

LRESULT CFolderSyncDlg::OnRowSynced(WPARAM, LPARAM lParam)
{
    // The row may have gone since the run posted this.
    auto* profile = reinterpret_cast<CProfile*>(lParam);
    if (m_list.FindRow(profile))
        m_list.RefreshRowOf(profile);
    return 0;
}

void CFolderSyncDlg::WriteLastFolderSync(CProfile& profile)
{
    const std::wstring ini = GetAppEnvVariable(L"g_szFolderIniFile");
    // Without a configured ini file there is nowhere to record the time, so the step is skipped.
    if (ini.empty())
        return;
    // The section holds one entry for all pairs, overwritten as each one finishes: after pair A
    // and then pair B, it shows B's time and date.
    WriteIniString(L"LastFolderSync", L"Time", profile.GetTime().c_str(), ini.c_str());
    WriteIniString(L"LastFolderSync", L"Date", profile.GetDate().c_str(), ini.c_str());
}
