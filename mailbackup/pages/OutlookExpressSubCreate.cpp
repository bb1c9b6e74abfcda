/*
 * Lists the identities found under the current user's Identities registry key as a checkable tree
 * and backs up the one the user checks. Each reload drops the tree rows, the records they point to
 * and the gauge reservation, then builds the list afresh from the registry. A check change runs
 * through OnCheckChanged to OnIdentityCheckChanged, which unchecks the other rows, reserves the
 * store's size and enables or disables the create button. That button hands the same records, with
 * the checked one marked, to a modal worker dialog, and a finished backup leads on to the run tab.
 */
#include "mailbackup/pages/OutlookExpressSubCreate.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/pages/BackupListPage.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/portable/OutlookExpressProgressDlg.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "resources/skin/SkinIds.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <iterator>

namespace {

constexpr int kReserveKind = 1;
constexpr UINT kErrorPicture = 331;
constexpr int kRootPicture = 2, kIdentityPicture = 7, kCreateAddressBookPicture = 11;
constexpr const wchar_t* kOeKeyTail = L"\\Software\\Microsoft\\Outlook Express\\5.0";

// Picture n of the trees is the n-th of these icons.
constexpr UINT kTreeIcons[] = {IDI_OE_ACCOUNTS,   IDI_OE_ACCOUNTS,   IDI_OE_IDENTITIES,   IDI_OE_MESSAGES,
                               IDI_OE_RULES,      IDI_OE_SETTINGS,   IDI_OE_SIGNATURES,   IDI_OE_IDENTITY,
                               IDI_OE_ADDRESS_BOOK, IDI_OE_BLOCKED,  IDI_OE_CONTACT,      IDI_OE_ADDRESS_BOOK};

// An empty path and a folder that cannot be measured both count as 0 bytes, so an identity without
// a store still gets a row and a size.
std::uint64_t FolderBytes(const std::wstring& folder)
{
    std::uint64_t size = 0;
    if (folder.empty() || !GetFolderSize(folder, size))
        return 0;
    return size;
}

} // namespace

// The count is capped by the icon table. The create page asks for all 12 pictures and the restore
// page for 11, which gives it indexes 0 to 10.
void LoadIdentityTreeImages(fw::ImageList& images, int count)
{
    if (!images.Create(16, 16, ILC_COLOR32 | ILC_MASK, count, 1))
        return;
    for (int i = 0; i < count && i < static_cast<int>(std::size(kTreeIcons)); ++i) {
        HICON icon = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTreeIcons[i]), IMAGE_ICON, 16, 16, 0));
        images.AddIcon(icon);
        if (icon)
            ::DestroyIcon(icon);
    }
}

// These rows are given no item data. The pages tell an identity row from the rest by its record
// pointer, so putting data on a kind row would make the check handler take it for an identity.
void AddIdentityKindRows(CTreeListCtrl& tree, CTreeListItem* identityRow, int addressBookPicture)
{
    const struct {
        UINT text;
        int picture;
    } kinds[] = {{154, 3}, {155, 4}, {156, 6}, {157, 9}, {158, 0}, {159, 5}, {161, addressBookPicture}};
    const CMultilangSupport& language = CMultilangSupport::Instance();
    for (const auto& kind : kinds) {
        CTreeListItem* child = tree.InsertItem(language.GetString(kind.text).c_str(), identityRow);
        // The kinds only show what an identity consists of; they cannot be checked one by one.
        child->EnableCheckBox(FALSE);
        tree.SetItemImage(child, kind.picture, kind.picture, kind.picture, kind.picture);
        tree.SetItemState(child, TLIS_EXPANDEDONCE, 0);
    }
}

FW_BEGIN_MESSAGE_MAP(COutlookExpressSubCreate, PlumeDialogTab)
    FW_COMMAND(IDC_OE_CREATE_BUTTON, OnCreateBackup)
    FW_NOTIFY(IDC_OE_IDENTITY_TREE, TLN_CHECKCHANGED, OnCheckChanged)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

COutlookExpressSubCreate::COutlookExpressSubCreate(HWND parent, COutlookExpressMain* main)
    : PlumeDialogTab(IDD_OE_CREATE, parent), COutlookExpressBackupClass(main ? main->Settings() : nullptr),
      m_main(main)
{
    // Registered from construction on, so a language change can reach Relabel before the window
    // exists; the m_hwnd test there covers that case.
    CMultilangSupport::Instance().AddListener(this);
}

COutlookExpressSubCreate::~COutlookExpressSubCreate()
{
    CMultilangSupport::Instance().RemoveListener(this);
    ClearIdentities();
}

bool COutlookExpressSubCreate::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, TRUE);
    LoadIdentityTreeImages(m_images, static_cast<int>(std::size(kTreeIcons)));
    SetUpCreatePageControls(*this, m_group, m_create, m_tree, m_images);
    m_backupsFolder = GetBackupsFolder();
    Relabel();
    return true;
}

