#pragma once
// The Manage Encrypted Data page (template 151) of the File Synchronization
// container: the folder tree and the encrypted files of the chosen folder
// above, every decrypted working copy below, and the commands that decrypt
// and encrypt them. Filled lazily by RefreshIfDirty while data encryption
// is on; the main window asks it at exit whether working copies remain.
// UI thread only.
#include "core/language/IMultilang.h"
#include "security/encryption/DecryptedFileListCtrl.h"
#include "security/encryption/EncryptedFileListCtrl.h"
#include "security/encryption/EncryptedFoldersTreeCtrl.h"
#include "security/encryption/IEncryptedFolderView.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"

#include <functional>
#include <string>

class AppConfiguration;

class CManageEncryptedData : public PlumeDialogTab, public IMultilangSupport, public IEncryptedFolderView {
public:
    // settings: row 12 (encryption on) and row 6 (the password verifier).
    CManageEncryptedData(HWND parent, AppConfiguration& settings);
    ~CManageEncryptedData() override;

    // The main window's busy flag, held for the whole of each command.
    void SetBusyHandler(std::function<void(bool)> handler) { m_busy = std::move(handler); }

    void RefreshIfDirty() override;
    bool HasDecryptedFiles() const { return m_decrypted.HasItems(); }
    void EncryptAllDecrypted() { m_decrypted.EncryptAll(); }
    void SelectEncryptedFolder(const std::wstring& names) override { m_tree.SelectFolder(names); }
    void RefreshView();

    void OnDecryptSelected();
    void OnDecryptAndOpen();
    void OnEncryptSelected();
    void OnEncryptAll();

    EncryptedFoldersTreeCtrl& Tree() { return m_tree; }
    EncryptedFileListCtrl& EncryptedList() { return m_encrypted; }
    DecryptedFileListCtrl& DecryptedList() { return m_decrypted; }

    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool PreTranslateMessage(MSG& msg) override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnShowWindow(bool show, UINT status);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnActivate(UINT state, HWND other, bool minimized);
    void OnDestroy();
    template <typename Body> void Busy(Body body);

    AppConfiguration& m_settings;
    std::function<void(bool)> m_busy;
    PlumeGroupBox m_encryptedGroup;
    PlumeGroupBox m_decryptedGroup;
    PlumeButton m_decrypt;
    PlumeButton m_decryptOpen;
    PlumeButton m_encrypt;
    PlumeButton m_encryptAll;
    PlumeButton m_refresh;
    EncryptedFoldersTreeCtrl m_tree;
    EncryptedFileListCtrl m_encrypted;
    DecryptedFileListCtrl m_decrypted;
    bool m_dirty = true;
};
