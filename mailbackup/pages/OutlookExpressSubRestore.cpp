/*
 * Restores the backup chosen on the manage page, either onto an identity of this PC or as a new
 * one. Showing the page or changing the language runs Reload, which reads the backup's identities
 * into m_identities, draws them in the tree and lists the possible targets from the registry. The
 * restore command decrypts the identity's folder, settles the target in its record, runs the modal
 * worker and encrypts the folder again. The choice in m_chosen has to be made before the page is
 * shown, since Reload works from it.
 */
#include "mailbackup/pages/OutlookExpressSubRestore.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/OutlookExpressSubCreate.h"
#include "mailbackup/portable/OutlookExpressProgressDlg.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

#include <cstdio>
#include <vector>

namespace {

constexpr UINT kTreeStyle = 0x6D41E1;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorCaption = 102, kErrorPicture = 331, kTextRestoreFailed = 3054;
constexpr int kRootPicture = 2, kIdentityPicture = 7, kAddressBookPicture = 8;
constexpr int kPlaceColumnWidth = 200;
constexpr int kPlaceGroupColour = 26;

// A missing key or descriptor reads as 0, so a kind the descriptor does not mention counts as not
// backed up.
int FlagOf(const std::wstring& folder, const wchar_t* key)
{
    return ::GetPrivateProfileIntW(L"Identity", key, 0, DescriptorPath(folder).c_str());
}

} // namespace

FW_BEGIN_MESSAGE_MAP(COutlookExpressSubRestore, PlumeDialogTab)
    FW_COMMAND(IDC_OE_RESTORE, OnRestoreSelected)
    FW_COMMAND(IDC_OE_RESTORE_CANCEL, OnCancelRestore)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

COutlookExpressSubRestore::COutlookExpressSubRestore(HWND parent, COutlookExpressMain* main)
    : PlumeDialogTab(IDD_OE_RESTORE, parent), COutlookExpressBackupClass(main ? main->Settings() : nullptr),
      m_main(main)
{
    CMultilangSupport::Instance().AddListener(this);
}

COutlookExpressSubRestore::~COutlookExpressSubRestore()
{
    // The listener is removed before the records are freed, so a language change can no longer
    // start a reload.
    CMultilangSupport::Instance().RemoveListener(this);
    FreeIdentities();
}

bool COutlookExpressSubRestore::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, TRUE);
    PlaceControls(m_hwnd, {{IDC_OE_IDENTITY_TREE, 32, 41, 221, 252},
                           {IDC_BACKUP_OUTER_GROUP, 24, 16, 464, 301},
                           {IDC_OE_PLACE_GROUP, 260, 34, 221, 154},
                           {IDC_OE_PLACE_LIST, 267, 50, 206, 130},
                           {IDC_OE_RESTORE, 56, 306, 146, 24},
                           {IDC_OE_RESTORE_CANCEL, 315, 306, 108, 24}});
    m_outer.SubclassDlgItem(IDC_BACKUP_OUTER_GROUP, m_hwnd);
    m_placeGroup.SubclassDlgItem(IDC_OE_PLACE_GROUP, m_hwnd);
    m_placeGroup.SetNormalFont();
    m_placeGroup.SetTextColor(GetPlumeColorTable().GetColor(kPlaceGroupColour));
    m_restore.SubclassDlgItem(IDC_OE_RESTORE, m_hwnd);
    m_cancel.SubclassDlgItem(IDC_OE_RESTORE_CANCEL, m_hwnd);
    SetButtonSkin(&m_restore, 1);
    SetButtonSkin(&m_cancel, 0);

    m_tree.SubclassDlgItem(IDC_OE_IDENTITY_TREE, m_hwnd);
    m_tree.SetStyle(kTreeStyle);
    CreateFramePanel(m_tree.Hwnd());
    const PlumeColorTable& colours = GetPlumeColorTable();
    m_tree.SetHeaderColors(colours.GetColor(59), colours.GetColor(60));
    // Eleven pictures, 0 to 10, are enough here: the address book uses 8, and the highest index
    // among the other rows is 9.
    LoadIdentityTreeImages(m_images, 11);
    m_tree.SetImageList(&m_images);
    const RECT client = m_tree.GetClientRect();
    m_tree.InsertColumn(CMultilangSupport::Instance().GetString(152).c_str(), 0x104144, client.right - client.left);
    m_tree.FitLastColumn(TRUE);

    m_places.SubclassDlgItem(IDC_OE_PLACE_LIST, m_hwnd);
    m_places.InsertColumn(0, L"", kPlaceColumnWidth);
    FrameListWithSkinBars(*this, m_places);
    // Relabel also fills the tree and the place list, so it comes after both controls are attached
    // and have their columns.
    Relabel();
    return true;
}

void COutlookExpressSubRestore::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_BACKUP_OUTER_GROUP, 164)
        .SetItemText(IDC_OE_PLACE_GROUP, 165)
        .SetItemText(IDC_OE_RESTORE, 166)
        .SetItemText(IDC_OE_RESTORE_CANCEL, 62);
    language.SetTargetWindow(nullptr);
    if (m_tree.GetColumnCount() == 1)
        m_tree.SetColumnText(0, language.GetString(152).c_str());
    Reload();
}