void COutlookExpressSubCreate::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd).SetItemText(IDC_OE_CREATE_GROUP, 142).SetItemText(IDC_OE_CREATE_BUTTON, 143);
    language.SetTargetWindow(nullptr);
    if (m_tree.GetColumnCount() == 2) {
        m_tree.SetColumnText(0, language.GetString(152).c_str());
        m_tree.SetColumnText(1, language.GetString(153).c_str());
    }
    // The row captions come from the language table too, so the tree is rebuilt. This also drops
    // the user's check mark and the space reserved for it.
    Reload();
}

void COutlookExpressSubCreate::OnShowWindow(bool show, UINT)
{
    // The list is read again only on showing, which picks up identities added or removed
    // meanwhile. Hiding the page leaves the records alone.
    Default();
    if (show)
        Reload();
}

void COutlookExpressSubCreate::Reload()
{
    // The rows go first because their item data points at the records that the next call deletes.
    m_tree.DeleteAllItems();
    ClearIdentities();
    // The old check mark is gone with its row, so its reservation goes as well; ListIdentities
    // then sets m_reserved to 0 to match.
    if (m_main && m_main->Gauge())
        m_main->Gauge()->ClearReserved(kReserveKind);
    ListIdentities();
}

void COutlookExpressSubCreate::ClearIdentities()
{
    for (_IDENTITYINFO* record : m_identities)
        delete record;
    m_identities.clear();
}

void COutlookExpressSubCreate::ListIdentities()
{
    m_reserved = 0;
    HKEY key = nullptr;
    // If the key cannot be opened the tree stays empty, and the lines after this block still
    // switch the create button off.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        CTreeListItem* root = m_tree.InsertItem(CMultilangSupport::Instance().GetString(152).c_str());
        root->EnableCheckBox(FALSE);
        m_tree.SetItemImage(root, kRootPicture, kRootPicture, kRootPicture, kRootPicture);
        const int count = GetSubKeyCount(key);
        ClearIdentities();
        for (int i = 0; i < count; ++i) {
            // The unique_ptr frees the record on both skip paths below. m_identities takes it over
            // only once its row has been added.
            auto record = std::make_unique<_IDENTITYINFO>();
            record->id = RegEnumSubKeyName(key, static_cast<DWORD>(i));
            if (record->id.empty())
                continue;
            record->key = L"Identities\\" + record->id;
            record->userName = RegReadString(HKEY_CURRENT_USER, record->key, L"Username");
            // For an id {X} this reads Identities\{X}\Software\Microsoft\Outlook Express\5.0,
            // while the user name comes from Identities\{X} itself.
            record->folder = RegReadString(HKEY_CURRENT_USER, record->key + kOeKeyTail, L"Store Root");
            // A backup covers the whole identity, so all six kind flags are on. Only "selected"
            // waits for the user and is set in OnCreateBackup.
            record->messages = record->messageRules = record->blocked = 1;
            record->signatures = record->accounts = record->settings = 1;
            record->selected = 0;
            if (RegReadDword(HKEY_CURRENT_USER, record->key, L"QVX Mobile Identity") != 0)
                continue;   // the device's own identity of Virudavo Rododir Express
            AddIdentityRow(root, record.get());
            m_identities.push_back(record.release());
        }
        m_tree.Expand(root, TLE_EXPAND);
        ::RegCloseKey(key);
    }
    // A fresh list has no checked identity, so there is nothing to create yet.
    m_createAllowed = false;
    m_create.EnableWindow(false);
}

void COutlookExpressSubCreate::AddIdentityRow(CTreeListItem* root, _IDENTITYINFO* record)
{
    CTreeListItem* row = m_tree.InsertItem(record->userName.c_str(), root);
    m_tree.SetItemData(row, reinterpret_cast<DWORD_PTR>(record));
    m_tree.SetItemImage(row, kIdentityPicture, kIdentityPicture, kIdentityPicture, kIdentityPicture);
    // The row already carries its record, so a notification raised by SetCheck would pass for a
    // click by the user. The flag makes OnCheckChanged ignore it.
    m_changingChecks = true;
    m_tree.SetCheck(row, FALSE);
    m_changingChecks = false;
    std::uint64_t size = FolderBytes(GetIdentityStoreFolder(record));
    // There is one address book path for the user, so its size is added to every identity. Stores
    // of 30 MB and 50 MB with a 2 MB book are shown as 32 MB and 52 MB.
    const std::wstring book =
        RegReadExpandedString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", L"");
    std::uint64_t bookSize = 0;
    if (!book.empty() && GetFileSize64(book, bookSize))
        size += bookSize;
    m_tree.SetItemText(row, FormatSize(static_cast<std::int64_t>(size)).c_str(), 1);
    AddIdentityKindRows(m_tree, row, kCreateAddressBookPicture);
    m_tree.Expand(row, TLE_EXPAND);
}

