/*
 * Builds the folder tree and turns each selection into a ShowFolder call on the encrypted list.
 * Rebuild removes the old roots, adds those whose paths exist, loads all their sub-folders at once
 * and shows the first root. Item data owns a path string, which has to be released when items go.
 * Init must come first, because Rebuild does nothing until then.
 */
#include "security/encryption/EncryptedFoldersTreeCtrl.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "security/encryption/EncryptedArea.h"
#include "security/encryption/EncryptedFileListCtrl.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"

#include <cstdlib>
#include <cwchar>

FW_BEGIN_MESSAGE_MAP(EncryptedFoldersTreeCtrl, CTreeListCtrl)
    FW_REFLECT_NOTIFY(TLN_SELCHANGED, OnSelChangedNotify)
    FW_REFLECT_NOTIFY(TLN_ITEMEXPANDING, OnItemExpanding)
    FW_REFLECT_NOTIFY(TLN_DELETEITEM, OnDeleteAll)
FW_END_MESSAGE_MAP()

namespace {

constexpr UINT kPictures = 334;
constexpr int kFreeWithFree = 3;

bool Exists(const std::wstring& path)
{
    return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool EndsWithZip(const std::wstring& name)
{
    // Compares the last four characters without regard to case, so "Pair.ZIP" counts.
    return name.size() >= 4 && ::_wcsicmp(name.c_str() + name.size() - 4, L".zip") == 0;
}

} // namespace

EncryptedFoldersTreeCtrl::~EncryptedFoldersTreeCtrl()
{
    // Releases the paths of items still in the tree.
    ForgetAllItems();
}

void EncryptedFoldersTreeCtrl::FreeData(CTreeListItem* first)
{
    for (CTreeListItem* item = first; item; item = GetNextSiblingItem(item)) {
        // Children go before their parent, and the loop covers the siblings, so one call on the
        // first root reaches the whole tree.
        FreeData(GetChildItem(item));
        std::free(reinterpret_cast<void*>(GetItemData(item)));
        // Zeroed so that a second pass, such as the destructor's after OnDeleteAll, frees a null
        // pointer and not the same path again.
        SetItemData(item, 0);
    }
}

void EncryptedFoldersTreeCtrl::ForgetAllItems()
{
    FreeData(GetRootItem());
    m_documents = m_folders = m_archive = nullptr;
}

void EncryptedFoldersTreeCtrl::OnDeleteAll(NMHDR* header, LRESULT& result)
{
    // Every deleted item is announced; only the hidden root's notice (no
    // parent) means that every item goes at once. Forgetting the roots at
    // another item's would leave them in the tree, and a rebuild would add
    // a second "My Folders".
    result = 0;
    const auto* notice = reinterpret_cast<const TreeListNotify*>(header);
    if (notice->item != nullptr && notice->item->parent == nullptr)
        ForgetAllItems();
}

void EncryptedFoldersTreeCtrl::Init(EncryptedFileListCtrl* list)
{
    m_list = list;
    SetStyle(kStyle);
    // A repeated Init keeps the existing pictures and, below, the existing column.
    if (!m_images.Get())
        if (HBITMAP strip = LoadSkinBitmap(kPictures)) {
            m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 4);
            // Magenta pixels of the strip become transparent.
            m_images.AddMasked(strip, RGB(0xFF, 0x00, 0xFF));
            ::DeleteObject(strip);
        }
    SetImageList(&m_images);
    if (GetColumnCount() == 0)
        InsertColumn(L"", 0x104144, 100);
    FitLastColumn(TRUE);
    SetHeaderColors(GetPlumeColorTable().GetColor(59), GetPlumeColorTable().GetColor(60));
    // Must be set before Rebuild, which returns at once without it.
    m_initialised = true;
    Rebuild();
}

CTreeListItem* EncryptedFoldersTreeCtrl::AddItem(const std::wstring& text, CTreeListItem* parent,
                                                 const std::wstring& path, bool archive)
{
    CTreeListItem* item = InsertItem(text.c_str(), parent);
    if (!item)
        return nullptr;
    // Folders use pictures 0 to 3 and archives 4 to 7. OnSelChanged reads the first of them to
    // recognise an archive, so the two ranges must not overlap.
    const int first = archive ? kArchivePicture : 0;
    SetItemImage(item, first, first + 1, first + 2, first + 3);
    // _wcsdup allocates with malloc, so the path has to be released with free, as FreeData does.
    SetItemData(item, reinterpret_cast<DWORD_PTR>(::_wcsdup(path.c_str())));
    if (archive)
        SetItemState(item, TLIS_EXPANDED, 0);
    return item;
}

void EncryptedFoldersTreeCtrl::DeleteRoots()
{
    // The members are taken by address so that each one is cleared and no pointer to a deleted
    // item remains.
    for (CTreeListItem** root : {&m_documents, &m_folders, &m_archive}) {
        if (*root)
            DeleteItemAndData(*root, kFreeWithFree);
        *root = nullptr;
    }
}

