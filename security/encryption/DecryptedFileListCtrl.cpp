/*
 * Lists the files that are not encrypted in the documents folder and in the folders under the
 * folder-sync path, and encrypts the ones the user selects. Refresh rebuilds the rows from disk,
 * with the file name in column 0 and its folder in column 1, and the commands join the two again
 * to get the path. An area that exists but cannot be opened gets a notice row, which the commands
 * pass over. Init must run first, since Refresh does nothing before it.
 */
#include "security/encryption/DecryptedFileListCtrl.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "security/encryption/EncryptedFoldersTreeCtrl.h"
#include "storage/CryptResult.h"
#include "storage/filesystem/FileSystemManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/scrollbars/PlumeScrollWnd.h"

#include <shellapi.h>

#include <vector>

FW_BEGIN_MESSAGE_MAP(DecryptedFileListCtrl, PlumeListBox)
    FW_REFLECT_NOTIFY(NM_DBLCLK, OnDoubleClick)
    FW_ON(WM_KEYDOWN, OnKeyDown)
FW_END_MESSAGE_MAP()

namespace {

using EncryptedArea::kUnreadableNotice;
using EncryptedArea::Text;

constexpr UINT kFileColumn = 417;
constexpr UINT kPathColumn = 371;
constexpr UINT kNothingSelected = 713;

} // namespace

DecryptedFileListCtrl::DecryptedFileListCtrl() : m_workFolder(EncryptedArea::WorkFolder()) {}

// May be called again: the columns and scroll bars are set up once, while the tree pointer and the
// rows are renewed each time. The tree may be null.
void DecryptedFileListCtrl::Init(EncryptedFoldersTreeCtrl* tree)
{
    m_tree = tree;
    if (!m_initialised) {
        ModifyStyle(0, LVS_SORTASCENDING);
        InsertColumn(0, Text(kFileColumn), 150);
        InsertColumn(1, Text(kPathColumn), 305);
        AttachSkinScrollBars(m_hwnd);
    }
    m_initialised = true;
    Refresh();
}

void DecryptedFileListCtrl::RelabelColumns()
{
    if (!m_hwnd || !m_initialised)
        return;
    const UINT ids[] = {kFileColumn, kPathColumn};
    for (int column = 0; column < 2; ++column) {
        std::wstring text = Text(ids[column]);
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = text.data();
        SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    }
}

// The documents folder is walked from its top, but under the folder-sync path only the subfolders
// are, so files lying directly in it are not listed. A folder that does not exist adds no row.
void DecryptedFileListCtrl::Refresh()
{
    if (!m_initialised)
        return;
    DeleteAllItems();
    const std::wstring documents = GetAppEnvVariable(L"g_szDocumentsPath");
    {
        FileSystemManager manager;
        if (EncryptedFileSystem* store = EncryptedArea::Open(manager, documents, m_check))
            AddFilesOfFolder(documents, *store);
        else if (::GetFileAttributesW(documents.c_str()) != INVALID_FILE_ATTRIBUTES)
            AddUnreadableArea(documents);
    }
    const std::wstring pairs = GetAppEnvVariable(L"g_szFolderSyncPath");
    FileSystemManager manager;
    EncryptedFileSystem* store = EncryptedArea::Open(manager, pairs, m_check);
    if (!store) {
        if (::GetFileAttributesW(pairs.c_str()) != INVALID_FILE_ATTRIBUTES)
            AddUnreadableArea(pairs);
        return;
    }
    ForEachFolderEntry(pairs, [&](const WIN32_FIND_DATAW& data) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            AddFilesOfFolder(pairs + L"\\" + data.cFileName, *store);
    });
}

void DecryptedFileListCtrl::AddFilesOfFolder(const std::wstring& folder, EncryptedFileSystem& store)
{
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            AddFilesOfFolder(path, store);
        else if (!store.IsEncrypted(path.c_str()))
            AddRow(data.cFileName, folder);
    });
}

void DecryptedFileListCtrl::AddUnreadableArea(const std::wstring& folder)
{
    // The item data kNoticeRow is what tells this row from a file row, which carries 0. New code
    // that treats rows as files has to test for it.
    const int row = InsertItem(GetItemCount(), Text(kUnreadableNotice), -1, kNoticeRow);
    if (row >= 0)
        SetItemText(row, 1, folder);
}

void DecryptedFileListCtrl::AddRow(const std::wstring& name, const std::wstring& folder)
{
    // The list sorts itself, so the new row may land elsewhere than at the end. The folder has to
    // go to the index InsertItem answers, not to the count passed in.
    const int row =
        InsertItem(GetItemCount(), name, EncryptedArea::SystemImageIndex(folder + L"\\" + name, false), 0);
    if (row >= 0)
        SetItemText(row, 1, folder);
}

// Notice rows do not count, so a list that holds nothing else answers false.
bool DecryptedFileListCtrl::HasItems() const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetItemData(row) != kNoticeRow)
            return true;
    return false;
}

void DecryptedFileListCtrl::SelectAll()
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetItemData(row) != kNoticeRow)
            SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// With no file row in the list this ends in the nothing-selected message of EncryptSelected.
void DecryptedFileListCtrl::EncryptAll()
{
    SelectAll();
    EncryptSelected();
}

void DecryptedFileListCtrl::EncryptSelected()
{
    std::vector<int> rows;
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
        if (GetItemData(row) != kNoticeRow)
            rows.push_back(row);
    if (rows.empty()) {
        ShowAppMessageBox(Text(205).c_str(), Text(kNothingSelected).c_str(), MB_BTN_OK, 332, 0, nullptr, 0);
        return;
    }
    // A file encrypted under a password other than the stored one could
    // never be read again.
    if (!EncryptedArea::PasswordVerified(m_check)) {
        ShowAppMessageBox(Text(102).c_str(), CryptResult::Text(CryptResult::kPasswordMismatch), MB_BTN_OK, 331, 0,
                          nullptr, 0);
        return;
    }
    std::unique_ptr<CryptEngine> engine = EncryptedArea::MakeEngine(m_check);
    std::vector<int> done;
    // The first failure ends the run. Files encrypted before it still lose their rows below, while
    // the failed one and those after it stay listed.
    for (int row : rows) {
        const std::wstring name = GetItemText(row, 0);
        const std::wstring folder = GetItemText(row, 1);
        if (!engine->EncryptFile((folder + L"\\" + name).c_str(), g_dataEncryptionPassword)) {
            ShowAppMessageBox(Text(102).c_str(), engine->GetResultText(), MB_BTN_OK, 331, 0, nullptr, 0);
            break;
        }
        if (m_tree)
            m_tree->NotifyFileEncrypted(name, folder);
        done.push_back(row);
    }
    // Rows go from the highest index down, because a deletion shifts the rows after it. With 1, 3
    // and 4 done, deleting 1 first would move 3 to 2, and the next deletion would hit the wrong
    // file.
    for (auto row = done.rbegin(); row != done.rend(); ++row)
        DeleteItem(*row);
}

// Opens the first selected file with the program registered for it, even when several are
// selected. A double click with nothing selected does nothing.
void DecryptedFileListCtrl::OnDoubleClick(NMHDR*, LRESULT& result)
{
    result = 0;
    const int row = GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || GetItemData(row) == kNoticeRow)
        return;
    const std::wstring path = GetItemText(row, 1) + L"\\" + GetItemText(row, 0);
    ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DecryptedFileListCtrl::OnKeyDown(UINT key, UINT, UINT)
{
    // The high bit of GetKeyState says that Ctrl is held down. The key still goes on to the
    // default handling afterwards.
    if (key == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000))
        SelectAll();
    Default();
}
