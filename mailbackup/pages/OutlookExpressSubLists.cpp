/*
 * Acts on the backup selected in a list: removes it, passes it to the restore page, or starts the
 * portable Outlook Express on it. Both pages leave the list, the selection and the info text to
 * BackupListPage and add their layout, captions and commands. Once a command is under way it sets
 * the main window's busy mark and clears it at the end. Nothing is run from a backup until its
 * descriptor and identity folder have been checked.
 */
#include "mailbackup/pages/OutlookExpressSubLists.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/OutlookExpressSubRestore.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <algorithm>
#include <memory>

namespace {

constexpr UINT kErrorPicture = 331;
constexpr UINT kQuestionPicture = 330;
constexpr int kReserveKind = 1;
// The backup folder stayed on the device after a removal.
constexpr UINT kStringRemoveFailed = 3052;

// The name pattern stands for folders such as "OE 2008-03-14 09-26-53". The question marks are
// escaped because two of them followed by a hyphen form a trigraph, which a compiler that honours
// trigraphs would turn into a tilde.
constexpr BackupListPage::Layout kManageLayout = {IDC_BACKUP_OUTER_GROUP, IDC_BACKUP_INFO_TEXT, IDC_OE_REMOVE,
                                                  IDC_OE_RESTORE, L"OE \?\?\?\?-\?\?-\?\? \?\?-\?\?-\?\?", 151, false};
constexpr BackupListPage::Layout kViewLayout = {IDC_BACKUP_OUTER_GROUP, IDC_BACKUP_INFO_TEXT, IDC_OE_SET_DEFAULT,
                                                IDC_OE_RUN, L"OE \?\?\?\?-\?\?-\?\? \?\?-\?\?-\?\?", 173, true};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

int Tell(const std::wstring& text, UINT buttons, UINT picture)
{
    return ShowAppMessageBox(L"", text.c_str(), buttons, picture, 0, nullptr, 0);
}

// A path that does not exist and a path that names a file both give false; so does an empty one.
bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// --- manage

FW_BEGIN_MESSAGE_MAP(COutlookExpressSubManage, BackupListPage)
    FW_COMMAND(IDC_OE_REMOVE, OnRemove)
    FW_COMMAND(IDC_OE_RESTORE, OnRestore)
FW_END_MESSAGE_MAP()

COutlookExpressSubManage::COutlookExpressSubManage(HWND parent, COutlookExpressMain* main)
    : BackupListPage(IDD_OE_MANAGE, parent, kManageLayout), m_main(main),
      m_engine(main ? main->Settings() : nullptr)
{
}

void COutlookExpressSubManage::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_BACKUP_OUTER_GROUP, 144)
        .SetItemText(IDC_BACKUP_INFO_GROUP, 145)
        .SetItemText(IDC_OE_REMOVE, 146)
        .SetItemText(IDC_OE_RESTORE, 147);
    // The language object is shared by all pages, so the target is taken back to keep later calls
    // from writing into this window.
    language.SetTargetWindow(nullptr);
    // The info text is in the user's language as well and has to be written again.
    ShowBackupInfo();
}

