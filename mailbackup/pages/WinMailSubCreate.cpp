/*
 * Lists the PC's Windows Mail store as a single identity row and backs it up when that row is
 * checked. Checking the row reserves the store's size on the device's gauge and enables the
 * button. OnCreateBackup then starts RunBackup on a worker thread, which makes the folder and runs
 * the engine of the main page. The two threads share the m_newBackup members, m_folderFailed and
 * m_progress, which the UI thread reads after the worker has ended. A backup's "Date" entry is
 * written last, so an unfinished one has none.
 */
#include "mailbackup/pages/WinMailSubCreate.h"

#include "core/language/CMultilangSupport.h"
#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/pages/BackupListPage.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressSubCreate.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "resources/skin/SkinIds.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <process.h>

#include <cstdio>


namespace {

constexpr int kReserveKind = 1;
constexpr UINT kErrorPicture = 331;
constexpr UINT kErrorCaption = 102, kTextFolderNotMade = 3053;
// The calendar's index 12 is the first one after the twelve tree pictures, 0 to 11, so its icon
// must be added right after they are loaded.
constexpr int kRootPicture = 2, kIdentityPicture = 7, kAddressBookPicture = 11, kCalendarPicture = 12;
// The Outlook Express trees' twelve pictures, then the calendar's.
constexpr int kTreePictures = 12;
constexpr UINT kCalendarIcon = IDI_OE_SETTINGS;

// A folder that is empty or cannot be measured counts as 0 bytes, so it reserves nothing on the
// gauge.
std::uint64_t FolderBytes(const std::wstring& folder)
{
    std::uint64_t size = 0;
    if (folder.empty() || !GetFolderSize(folder, size))
        return 0;
    return size;
}

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CWinMailSubCreateDlg, PlumeDialogTab)
    FW_COMMAND(IDC_OE_CREATE_BUTTON, OnCreateBackup)
    FW_NOTIFY(IDC_OE_IDENTITY_TREE, TLN_CHECKCHANGED, OnCheckChanged)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CWinMailSubCreateDlg::CWinMailSubCreateDlg(HWND parent, CWinMailMainDlg* main)
    : PlumeDialogTab(IDD_WM_CREATE, parent), m_main(main), m_progress(nullptr)
{
    CMultilangSupport::Instance().AddListener(this);
}

CWinMailSubCreateDlg::~CWinMailSubCreateDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    ClearIdentities();
}

bool CWinMailSubCreateDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, TRUE);
    LoadIdentityTreeImages(m_images, kTreePictures);
    HICON calendar = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kCalendarIcon), IMAGE_ICON, 16, 16, 0));
    m_images.AddIcon(calendar);
    if (calendar)
        ::DestroyIcon(calendar);
    SetUpCreatePageControls(*this, m_group, m_create, m_tree, m_images);
    m_backupsFolder = CWinMailMainDlg::BackupsFolder();
    // Relabel also fills the tree through Reload, so the pictures and controls must be set up
    // before it.
    Relabel();
    return true;
}

void CWinMailSubCreateDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd).SetItemText(IDC_OE_CREATE_GROUP, 142).SetItemText(IDC_OE_CREATE_BUTTON, 143);
    language.SetTargetWindow(nullptr);
    if (m_tree.GetColumnCount() == 2) {
        m_tree.SetColumnText(0, Text(152).c_str());
        m_tree.SetColumnText(1, Text(153).c_str());
    }
    // The row texts are in the old language, so the tree is built anew; a check the user had set
    // is lost with it.
    Reload();
}

void CWinMailSubCreateDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (!show)
        return;
    // The first show alone lets the main page finish a run left over, before the store is listed
    // below. Later shows just reload.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_main)
            m_main->RefreshBackups();
    }
    Reload();
}

void CWinMailSubCreateDlg::Reload()
{
    // The rows hold bare pointers to the identity records, so they must go before the records are
    // freed.
    m_tree.DeleteAllItems();
    ClearIdentities();
    if (m_main && m_main->Gauge())
        m_main->Gauge()->ClearReserved(kReserveKind);
    ListIdentities();
}

void CWinMailSubCreateDlg::ClearIdentities()
{
    for (_IDENTITYINFO* record : m_identities)
        delete record;
    m_identities.clear();
}