// Unlike the create page, this one reloads on hiding as well as on showing. Any tab change away
// from here therefore frees the records, and a caller must not use a record pointer after it.
void COutlookExpressSubRestore::OnShowWindow(bool, UINT)
{
    Default();
    Reload();
}

// The old records can be freed before the tree is emptied because the tree's rows carry no
// pointers to them. The tree is then filled from the new records.
void COutlookExpressSubRestore::Reload()
{
    LoadBackupIdentities();
    m_tree.DeleteAllItems();
    FillIdentityTree();
    FillPlaceList();
}

void COutlookExpressSubRestore::FreeIdentities()
{
    for (_IDENTITYINFO* record : m_identities)
        delete record;
    m_identities.clear();
}

// The list stays empty when no backup is chosen, when the descriptor has no non-zero Identities
// value, or when the Identities folder cannot be searched.
void COutlookExpressSubRestore::LoadBackupIdentities()
{
    FreeIdentities();
    if (m_chosen.folder.empty() ||
        ::GetPrivateProfileIntW(L"BACKUP DATA", L"Identities", 0, DescriptorPath(m_chosen.folder).c_str()) == 0)
        return;
    const std::wstring base = m_chosen.folder + L"\\Identities\\";
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((base + L"*.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // The search also returns plain files and the entries "." and ".."; only real subfolders
        // are taken as identities.
        const std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            ReadIdentityBackup(base + name);
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
}

// Each identity folder has a descriptor of its own, apart from the backup's. A folder without a
// user name in it is passed over.
void COutlookExpressSubRestore::ReadIdentityBackup(const std::wstring& folder)
{
    const std::wstring userName = ReadDescriptorString(folder, L"Identity", L"Username");
    if (userName.empty())
        return;
    // An id that is no GUID is a damaged descriptor (it would reach a key
    // name and a path): that identity is not offered.
    const std::wstring id = ReadDescriptorString(folder, L"Identity", L"ID");
    if (!IsIdentityId(id))
        return;
    auto* record = new _IDENTITYINFO;
    // The record's folder ends in a backslash, as in "...\Identities\Main\", while the descriptor
    // reads here use the path without it.
    record->folder = folder + L"\\";
    record->userName = userName;
    record->id = id;
    // The flags come from the descriptor, not from a fixed 1 as on the create page, so the record
    // says what this backup holds.
    record->messages = FlagOf(folder, L"Messages");
    record->messageRules = FlagOf(folder, L"Message Rules");
    record->signatures = FlagOf(folder, L"Signatures");
    record->blocked = FlagOf(folder, L"Blocked");
    record->accounts = FlagOf(folder, L"Accounts");
    record->settings = FlagOf(folder, L"Settings");
    m_identities.push_back(record);
}

// The key is opened only to see that it can be; the rows themselves come from m_identities. If it
// cannot, the tree stays empty.
void COutlookExpressSubRestore::FillIdentityTree()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    ::RegCloseKey(key);
    CTreeListItem* root = m_tree.InsertItem(CMultilangSupport::Instance().GetString(152).c_str());
    root->EnableCheckBox(FALSE);
    m_tree.SetItemImage(root, kRootPicture, kRootPicture, kRootPicture, kRootPicture);
    for (const _IDENTITYINFO* record : m_identities) {
        CTreeListItem* row = m_tree.InsertItem(record->userName.c_str(), root);
        // No row here can be checked: the tree only shows what the backup contains, and the user's
        // choice is made in the place list.
        row->EnableCheckBox(FALSE);
        m_tree.SetItemImage(row, kIdentityPicture, kIdentityPicture, kIdentityPicture, kIdentityPicture);
        AddIdentityKindRows(m_tree, row, kAddressBookPicture);
        m_tree.Expand(row, TLE_EXPAND);
    }
    m_tree.Expand(root, TLE_EXPAND);
}

// The rows go first because their item data points at the records cleared after them.
void COutlookExpressSubRestore::ClearPlaces()
{
    if (m_places.Hwnd())
        m_places.DeleteAllItems();
    m_placeRecords.clear();
}

void COutlookExpressSubRestore::FillPlaceList()
{
    ClearPlaces();
    if (!m_places.Hwnd())
        return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Identities", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // RegEnumSubKeyName gives an empty name when there is nothing more to read, which ends the
    // loop. The portable identity of the device is skipped, so it cannot be picked as a target.
    for (DWORD index = 0;; ++index) {
        const std::wstring id = RegEnumSubKeyName(key, index);
        if (id.empty())
            break;
        const std::wstring identityKey = L"Identities\\" + id;
        if (RegReadDword(HKEY_CURRENT_USER, identityKey, L"QVX Mobile Identity") != 0)
            continue;
        auto record = std::make_unique<_IDENTITYINFO>();
        record->key = identityKey;
        record->id = id;
        record->userName = RegReadString(HKEY_CURRENT_USER, identityKey, L"Username");
        // Every row is inserted at position 0 with its record's address as data. The record is
        // kept only if the row was made, and moving the unique_ptr leaves that address unchanged.
        if (m_places.InsertItem(0, record->userName, -1, reinterpret_cast<LPARAM>(record.get())) >= 0)
            m_placeRecords.push_back(std::move(record));
    }
    // Inserted last at position 0, this row ends up on top: registry keys A and B give this row,
    // then B, then A. Its data of 0 stands for "make a new identity".
    m_places.InsertItem(0, CMultilangSupport::Instance().GetString(403), -1, 0);
    ::RegCloseKey(key);
    // OnRestoreSelected reads the selection mark, so placing it on row 0 makes a new identity the
    // default.
    m_places.SendMessage(LVM_SETSELECTIONMARK, 0, 0);
}

// Every step depends on "go", and there is no early return, so the busy mark is cleared on each
// path. The order matters: the user's consent, decryption, the target, the worker, and encryption
// at the end.
void COutlookExpressSubRestore::OnRestoreSelected()
{
    if (m_main)
        m_main->SetBusy(true);
    const int mark = m_places.Hwnd() ? static_cast<int>(m_places.SendMessage(LVM_GETSELECTIONMARK)) : -1;
    _IDENTITYINFO* record = m_identities.empty() ? nullptr : m_identities.front();
    // A null place means the top row, whose data is 0, or a mark outside the list such as -1. Both
    // lead to a new identity.
    const auto* place =
        mark >= 0 && mark < m_places.GetItemCount() ? reinterpret_cast<const _IDENTITYINFO*>(m_places.GetItemData(mark))
                                                    : nullptr;
    bool go = record != nullptr;
    if (go && place) {
        // Restoring onto an existing identity needs a yes to the question; a no skips everything
        // after it, before any file is decrypted. A new identity is made without asking.
        record->targetId = place->id;
        record->targetUserName = place->userName;
        const std::wstring text = CMultilangSupport::Instance().GetString(174);
        go = IsMsgBoxYes(ShowAppMessageBox(L"", text.c_str(), MB_BTN_YES | MB_BTN_NO, kQuestionPicture, 0, nullptr, 0));
    }
    // The backup is decrypted before anything reads it: a new identity is
    // made from its Identity.reg2. When decryption fails nothing of this PC
    // changes, and what was decrypted is encrypted again.
    if (go && !DecryptBackupData(record->folder, true)) {
        EncryptBackupData(record->folder, true);
        go = false;
    }
    if (go && !place) {
        // The new identity's id and name become the target; none when no
        // identity could be made.
        record->targetId.clear();
        // The target id was cleared just before, so one left from an earlier attempt cannot pass
        // for success in the test that follows.
        CreateRestoredIdentity(record);
        if (record->targetId.empty()) {
            // A damaged identity snapshot or id: nothing of this PC changed.
            const std::wstring format = CMultilangSupport::Instance().GetString(kTextRestoreFailed);
            // The buffer has room for the whole format, the whole name and the terminator. A
            // 40-character format with one "%s" and a 6-character name need 44 characters plus the
            // terminator and get 47.
            std::vector<wchar_t> text(format.size() + record->userName.size() + 1, L'\0');
            std::swprintf(text.data(), text.size(), format.c_str(), record->userName.c_str());
            ShowAppMessageBox(CMultilangSupport::Instance().GetString(kErrorCaption).c_str(), text.data(),
                              MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
            // Decryption had succeeded by this point, so giving up here has to encrypt the folder
            // again; the block below, which otherwise does it, is skipped.
            EncryptBackupData(record->folder, true);
            go = false;
        }
    }
    if (go) {
        // Both ways end here with targetId set, from the chosen place or from the new identity, so
        // the key is built once for both.
        record->targetKey = L"Identities\\" + record->targetId;
        // The worker points the record at its temporary copy, and the manage
        // tab's showing hides this page, which reloads (frees) the records:
        // the backup to encrypt again is taken now.
        const std::wstring identityFolder = record->folder;
        {
            auto worker = std::make_unique<COutlookExpressProgressDlg>(m_main ? m_main->Settings() : nullptr);
            worker->GetSeams() = GetSeams();
            // The worker is given the address of this local copy, so the string must outlive
            // RunModal; the block ends only after that.
            std::wstring source = m_chosen.folder;
            worker->m_sourceFolder = &source;
            worker->m_identities = &m_identities;
            worker->SetOperation(OE_OPERATION_RESTORE_BACKUP);
            // The optional hook gets the worker fully set up, just before it runs.
            if (prepareWorker)
                prepareWorker(*worker);
            worker->RunModal();
        }
        // Hiding this page frees the records, so neither "record" nor "place" may be used after
        // this call.
        if (m_main)
            m_main->SelectTab(COutlookExpressMain::kManageTab);
        // Runs whatever the worker's result was, so the backup does not stay decrypted after a
        // failed restore.
        EncryptBackupData(identityFolder, true);
    }
    if (m_main)
        m_main->SetBusy(false);
}

// Nothing has been decrypted or written while the page waits for the user, so leaving it needs
// only the tab change.
void COutlookExpressSubRestore::OnCancelRestore()
{
    if (m_main)
        m_main->SelectTab(COutlookExpressMain::kManageTab);
}
