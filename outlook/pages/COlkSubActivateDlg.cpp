/*
 * Starts and stops a device profile in this computer's Outlook and deletes backups from the
 * device. Both commands take the marked list row, whose item data holds the profile pointer, and
 * pass that profile to the session's manager, reached through the main page. m_activated decides
 * what the run button does next, and it changes only after the manager reports 0. Where the
 * profiles have changed, the session reloads them and rebuilds its store map before the list is
 * filled again, so the rows hold current pointers.
 */
#include "outlook/pages/COlkSubActivateDlg.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/pages/BackupListPage.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/OlkPagesRes.h"
#include "platform/framework/windows/WaitCursor.h"
#include "security/encryption/CDiskSize.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <commctrl.h>

namespace {

// Not treated as a failure: activating and stopping both ask the user on this result and call the
// manager again for as long as the answer is retry.
constexpr int kOutlookRunning = -6;
// Same value as kReserveKind on the create-and-sync page, so both pages clear the same reservation
// of the disk gauge.
constexpr int kBackupsKind = 1;
constexpr int kListColumnWidth = 300;
constexpr int kRowPictureSize = 24;
constexpr UINT kBackupIcon = 319;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;
constexpr UINT kInformationPicture = 332;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// Returns the button pressed. Only the two retry questions read it; the other callers just inform.
int Tell(UINT text, UINT buttons, UINT picture)
{
    return ShowAppMessageBox(L"", Text(text).c_str(), buttons, picture, 0, nullptr, 0);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(COlkSubActivateDlg, PlumeDialogTab)
    FW_COMMAND(IDC_OLK_RUN_BACKUP, OnRunBackup)
    FW_COMMAND(IDC_OLK_REMOVE_BACKUP, OnRemoveBackup)
    FW_NOTIFY(IDC_OLK_PROFILE_LIST, NM_DBLCLK, OnListDblClk)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

COlkSubActivateDlg::COlkSubActivateDlg(HWND parent) : PlumeDialogTab(IDD_OLK_ACTIVATE, parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

COlkSubActivateDlg::~COlkSubActivateDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool COlkSubActivateDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, TRUE);
    PlaceControls(m_hwnd, {{IDC_OLK_PROFILE_LIST, 24, 41, 341, 252},
                           {IDC_OLK_RUN_BACKUP, 65, 309, 173, 24},
                           {IDC_OLK_REMOVE_BACKUP, 276, 309, 173, 24},
                           {IDC_OLK_PROFILES_LABEL, 24, 16, 464, 16}});
    m_label.SubclassDlgItem(IDC_OLK_PROFILES_LABEL, m_hwnd);
    m_label.SetBackColor(GetBackgroundColor());
    m_run.SubclassDlgItem(IDC_OLK_RUN_BACKUP, m_hwnd);
    m_remove.SubclassDlgItem(IDC_OLK_REMOVE_BACKUP, m_hwnd);
    SetButtonSkin(&m_run, 1);
    SetButtonSkin(&m_remove, 1);
    // Can run before the list is subclassed, because it touches only the label and the two
    // buttons, through the dialog's own window.
    Relabel();
    m_list.SubclassDlgItem(IDC_OLK_PROFILE_LIST, m_hwnd);
    m_list.InsertColumn(0, L"", kListColumnWidth);
    SetupImageList();
    FrameListWithSkinBars(*this, m_list);
    return true;
}

void COlkSubActivateDlg::SetupImageList()
{
    if (!m_images.Create(kRowPictureSize, kRowPictureSize, ILC_COLOR32 | ILC_MASK, 1, 1))
        return;
    if (HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kBackupIcon),
                                                      IMAGE_ICON, kRowPictureSize, kRowPictureSize, 0))) {
        m_images.AddIcon(icon);
        ::DestroyIcon(icon);
    }
    m_list.SetImageList(m_images, LVSIL_SMALL);
}

void COlkSubActivateDlg::Relabel()
{
    // The constructor already registers the page as a language listener, so a language change can
    // arrive before the window exists.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OLK_PROFILES_LABEL, 458)
        .SetItemText(IDC_OLK_RUN_BACKUP, 459)
        .SetItemText(IDC_OLK_REMOVE_BACKUP, 460);
    language.SetTargetWindow(nullptr);
}

void COlkSubActivateDlg::FillList()
{
    if (m_main && m_list.Hwnd())
        m_main->FillDeviceProfileList(m_list.Hwnd());
}

// Fills the list at each showing, so changes made elsewhere while the page was hidden appear when
// it comes back.
void COlkSubActivateDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        FillList();
}

LRESULT COlkSubActivateDlg::OnListDblClk(NMHDR*)
{
    OnRunBackup();
    return 0;
}

void COlkSubActivateDlg::EnableRemove(bool profileActivated)
{
    if (m_remove.Hwnd())
        ::EnableWindow(m_remove.Hwnd(), profileActivated ? FALSE : TRUE);
}

