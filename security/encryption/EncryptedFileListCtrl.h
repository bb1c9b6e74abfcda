#pragma once
// The encrypted files of the folder chosen in the Manage Encrypted Data
// tree, in list style with the file types' system pictures. Decrypt
// Selected (and a double click, which also opens) decrypts the chosen
// files in place and hands them to the decrypted list. An archive shows two
// notice rows instead; a folder whose store cannot be read shows one.
// UI thread only.
#include "security/encryption/CListBoxCtrl.h"
#include "security/encryption/EncryptedArea.h"

#include <string>

class DecryptedFileListCtrl;

class EncryptedFileListCtrl : public CListBoxCtrl {
public:
    // Row data of the notice rows.
    static constexpr LPARAM kNoticeRow = 1;

    EncryptedFileListCtrl();

    void SetPasswordCheck(EncryptedArea::PasswordCheck check) { m_check = std::move(check); }
    void Init(DecryptedFileListCtrl* decrypted);
    // compressed: an archive was chosen (notice rows only).
    void ShowFolder(const std::wstring& folder, bool compressed);
    void AddFile(const std::wstring& name, const std::wstring& folder);
    // Cuts ".enc" when it starts at length - 4 (at 0 for texts shorter than 5).
    static std::wstring StripEncExtension(const std::wstring& text);
    // open: each decrypted file is started with the verb "open".
    void DecryptSelected(bool open);
    const std::wstring& CurrentFolder() const { return m_currentFolder; }

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnDoubleClick(NMHDR*, LRESULT& result);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void SetSorted(bool sorted);
    void AddNotice(UINT stringId);

    std::wstring m_workFolder;
    std::wstring m_currentFolder;
    bool m_useEnc = false;
    DecryptedFileListCtrl* m_decrypted = nullptr;
    EncryptedArea::PasswordCheck m_check;
};
