#pragma once
// The folder tree of the Manage Encrypted Data page: the roots "My
// Documents" and "My Folders" with their sub-folders (My Folders also with
// the archives of compressed pairs) and "My Documents.zip" when the
// compressed My Documents archive exists. Each item's data is a malloc'd
// copy of its full path. Choosing an item shows its folder in the encrypted
// list. UI thread only.
#include "ui/treelist/CTreeListCtrl.h"

#include <string>

class EncryptedFileListCtrl;

class EncryptedFoldersTreeCtrl : public CTreeListCtrl {
public:
    static constexpr UINT kStyle = 0x306700E9;
    static constexpr int kArchivePicture = 4;

    EncryptedFoldersTreeCtrl() = default;
    ~EncryptedFoldersTreeCtrl() override;

    void Init(EncryptedFileListCtrl* list);
    void Rebuild();
    // names: folder names joined by backslashes, the first "My Documents"
    // or "My Folders"; leading backslashes are skipped.
    void SelectFolder(const std::wstring& names);
    CTreeListItem* FindChildAndExpand(CTreeListItem* parent, const std::wstring& name);
    void NotifyFileEncrypted(const std::wstring& name, const std::wstring& folder);
    // The full path an item stands for, empty for none.
    std::wstring PathOf(CTreeListItem* item) const;

private:
    FW_DECLARE_MESSAGE_MAP()

    void AddSubfolders(CTreeListItem* item);
    CTreeListItem* AddItem(const std::wstring& text, CTreeListItem* parent, const std::wstring& path, bool archive);
    void DeleteRoots();
    // Frees every item's path and forgets the roots (the items themselves
    // are going: the window is destroyed or emptied).
    void ForgetAllItems();
    void FreeData(CTreeListItem* first);
    void OnDeleteAll(NMHDR*, LRESULT& result);
    void OnSelChanged();
    void OnSelChangedNotify(NMHDR*, LRESULT& result);
    void OnItemExpanding(NMHDR*, LRESULT& result);

    EncryptedFileListCtrl* m_list = nullptr;
    bool m_initialised = false;
    fw::ImageList m_images;
    CTreeListItem* m_documents = nullptr;
    CTreeListItem* m_folders = nullptr;
    CTreeListItem* m_archive = nullptr;
};