void CWinMailSubCreateDlg::ListIdentities()
{
    // Matches the gauge, whose reservation Reload has just cleared; a leftover amount would be
    // given back a second time at the next check.
    m_reserved = 0;
    CTreeListItem* root = m_tree.InsertItem(Text(152).c_str());
    root->EnableCheckBox(FALSE);
    m_tree.SetItemImage(root, kRootPicture, kRootPicture, kRootPicture, kRootPicture);
    ClearIdentities();
    // Owned here until the row is complete. When the engine names no store folder the record is
    // freed on return, and the tree shows just its root.
    auto record = std::make_unique<_IDENTITYINFO>();
    record->userName = L"Main Identity";
    const std::wstring store = m_main ? m_main->GetEngine().GetStoreFolder() : std::wstring();
    if (!store.empty()) {
        record->folder = store;
        CTreeListItem* row = m_tree.InsertItem(record->userName.c_str(), root);
        m_tree.SetItemData(row, reinterpret_cast<DWORD_PTR>(record.get()));
        m_tree.SetItemImage(row, kIdentityPicture, kIdentityPicture, kIdentityPicture, kIdentityPicture);
        // SetCheck can raise the same notification as a click; the mark makes OnCheckChanged pass
        // over changes made by the code.
        m_changingChecks = true;
        m_tree.SetCheck(row, FALSE);
        m_changingChecks = false;
        m_tree.SetItemText(row, FormatSize(static_cast<std::int64_t>(FolderBytes(store))).c_str(), 1);
        AddIdentityKindRows(m_tree, row, kAddressBookPicture);
        CTreeListItem* calendar = m_tree.InsertItem(Text(687).c_str(), row);
        calendar->EnableCheckBox(FALSE);
        m_tree.SetItemImage(calendar, kCalendarPicture, kCalendarPicture, kCalendarPicture, kCalendarPicture);
        m_tree.SetItemState(calendar, TLIS_EXPANDEDONCE, 0);
        m_tree.Expand(row, TLE_EXPAND);
        // Ownership moves to m_identities while the address stays the same, so the row's item data
        // remains valid until ClearIdentities.
        m_identities.push_back(record.release());
        m_tree.Expand(root, TLE_EXPAND);
    }
    m_createAllowed = false;
    m_create.EnableWindow(false);
}

CTreeListItem* CWinMailSubCreateDlg::IdentityRow() const
{
    CTreeListItem* root = m_tree.GetRootItem();
    // Looks at the root's direct children and takes the first with a record; the kind rows below
    // an identity are not visited.
    for (CTreeListItem* row = root ? m_tree.GetChildItem(root) : nullptr; row; row = m_tree.GetNextSiblingItem(row))
        if (m_tree.GetItemData(row))
            return row;
    return nullptr;
}

LRESULT CWinMailSubCreateDlg::OnCheckChanged(NMHDR* header)
{
    auto* note = reinterpret_cast<TreeListNotify*>(header);
    if (!m_changingChecks && note->item && note->item == IdentityRow())
        OnIdentityCheckChanged(note->item);
    return 0;
}

