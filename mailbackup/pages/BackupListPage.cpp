/*
 * Finds backup folders on disk and shows them as rows of a list, with the information text of the
 * selected backup beside it. Showing the page starts ListBackups, which searches for the layout's
 * name pattern, reads a record for each folder found, sorts the records by date and hands them to
 * the list. A row carries a raw pointer to its record while m_entries owns it, so the two are
 * filled and cleared together. Clicks go through ShowBackupInfo, which gets from the row back to
 * the record and its folder. Derived pages supply the control ids, the pattern and the right
 * button's command.
 */
#include "mailbackup/pages/BackupListPage.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/OePagesRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/scrollbars/PlumeScrollWnd.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

constexpr int kListColumnWidth = 198;
constexpr int kRowPictureSize = 24;
constexpr int kInfoGroupColour = 26;
constexpr UINT kCreateTreeStyle = 0x306D41E9;
constexpr int kCreateTreeFont = 5;
constexpr int kCreateFirstColumnWidth = 350;

} // namespace

// An id that the page's template does not contain is skipped, so one missing control does not stop
// the rest from being placed. Nothing is repainted here, because MoveWindow gets FALSE.
void PlaceControls(HWND page, std::initializer_list<ControlPlace> places)
{
    for (const ControlPlace& place : places)
        if (HWND control = ::GetDlgItem(page, static_cast<int>(place.id)))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
}

void SetUpCreatePageControls(PlumeDialog& page, PlumeGroupBox& group, PlumeButton& create, CTreeListCtrl& tree,
                             fw::ImageList& pictures)
{
    const HWND hwnd = page.Hwnd();
    PlaceControls(hwnd, {{IDC_OE_IDENTITY_TREE, 39, 41, 434, 252},
                         {IDC_OE_CREATE_GROUP, 24, 16, 464, 301},
                         {IDC_OE_CREATE_BUTTON, 170, 306, 173, 24}});
    group.SubclassDlgItem(IDC_OE_CREATE_GROUP, hwnd);
    create.SubclassDlgItem(IDC_OE_CREATE_BUTTON, hwnd);
    page.SetButtonSkin(&create, 2);
    create.EnableWindow(false);
    tree.SubclassDlgItem(IDC_OE_IDENTITY_TREE, hwnd);
    tree.SetStyle(kCreateTreeStyle);
    tree.SetAutoCheckParents(FALSE);
    page.CreateFramePanel(tree.Hwnd());
    const PlumeColorTable& colours = GetPlumeColorTable();
    tree.SetHeaderColors(colours.GetColor(59), colours.GetColor(60));
    tree.SetImageList(&pictures);
    const CMultilangSupport& language = CMultilangSupport::Instance();
    tree.InsertColumn(language.GetString(152).c_str(), 0x104144, kCreateFirstColumnWidth);
    const RECT client = tree.GetClientRect();
    // The second column takes what the first leaves of the client width, but at least 40 pixels: a
    // client width of 430 gives 430 - 350 = 80, and one of 380 gives 40 instead of 30.
    tree.InsertColumn(language.GetString(153).c_str(), 0x104144,
                      std::max<int>(40, client.right - client.left - kCreateFirstColumnWidth));
    tree.FitLastColumn(TRUE);
    tree.SetFont(GetPlumeFont(kCreateTreeFont));
    tree.GetHeaderCtrl()->RefreshFont();
}

void FrameListWithSkinBars(PlumeDialog& page, PlumeListBox& list)
{
    // The scroll frame takes the list's place (its notifications still
    // reach the page); the frame panel lies beneath it.
    HWND place = list.Hwnd();
    // Without a scroll frame, place remains the list itself, so the panel is laid in either case.
    if (PlumeScrollWnd* bars = AttachSkinScrollBars(list.Hwnd()))
        place = bars->Hwnd();
    page.CreateFramePanel(place);
}

