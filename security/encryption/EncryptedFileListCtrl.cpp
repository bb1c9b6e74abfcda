/*
 * Lists one folder's encrypted files and decrypts the selected ones in place. ShowFolder asks the
 * store about each file and remembers the folder; DecryptSelected later joins that folder with the
 * row's text to get the path. Decrypted rows move to the other list. Row data tells notices from
 * files, and Init has to run before the first folder is shown.
 */
#include "security/encryption/EncryptedFileListCtrl.h"

#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "security/encryption/DecryptedFileListCtrl.h"
#include "storage/CryptResult.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/FileSystemManager.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shellapi.h>

#include <vector>

FW_BEGIN_MESSAGE_MAP(EncryptedFileListCtrl, CListBoxCtrl)
    FW_REFLECT_NOTIFY(NM_DBLCLK, OnDoubleClick)
    FW_ON(WM_KEYDOWN, OnKeyDown)
FW_END_MESSAGE_MAP()

namespace {

using EncryptedArea::kUnreadableNotice;
using EncryptedArea::Text;

constexpr UINT kCompressedNotice1 = 420;
constexpr UINT kCompressedNotice2 = 421;
constexpr UINT kNothingSelected = 570;

} // namespace

EncryptedFileListCtrl::EncryptedFileListCtrl() : m_workFolder(EncryptedArea::WorkFolder()) {}

void EncryptedFileListCtrl::Init(DecryptedFileListCtrl* decrypted)
{
    m_decrypted = decrypted;
    m_useEnc = EncFileExtensionSetting::Get();
    ModifyStyle(LVS_TYPEMASK, LVS_LIST);
    InsertColumn(0, L"", 100);
    // Only the width is replaced by 50; the height read here is handed back unchanged.
    const DWORD spacing = static_cast<DWORD>(SendMessage(LVM_GETITEMSPACING, FALSE));
    SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(50, HIWORD(spacing)));
}

void EncryptedFileListCtrl::SetSorted(bool sorted)
{
    if (sorted)
        ModifyStyle(0, LVS_SORTASCENDING);
    else
        ModifyStyle(LVS_SORTASCENDING, 0);
}

void EncryptedFileListCtrl::AddNotice(UINT stringId)
{
    // No picture, and kNoticeRow as row data: DecryptSelected stops at such a row, whereas file
    // rows carry 0.
    InsertItem(GetItemCount(), Text(stringId), -1, kNoticeRow);
}

std::wstring EncryptedFileListCtrl::StripEncExtension(const std::wstring& text)
{
    // The search starts four characters before the end, so only a final ".enc" is cut:
    // "report.enc" has 10 characters, is searched from 6 and becomes "report". The comparison is
    // case-sensitive, so "report.ENC" stays whole.
    const size_t from = text.size() < 5 ? 0 : text.size() - 4;
    const size_t found = text.find(L".enc", from);
    return found == std::wstring::npos ? text : text.substr(0, found);
}

void EncryptedFileListCtrl::ShowFolder(const std::wstring& folder, bool compressed)
{
    DeleteAllItems();
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (compressed) {
        // A sorted list would order the two notices by their text instead of by insertion.
        SetSorted(false);
        AddNotice(kCompressedNotice1);
        AddNotice(kCompressedNotice2);
        return;
    }
    SetSorted(true);
    // Declared here so that the manager lives until the loop below has finished with the store.
    FileSystemManager manager;
    EncryptedFileSystem* store = EncryptedArea::Open(manager, folder, m_check);
    if (!store) {
        // Nothing of a folder whose store cannot be read is taken for
        // encrypted or plain; the user is told instead.
        AddNotice(kUnreadableNotice);
        return;
    }
    // Set before the rows are added, since DecryptSelected puts this folder in front of their
    // names.
    m_currentFolder = folder;
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            store->IsEncrypted((folder + L"\\" + data.cFileName).c_str()))
            AddFile(data.cFileName, folder);
    });
}

void EncryptedFileListCtrl::AddFile(const std::wstring& name, const std::wstring& folder)
{
    (void)folder;
    // The icon is looked up by the shown name. With the extension cut, "plan.doc.enc" appears as
    // "plan.doc" and gets the picture of a .doc file.
    const std::wstring shown = m_useEnc ? StripEncExtension(name) : name;
    InsertItem(GetItemCount(), shown, EncryptedArea::SystemImageIndex(shown, true), 0);
}

void EncryptedFileListCtrl::DecryptSelected(bool open)
{
    if (GetNextItem(-1, LVNI_SELECTED) < 0) {
        ShowAppMessageBox(Text(205).c_str(), Text(kNothingSelected).c_str(), MB_BTN_OK, 332, 0, nullptr, 0);
        return;
    }
    // The engine takes a file it cannot open for one with nothing to
    // decrypt: without the checked password nothing is tried (and nothing
    // moves to the decrypted list).
    if (GetItemData(GetNextItem(-1, LVNI_SELECTED)) != kNoticeRow && !EncryptedArea::PasswordVerified(m_check)) {
        ShowAppMessageBox(Text(102).c_str(), CryptResult::Text(CryptResult::kPasswordMismatch), MB_BTN_OK, 331, 0,
                          nullptr, 0);
        return;
    }
    std::unique_ptr<CryptEngine> engine;
    // Rows are only noted during the loop; deleting one at once would shift the indexes that
    // GetNextItem continues from.
    std::vector<int> done;
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED)) {
        if (GetItemData(row) == kNoticeRow)
            break;
        // Made at the first file row and reused, so a selection of notices creates no engine.
        if (!engine)
            engine = EncryptedArea::MakeEngine(m_check);
        const std::wstring name = GetItemText(row, 0);
        const std::wstring path = m_currentFolder + L"\\" + name;
        if (!engine->DecryptFile(path.c_str(), g_dataEncryptionPassword)) {
            ShowAppMessageBox(Text(102).c_str(), engine->GetResultText(), MB_BTN_OK, 331, 0, nullptr, 0);
            // The first failure ends the run, but files decrypted before it still leave this list
            // below.
            break;
        }
        if (m_decrypted)
            m_decrypted->AddRow(name, m_currentFolder);
        done.push_back(row);
        if (open)
            ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // Deleted from the highest index down: with rows 2 and 5 done, removing 5 first leaves 2
    // valid.
    for (auto row = done.rbegin(); row != done.rend(); ++row)
        DeleteItem(*row);
}

void EncryptedFileListCtrl::OnDoubleClick(NMHDR*, LRESULT& result)
{
    result = 0;
    DecryptSelected(true);
}

void EncryptedFileListCtrl::OnKeyDown(UINT key, UINT, UINT)
{
    // The high bit of GetKeyState means that the key is held down.
    if (key == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        for (int row = 0; row < GetItemCount(); ++row)
            SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Passes every key on, so the list's own keyboard handling keeps working.
    Default();
}