void CWinMailSubCreateDlg::OnIdentityCheckChanged(CTreeListItem* row)
{
    IDiskSizeManager* gauge = m_main ? m_main->Gauge() : nullptr;
    if (gauge) {
        // The earlier reservation is given back before a new one is made, so a store is not
        // counted twice. Checking a store of 300 MB reserves 300 MB, and clearing the check
        // reserves -300 MB, which brings the sum back to 0.
        gauge->ReserveSpace(kReserveKind, -static_cast<std::int64_t>(m_reserved));
        m_reserved = 0;
    }
    m_createAllowed = m_tree.GetCheck(row) == 1;
    if (m_createAllowed && gauge) {
        const auto* record = reinterpret_cast<const _IDENTITYINFO*>(m_tree.GetItemData(row));
        m_reserved = FolderBytes(record->folder);
        // When the space does not suffice the check is taken back, and m_reserved returns to 0 so
        // that the next change gives back nothing that was not reserved.
        if (!gauge->ReserveSpace(kReserveKind, static_cast<std::int64_t>(m_reserved))) {
            ShowAppMessageBox(L"", Text(163).c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
            m_changingChecks = true;
            m_tree.SetCheck(row, FALSE);
            m_changingChecks = false;
            m_reserved = 0;
            m_createAllowed = false;
        }
    }
    m_create.EnableWindow(m_createAllowed);
}

void CWinMailSubCreateDlg::OnCreateBackup()
{
    CTreeListItem* row = IdentityRow();
    if (!m_main || !row || m_tree.GetCheck(row) != 1)
        return;
    // Asked before anything is changed, so declining leaves the page, the reservation and the
    // device as they were.
    if (!m_main->CloseMailProgramAsked())
        return;
    m_main->EndPortableRun();
    // Reset before the worker starts: after the run an empty folder means that none was made, and
    // a result of an earlier backup must not be taken for this one.
    m_newBackupFolder.clear();
    m_newBackupTime.clear();
    m_folderFailed = false;
    m_main->SetBusy(true);
    m_progress.SetTitle(Text(270).c_str());
    m_progress.SetLine1Text(Text(251).c_str());
    m_progress.SetWaitForWindow();
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunBackup, this, CREATE_SUSPENDED, &id));
    if (thread) {
        ::ResumeThread(thread);
        // The modal loop keeps the dialog alive while the worker runs. The wait after it is needed
        // because the results are read below without a lock.
        m_progress.RunModal(thread, FALSE);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
    if (m_folderFailed) {
        // Nothing was made: the user is told, and the page stays.
        wchar_t text[1024] = {};
        std::swprintf(text, ARRAYSIZE(text), Text(kTextFolderNotMade).c_str(), m_backupsFolder.c_str());
        ShowAppMessageBox(Text(kErrorCaption).c_str(), text, MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    } else if (m_main->ShowErrorReport()) {
        // A backup with errors is not kept.
        if (!m_newBackupFolder.empty())
            RemoveFolderTree(m_newBackupFolder, L"*.*");
    } else if (!m_newBackupFolder.empty()) {
        // The engine wrote plain files, so they are encrypted now if the device asks for it. The
        // descriptor is left out, which lets the date be added afterwards.
        m_main->CryptBackup(true, m_newBackupFolder);
        // Only a complete backup gets its "Date" and so reaches the lists.
        WriteIniString(L"BACKUP INFO", L"Date", m_newBackupTime.c_str(), DescriptorPath(m_newBackupFolder).c_str());
        m_main->SelectTab(CWinMailMainDlg::kViewTab);
    }
    // The reservation stood for files to come. They are now either on the device or removed, so
    // keeping it would count the space wrongly.
    m_reserved = 0;
    if (m_main->Gauge())
        m_main->Gauge()->ClearReserved(kReserveKind);
    m_newBackupFolder.clear();
    m_main->SetBusy(false);
}

bool CWinMailSubCreateDlg::CreateBackupFolder(const std::wstring& backupsFolder)
{
    // BackupsFolder ends with a backslash and the name below adds its own, so "E:\Mail\" is cut to
    // "E:\Mail" first.
    std::wstring area = backupsFolder;
    while (!area.empty() && area.back() == L'\\')
        area.pop_back();
    // A fresh device has no backups folder yet, perhaps not its parents.
    CreateFolderPath(area);
    // One time text serves both the folder name and the later "Date" entry, so the two agree even
    // when the backup runs for long.
    const std::wstring now = DescriptorTimeNow();
    const std::wstring folder = area + L"\\WinMail " + now;
    // CreateDirectoryW also fails when the folder exists, so an older backup with the same time
    // text is not written into.
    if (!::CreateDirectoryW(folder.c_str(), DeviceSecurity::Instance().GetAttributes(folder.c_str())))
        return false;
    const std::wstring descriptor = DescriptorPath(folder);
    wchar_t user[260] = {};
    // The size goes in as the buffer's length in characters. If the call fails, the zeroed buffer
    // gives an empty entry and the backup goes on.
    DWORD userSize = ARRAYSIZE(user);
    ::GetUserNameW(user, &userSize);
    wchar_t computer[260] = {};
    DWORD computerSize = ARRAYSIZE(computer);
    ::GetComputerNameW(computer, &computerSize);
    WriteIniString(L"BACKUP INFO", L"Windows User", user, descriptor.c_str());
    WriteIniString(L"BACKUP INFO", L"Computer Name", computer, descriptor.c_str());
    CWinMailMainDlg::UpdateLastUsed(nullptr);
    // Set only once the folder exists, because OnCreateBackup removes whatever is named here after
    // an error.
    m_newBackupFolder = folder;
    m_newBackupTime = now;
    return true;
}

unsigned __stdcall CWinMailSubCreateDlg::RunBackup(void* self)
{
    auto* page = static_cast<CWinMailSubCreateDlg*>(self);
    // An exception must not leave a thread routine, as that would end the whole program. Both
    // failing paths end the progress themselves so that the modal dialog closes; on success
    // RunEngine has already done so.
    try {
        if (!page->CreateBackupFolder(page->m_backupsFolder)) {
            page->m_folderFailed = true;
            page->m_progress.EndProgress(FALSE);
            return 1;
        }
        page->m_main->RunEngine(true, page->m_newBackupFolder, page->m_progress);
    } catch (...) {
        page->m_progress.EndProgress(FALSE);
        return 1;
    }
    return 0;
}
