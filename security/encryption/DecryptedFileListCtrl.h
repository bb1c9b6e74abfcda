#pragma once
// Every working copy on the device: the files of My Documents and of the
// folder pairs that their area's store does not take for encrypted, with
// the folder that holds each. Encrypt Selected and Encrypt All encrypt them
// again in place; a double click opens one. An area whose store cannot be
// read lists none of its files and one notice row with the area's folder
// (they may well be encrypted). UI thread only.
#include "security/encryption/EncryptedArea.h"
#include "ui/lists/PlumeListBox.h"

#include <string>

class EncryptedFileSystem;
class EncryptedFoldersTreeCtrl;

class DecryptedFileListCtrl : public PlumeListBox {
public:
    // Row data of the notice rows.
    static constexpr LPARAM kNoticeRow = 1;

    DecryptedFileListCtrl();

    void SetPasswordCheck(EncryptedArea::PasswordCheck check) { m_check = std::move(check); }
    void Init(EncryptedFoldersTreeCtrl* tree);
    void Refresh();
    void AddRow(const std::wstring& name, const std::wstring& folder);
    void EncryptSelected();
    void EncryptAll();
    // True when a file row is listed (notice rows do not count).
    bool HasItems() const;
    void RelabelColumns();

private:
    FW_DECLARE_MESSAGE_MAP()

    void AddFilesOfFolder(const std::wstring& folder, EncryptedFileSystem& store);
    void AddUnreadableArea(const std::wstring& folder);
    void OnDoubleClick(NMHDR*, LRESULT& result);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void SelectAll();

    bool m_initialised = false;
    std::wstring m_workFolder;
    EncryptedFoldersTreeCtrl* m_tree = nullptr;
    EncryptedArea::PasswordCheck m_check;
};