// The date is parsed before anything is stored, so a false result leaves the entry's fields as
// they were. The computer name and last use are taken as read and do not decide whether the folder
// is listed.
bool ReadBackupListEntry(const std::wstring& folder, BackupListEntry& entry, std::time_t& created)
{
    if (!ParseBackupDate(ReadDescriptorString(folder, L"BACKUP INFO", L"Date"), created))
        return false;
    entry.folder = folder;
    entry.dateText = L" from " + FormatBackupTime(created, L"%d-%b-%Y %H:%M");
    entry.computer = ReadDescriptorString(folder, L"BACKUP INFO", L"Computer Name");
    entry.lastUsed = ReadDescriptorString(folder, L"BACKUP INFO", L"Last used");
    return true;
}

FW_BEGIN_MESSAGE_MAP(BackupListPage, PlumeDialogTab)
    FW_NOTIFY(IDC_BACKUP_LIST, NM_CLICK, OnListClick)
    FW_NOTIFY(IDC_BACKUP_LIST, LVN_KEYDOWN, OnListClick)
    FW_NOTIFY(IDC_BACKUP_LIST, NM_DBLCLK, OnListDoubleClick)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

BackupListPage::BackupListPage(UINT templateId, HWND parent, const Layout& layout)
    : PlumeDialogTab(templateId, parent), m_layout(layout)
{
    CMultilangSupport::Instance().AddListener(this);
}

BackupListPage::~BackupListPage()
{
    // Pairs with AddListener in the constructor, so that a later language change does not call a
    // destroyed page.
    CMultilangSupport::Instance().RemoveListener(this);
}

bool BackupListPage::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, TRUE);
    PlaceControls(m_hwnd, {{IDC_BACKUP_LIST, 32, 41, 221, 252},
                           {m_layout.outerGroup, 24, 16, 464, 301},
                           {IDC_BACKUP_INFO_GROUP, 260, 34, 221, 258},
                           {m_layout.infoText, 267, 50, 206, 234},
                           {m_layout.leftButton, 69, 306, 146, 24},
                           {m_layout.rightButton, 297, 306, 146, 24}});
    m_outer.SubclassDlgItem(m_layout.outerGroup, m_hwnd);
    m_info.SubclassDlgItem(IDC_BACKUP_INFO_GROUP, m_hwnd);
    m_info.SetNormalFont();
    m_info.SetTextColor(GetPlumeColorTable().GetColor(kInfoGroupColour));
    m_text.SubclassDlgItem(m_layout.infoText, m_hwnd);
    m_text.SetBackColor(GetBackgroundColor());
    m_left.SubclassDlgItem(m_layout.leftButton, m_hwnd);
    m_right.SubclassDlgItem(m_layout.rightButton, m_hwnd);
    SetButtonSkin(&m_left, 1);
    SetButtonSkin(&m_right, 1);

    m_list.SubclassDlgItem(IDC_BACKUP_LIST, m_hwnd);
    m_list.InsertColumn(0, L"", kListColumnWidth);
    if (m_images.Create(kRowPictureSize, kRowPictureSize, ILC_COLOR32 | ILC_MASK, 2, 1)) {
        if (HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_OE_BACKUP),
                                                          IMAGE_ICON, kRowPictureSize, kRowPictureSize, 0))) {
            // The same icon goes in twice, so picture indexes 0 and 1 look alike; ListBackups uses
            // 0. The image list keeps its own copies, which is why the icon can be destroyed right
            // afterwards.
            m_images.AddIcon(icon);
            m_images.AddIcon(icon);
            ::DestroyIcon(icon);
        }
        m_list.SetImageList(m_images, LVSIL_SMALL);
    }
    FrameListWithSkinBars(*this, m_list);
    // A folder given through SetBackupsFolder before the dialog is created wins; the default is
    // only taken when none was set.
    if (m_backupsFolder.empty())
        m_backupsFolder = GetBackupsFolder();
    Relabel();
    return true;
}