// Walks two levels: a top row without item data is the caption root, and those of its children
// that carry a record are the identities. The kind rows lie one level deeper and are not reached.
std::vector<CTreeListItem*> COutlookExpressSubCreate::IdentityRows() const
{
    std::vector<CTreeListItem*> rows;
    for (CTreeListItem* top = m_tree.GetRootItem(); top; top = m_tree.GetNextSiblingItem(top)) {
        if (m_tree.GetItemData(top))
            continue;
        for (CTreeListItem* row = m_tree.GetChildItem(top); row; row = m_tree.GetNextSiblingItem(row))
            if (m_tree.GetItemData(row))
                rows.push_back(row);
    }
    return rows;
}

// Matches by the record's address, not by its id, so the pointer must come from the current
// Identities() list.
CTreeListItem* COutlookExpressSubCreate::RowOf(const _IDENTITYINFO* identity) const
{
    for (CTreeListItem* row : IdentityRows())
        if (reinterpret_cast<const _IDENTITYINFO*>(m_tree.GetItemData(row)) == identity)
            return row;
    return nullptr;
}

LRESULT COutlookExpressSubCreate::OnCheckChanged(NMHDR* header)
{
    auto* note = reinterpret_cast<TreeListNotify*>(header);
    // Two filters: the flag drops changes the page makes itself, and the item data test drops the
    // root and the kind rows.
    if (!m_changingChecks && note->item && m_tree.GetItemData(note->item))
        OnIdentityCheckChanged(note->item);
    return 0;
}

// Keeps at most one identity checked and the gauge in step with it. Rows other than the changed
// one are unchecked silently; the changed row gives back the old reservation and, if now checked,
// makes a new one.
void COutlookExpressSubCreate::OnIdentityCheckChanged(CTreeListItem* row)
{
    CTreeListItem* parent = m_tree.GetParentItem(row);
    if (parent && m_tree.GetItemData(parent))
        return;
    IDiskSizeManager* gauge = m_main ? m_main->Gauge() : nullptr;
    for (CTreeListItem* r : IdentityRows()) {
        if (r != row) {
            m_changingChecks = true;
            m_tree.SetCheck(r, FALSE);
            m_changingChecks = false;
            continue;
        }
        if (!gauge)
            continue;
        // The old amount is released before the new one is asked for, so the two never compete for
        // space. With 300 MB held for one identity, checking another of 200 MB sends -300 MB and
        // then +200 MB; unchecking that one sends -200 MB and leaves m_reserved at 0.
        gauge->ReserveSpace(kReserveKind, -static_cast<std::int64_t>(m_reserved));
        m_reserved = 0;
        if (m_tree.GetCheck(r) == 1) {
            const auto* record = reinterpret_cast<const _IDENTITYINFO*>(m_tree.GetItemData(r));
            m_reserved = FolderBytes(GetIdentityStoreFolder(record));
            if (gauge->ReserveSpace(kReserveKind, static_cast<std::int64_t>(m_reserved))) {
                m_createAllowed = true;
            } else {
                const std::wstring text = CMultilangSupport::Instance().GetString(163);
                ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
                // A refused reservation was not made: nothing to release.
                m_changingChecks = true;
                m_tree.SetCheck(r, FALSE);
                m_changingChecks = false;
                m_reserved = 0;
                m_createAllowed = false;
            }
        } else {
            m_createAllowed = false;
        }
    }
    m_create.EnableWindow(m_createAllowed);
}

// Copies the tree's check marks into the records that the worker will read. False means nothing is
// checked.
bool COutlookExpressSubCreate::MarkSelectedIdentities()
{
    bool any = false;
    for (CTreeListItem* row : IdentityRows()) {
        if (m_tree.GetCheck(row) != 1)
            continue;
        reinterpret_cast<_IDENTITYINFO*>(m_tree.GetItemData(row))->selected = 1;
        any = true;
    }
    return any;
}

void COutlookExpressSubCreate::OnCreateBackup()
{
    // The records outlive a backup run, so marks from an earlier one are cleared before the
    // current check is copied in.
    for (_IDENTITYINFO* record : m_identities)
        record->selected = 0;
    if (!MarkSelectedIdentities())
        return;
    if (m_main)
        m_main->SetBusy(true);
    {
        COutlookExpressProgressDlg dialog(m_main ? m_main->Settings() : nullptr);
        dialog.GetSeams() = GetSeams();
        dialog.SetWorkPath(m_backupsFolder);
        // The dialog gets the address of the page's own list, not a copy, so the list and its
        // records must stay alive until RunModal returns.
        dialog.m_identities = &m_identities;
        dialog.SetOperation(OE_OPERATION_CREATE_BACKUP);
        dialog.RunModal();
        // The reservation stood for a backup yet to be written. Once the worker is done it is
        // dropped whatever the outcome.
        m_reserved = 0;
        if (m_main && m_main->Gauge())
            m_main->Gauge()->ClearReserved(kReserveKind);
        // A backup that was not made has told the user why; the page stays.
        if (m_main && dialog.BackupMade())
            m_main->SelectTab(COutlookExpressMain::kViewTab);
    }
    if (m_main)
        m_main->SetBusy(false);
}