void EncryptedFoldersTreeCtrl::Rebuild()
{
    if (!m_initialised)
        return;
    DeleteRoots();
    const std::wstring documents = GetAppEnvVariable(L"g_szDocumentsPath");
    const std::wstring folders = GetAppEnvVariable(L"g_szFolderSyncPath");
    if (Exists(documents)) {
        m_documents = AddItem(L"My Documents", TLI_ROOT, documents, false);
        AddSubfolders(m_documents);
    }
    if (Exists(folders)) {
        // Assigned before AddSubfolders runs, because that method compares its item with m_folders
        // to decide whether archives are listed.
        m_folders = AddItem(L"My Folders", TLI_ROOT, folders, false);
        AddSubfolders(m_folders);
    }
    // The item carries the device data path, not the archive's. For an archive ShowFolder only
    // tests that the path exists and then shows its notices.
    if (!documents.empty() && Exists(documents + L".zip"))
        m_archive = AddItem(L"My Documents.zip", TLI_ROOT, GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH"), true);
    if (m_documents) {
        SelectItem(m_documents, 0, TRUE);
        if (m_list)
            m_list->ShowFolder(documents, false);
    } else {
        if (m_folders)
            SelectItem(m_folders, 0, TRUE);
        // With neither root present this path is empty or missing, and ShowFolder just clears the
        // list.
        if (m_list)
            m_list->ShowFolder(folders, false);
    }
}

void EncryptedFoldersTreeCtrl::AddSubfolders(CTreeListItem* item)
{
    // AddItem returns null when the insertion fails, and the recursion below passes that result
    // straight in.
    if (!item)
        return;
    // Old children go first, so filling an item twice does not duplicate them.
    DeleteChildItemsAndData(item, kFreeWithFree);
    const std::wstring folder = PathOf(item);
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            AddSubfolders(AddItem(data.cFileName, item, path, false));
        else if (item == m_folders && EndsWithZip(data.cFileName))
            AddItem(data.cFileName, item, path, true);
    });
}

std::wstring EncryptedFoldersTreeCtrl::PathOf(CTreeListItem* item) const
{
    const auto* path = item ? reinterpret_cast<const wchar_t*>(GetItemData(item)) : nullptr;
    return path ? std::wstring(path) : std::wstring();
}

void EncryptedFoldersTreeCtrl::OnSelChanged()
{
    if (!m_list)
        return;
    CTreeListItem* item = GetSelectedItem();
    // With nothing selected, the empty path clears the list.
    if (!item) {
        m_list->ShowFolder(std::wstring(), false);
        return;
    }
    m_list->ShowFolder(PathOf(item), item->images[0] == kArchivePicture);
}

void EncryptedFoldersTreeCtrl::OnSelChangedNotify(NMHDR*, LRESULT& result)
{
    result = 0;
    OnSelChanged();
}

void EncryptedFoldersTreeCtrl::OnItemExpanding(NMHDR*, LRESULT& result)
{
    // There is nothing to load on expanding: AddSubfolders has already added every level.
    result = 0;
}

CTreeListItem* EncryptedFoldersTreeCtrl::FindChildAndExpand(CTreeListItem* parent, const std::wstring& name)
{
    CTreeListItem* found = nullptr;
    // A null parent means the top level, where only the two folder roots can be found; the archive
    // root cannot.
    if (!parent) {
        if (name == L"My Documents")
            found = m_documents;
        else if (name == L"My Folders")
            found = m_folders;
    } else {
        // Names are compared with case, and the first match wins.
        for (CTreeListItem* child = GetChildItem(parent); child; child = GetNextSiblingItem(child))
            if (name == GetItemText(child, 0)) {
                found = child;
                break;
            }
    }
    if (found)
        Expand(found, TLE_EXPAND);
    return found;
}

void EncryptedFoldersTreeCtrl::SelectFolder(const std::wstring& names)
{
    // The archive root stays marked expanded: it has no button to show.
    for (CTreeListItem* root : {m_documents, m_folders})
        if (root)
            Expand(root, TLE_COLLAPSE);
    // For "\My Documents\Music\Rock" the start is 1, and the loop finds "My Documents", "Music"
    // and "Rock" in turn, each below the one before.
    size_t start = names.find_first_not_of(L'\\');
    CTreeListItem* last = nullptr;
    while (start != std::wstring::npos && start <= names.size()) {
        const size_t end = names.find(L'\\', start);
        const std::wstring component = names.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        CTreeListItem* found = FindChildAndExpand(last, component);
        // A missing name ends the walk at the deepest folder found: without "Rock", "Music" is
        // selected. A trailing backslash yields an empty last name and ends it the same way.
        if (!found)
            break;
        last = found;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    if (!last)
        return;
    // The search expanded this item too; closing it leaves its parents open and its own children
    // hidden.
    Expand(last, TLE_COLLAPSE);
    SelectItem(last, 0, TRUE);
    ::SetFocus(m_hwnd);
}

void EncryptedFoldersTreeCtrl::NotifyFileEncrypted(const std::wstring& name, const std::wstring& folder)
{
    // Adds a row only when the file's folder is the selected one, ignoring case. Other folders
    // list the file when they are next chosen.
    if (m_list && ::_wcsicmp(PathOf(GetSelectedItem()).c_str(), folder.c_str()) == 0)
        m_list->AddFile(name, folder);
}