void COutlookExpressSubManage::OnRemove()
{
    if (m_main)
        m_main->SetBusy(true);
    const int row = SelectedRow();
    const BackupListEntry* entry = EntryAt(row);
    if (!entry) {
        Tell(Text(150), MB_BTN_OK, kErrorPicture);
    } else {
        // The path is copied because ListBackups below reads the list anew, after which the entry
        // pointer must not be used.
        const std::wstring folder = entry->folder;
        bool go = false;
        // A backup in use gets its own question. On yes the computer's settings are put back
        // first, while the backup folder still exists, and only then is the folder deleted.
        if (m_main && m_main->IsBackupInUse(folder)) {
            if (IsMsgBoxYes(Tell(Text(148), MB_BTN_YES | MB_BTN_NO, kQuestionPicture))) {
                CSafeOutlookExpress::RestoreComputerSettings();
                go = true;
            }
        } else {
            go = IsMsgBoxYes(Tell(Text(149), MB_BTN_YES | MB_BTN_NO, kQuestionPicture));
        }
        if (go) {
            m_engine.DeleteBackup(folder);
            // A folder that is still there (a file in use, a read-only
            // device) was not removed: the user is told, not left to guess.
            if (IsFolder(folder))
                Tell(Text(kStringRemoveFailed) + L"\r\n" + folder, MB_BTN_OK, kErrorPicture);
            // The folders are listed again even when the removal failed, so the rows show what is
            // really on the device.
            ListBackups(BackupsFolder());
            if (RowCount() > 0) {
                // The selection moves to the row above the removed one. Removing row 3 of five
                // leaves four rows and selects min(2, 3) = 2; removing row 0 selects the new row
                // 0. The upper bound matters if more rows have vanished meanwhile.
                SelectRow(row > 0 ? std::min(row - 1, RowCount() - 1) : 0);
                ShowBackupInfo();
            }
            if (m_main && m_main->Gauge())
                m_main->Gauge()->ClearReserved(kReserveKind);
        }
    }
    if (m_main)
        m_main->SetBusy(false);
}

void COutlookExpressSubManage::OnRestore()
{
    // Without a selection only the info text is refreshed; this return comes before the busy mark
    // is set, so nothing needs clearing.
    const BackupListEntry* entry = SelectedEntry();
    if (!entry) {
        ShowBackupInfo();
        return;
    }
    if (m_main)
        m_main->SetBusy(true);
    // The choice must be handed over before the tab changes, because the restore page loads its
    // identities from it when it is shown.
    if (m_restore)
        m_restore->SetChosenBackup(*entry);
    if (m_main)
        m_main->SelectTab(COutlookExpressMain::kRestoreTab);
    if (m_main)
        m_main->SetBusy(false);
}

// --- run

FW_BEGIN_MESSAGE_MAP(COutlookExpressSubView, BackupListPage)
    FW_COMMAND(IDC_OE_RUN, OnRun)
FW_END_MESSAGE_MAP()

COutlookExpressSubView::COutlookExpressSubView(HWND parent, COutlookExpressMain* main)
    : BackupListPage(IDD_OE_VIEW, parent, kViewLayout), m_main(main)
{
}

void COutlookExpressSubView::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_BACKUP_OUTER_GROUP, 167)
        .SetItemText(IDC_BACKUP_INFO_GROUP, 168)
        .SetItemText(IDC_OE_SET_DEFAULT, 169)
        .SetItemText(IDC_OE_RUN, 171);
    language.SetTargetWindow(nullptr);
    ShowBackupInfo();
}

void COutlookExpressSubView::OnRun()
{
    if (m_main)
        m_main->SetBusy(true);
    const BackupListEntry* entry = SelectedEntry();
    if (!entry) {
        ShowBackupInfo();
    } else {
        const std::wstring folder = entry->folder;
        // Without a user name the id and the identity folder both stay empty. The check below then
        // refuses the backup, with a message that names the descriptor.
        const std::wstring userName = ReadDescriptorString(folder, L"Identity", L"Username");
        const std::wstring id = userName.empty() ? std::wstring() : ReadDescriptorString(folder, L"Identity", L"ID");
        // The user name is device data: the identity folder is the one the
        // backup made for it, and it must be there.
        const std::wstring identityFolder =
            userName.empty() ? std::wstring() : folder + L"\\IDENTITIES\\" + IdentityFolderName(userName);
        // An id that is no GUID is a damaged descriptor: it would reach a
        // key name and a path.
        if (!IsIdentityId(id) || !IsFolder(identityFolder)) {
            Tell(Text(172) + DescriptorPath(folder), MB_BTN_OK, kErrorPicture);
        } else {
            // The record belongs to this block. StartPortable gets a plain pointer that is valid
            // only until the block ends.
            auto record = std::make_unique<_IDENTITYINFO>();
            record->folder = identityFolder;
            record->id = id;
            record->userName = userName;
            record->selected = 1;
            COutlookExpressBackupClass::UpdateLastUsed(&folder);
            if (m_main)
                m_main->StartPortable(record.get());
        }
    }
    if (m_main)
        m_main->SetBusy(false);
}