// One button serves both directions. A double click on a row comes here too, so while a profile is
// activated it stops that profile, whichever row was clicked.
void COlkSubActivateDlg::OnRunBackup()
{
    if (m_main)
        m_main->SetBusy(true);
    if (m_activated) {
        DeactivateProfile();
    } else {
        // The mark is -1 when no row was ever chosen, and a missing list window is treated the
        // same way; row 0 is a valid choice.
        const int index = m_list.Hwnd() ? ListView_GetSelectionMark(m_list.Hwnd()) : -1;
        if (index < 0)
            Tell(462, MB_BTN_OK, kErrorPicture);
        else
            ActivateProfile(index);
    }
    if (m_main)
        m_main->SetBusy(false);
}

int COlkSubActivateDlg::ActivateProfile(int index)
{
    COlkSyncSession* session = m_main ? m_main->GetSession() : nullptr;
    IQJOlkSyncManager* manager = session ? session->GetManager() : nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // The item data must be a non-zero profile pointer before it is cast. A missing manager, an
    // unreadable row or an empty pointer ends here with -1, before the manager is called.
    if (!manager || !ListView_GetItem(m_list.Hwnd(), &item) || !item.lParam) {
        Tell(468, MB_BTN_OK, kErrorPicture);
        return -1;
    }
    auto* profile = reinterpret_cast<IQJOlkProfile*>(item.lParam);
    int result = manager->ActivateProfile(profile);
    // Repeats until the result is something other than -6. If Outlook is still open and the user
    // cancels, -6 goes back without an error box, since the user has already answered.
    while (result == kOutlookRunning) {
        if (!IsMsgBoxRetry(Tell(465, MB_BTN_RETRY | MB_BTN_CANCEL, kQuestionPicture)))
            return kOutlookRunning;
        result = manager->ActivateProfile(profile);
    }
    if (result != 0) {
        Tell(468, MB_BTN_OK, kErrorPicture);
        return result;
    }
    Tell(466, MB_BTN_OK, kInformationPicture);
    ::SetWindowTextW(m_run.Hwnd(), Text(467).c_str());
    // Set only after a result of 0. After a failure or a cancel it stays false, and the next click
    // tries to activate again.
    m_activated = true;
    m_main->EnableSyncCommands(true);
    return 0;
}

int COlkSubActivateDlg::DeactivateProfile()
{
    COlkSyncSession* session = m_main ? m_main->GetSession() : nullptr;
    IQJOlkSyncManager* manager = session ? session->GetManager() : nullptr;
    if (!manager) {
        Tell(472, MB_BTN_OK, kErrorPicture);
        return -1;
    }
    int result = manager->DeactivateProfile();
    while (result == kOutlookRunning) {
        if (!IsMsgBoxRetry(Tell(469, MB_BTN_RETRY | MB_BTN_CANCEL, kQuestionPicture)))
            return kOutlookRunning;
        result = manager->DeactivateProfile();
    }
    // On a failure m_activated stays true, so the button still means stop and the user can try
    // again.
    if (result != 0) {
        Tell(472, MB_BTN_OK, kErrorPicture);
        return result;
    }
    Tell(470, MB_BTN_OK, kInformationPicture);
    if (m_run.Hwnd())
        ::SetWindowTextW(m_run.Hwnd(), Text(471).c_str());
    m_activated = false;
    m_main->EnableSyncCommands(false);
    // The order matters: profiles first, then the store map built from them, and the list last,
    // because its rows carry profile pointers.
    session->LoadProfiles();
    session->BuildStoreMap();
    FillList();
    return 0;
}

void COlkSubActivateDlg::OnRemoveBackup()
{
    if (m_main)
        m_main->SetBusy(true);
    const int index = m_list.Hwnd() ? ListView_GetSelectionMark(m_list.Hwnd()) : -1;
    COlkSyncSession* session = m_main ? m_main->GetSession() : nullptr;
    if (index < 0) {
        Tell(463, MB_BTN_OK, kErrorPicture);
    } else if (session && session->GetManager()) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        fw::WaitCursor wait;
        auto* profile = ListView_GetItem(m_list.Hwnd(), &item) ? reinterpret_cast<IQJOlkProfile*>(item.lParam)
                                                                : nullptr;
        // Only a result of 0 counts as removed. An unreadable row gives a null profile and the
        // same message, and the session's data is then left as it was.
        if (!profile || session->GetManager()->RemovePrivateProfile(profile) != 0) {
            Tell(464, MB_BTN_OK, kErrorPicture);
        } else {
            // The shortened device list is saved before the profiles are loaded again.
            session->SaveDeviceProfiles();
            session->LoadProfiles();
            session->BuildStoreMap();
            FillList();
            // m_main needs no check here: the session in use was obtained through it. The gauge
            // itself may be absent.
            if (CDiskSize* gauge = m_main->GetDiskSize()) {
                gauge->ClearReserved(kBackupsKind);
                gauge->Refresh();
            }
        }
    }
    if (m_main)
        m_main->SetBusy(false);
}