void BackupListPage::OnShowWindow(bool show, UINT)
{
    Default();
    // The folder is read again at each showing, so backups made or removed while the page was
    // hidden are reflected. Hiding the page leaves the list alone.
    if (show)
        ListBackups(m_backupsFolder);
}

// Rows are deleted before the records, since their item data points into m_entries; the other
// order would leave rows with dangling pointers for a moment. Pointers obtained earlier from
// EntryAt are invalid after this.
void BackupListPage::ClearBackupList()
{
    if (m_list.Hwnd())
        m_list.DeleteAllItems();
    m_entries.clear();
}

void BackupListPage::ListBackups(const std::wstring& folder)
{
    ClearBackupList();
    std::vector<std::pair<std::time_t, std::unique_ptr<BackupListEntry>>> found;
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((folder + m_layout.pattern).c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // A plain file whose name happens to fit the pattern is not a backup folder.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            auto entry = std::make_unique<BackupListEntry>();
            std::time_t created = 0;
            // A folder without a usable date is dropped here, and its record is freed at the end
            // of this loop turn.
            if (ReadBackupListEntry(folder + data.cFileName, *entry, created))
                found.emplace_back(created, std::move(entry));
        } while (::FindNextFileW(search, &data));
        ::FindClose(search);
    }
    // The file system lists in an order of its own: rows go in by creation
    // time, each at the top, so that the newest stands first.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Moving the unique_ptr does not move the record, so the pointer stored in the row stays
    // valid. If the insertion fails, the record stays in found and is freed with it. With times
    // 100, 200 and 300, row 0 ends up as 300 while m_entries[0] is 100, so a row number must not
    // be used as an index into m_entries.
    for (auto& [when, entry] : found) {
        const int row = m_list.InsertItem(0, L"Backup " + entry->dateText, 0, reinterpret_cast<LPARAM>(entry.get()));
        if (row >= 0)
            m_entries.push_back(std::move(entry));
    }
    const bool any = RowCount() > 0;
    m_left.EnableWindow(any);
    m_right.EnableWindow(any);
    if (m_layout.selectFirst && any)
        SelectRow(0);
    ShowBackupInfo();
}

// Returns the first selected row, or -1 when nothing is selected or the list has no window yet.
int BackupListPage::SelectedRow() const
{
    return m_list.Hwnd() ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void BackupListPage::SelectRow(int row)
{
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The selection mark is the anchor for a Shift+click, and setting the item state does not move
    // it.
    m_list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
    m_list.EnsureVisible(row);
}

// A row out of range, including the -1 of SelectedRow, gives null. The record belongs to the page
// and lives until the next listing.
const BackupListEntry* BackupListPage::EntryAt(int row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return reinterpret_cast<const BackupListEntry*>(m_list.GetItemData(row));
}

std::wstring BackupListPage::GetInfoText(const std::wstring& folder)
{
    return GetBackupInfoText(folder, CMultilangSupport::Instance());
}

// May change the selection: when there are rows but none is selected, it selects row 0 and
// describes that one. An empty list gets the layout's own text instead.
void BackupListPage::ShowBackupInfo()
{
    if (!m_text.Hwnd())
        return;
    int row = SelectedRow();
    if (row < 0) {
        if (RowCount() == 0) {
            m_text.SetWindowText(CMultilangSupport::Instance().GetString(m_layout.emptyText));
            return;
        }
        SelectRow(0);
        row = 0;
    }
    if (const BackupListEntry* entry = EntryAt(row))
        m_text.SetWindowText(GetInfoText(entry->folder));
}

std::wstring BackupListPage::InfoText() const
{
    return m_text.Hwnd() ? m_text.GetWindowText() : std::wstring();
}

LRESULT BackupListPage::OnListClick(NMHDR*)
{
    ShowBackupInfo();
    return 0;
}

// The button's enabled state is not looked at, and NM_DBLCLK also comes from an empty part of the
// list, so OnRightButton can be called while SelectedEntry() is null.
LRESULT BackupListPage::OnListDoubleClick(NMHDR*)
{
    OnRightButton();
    return 0;
}
