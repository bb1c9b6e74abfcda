#pragma once
// The File Synchronization page (template 149) the main window shows for
// its File Synchronization button: a heading, a centred row of tab buttons
// and the sub-pages My Documents (124), Folder Synchronization (119) and
// Manage Encrypted Data (151) in a page container. UI thread only.
#include "core/language/IMultilang.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>

class CFolderSyncDlg;
class CSyncProfile;

class CFolderMainDlg : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr UINT kMyDocumentsPage = 124;
    static constexpr UINT kFolderSyncPage = 119;
    static constexpr UINT kEncryptedDataPage = 151;

    // controller: the device is a controller device (no Manage Encrypted
    // Data page); encryptionOn tells whether data encryption is on.
    CFolderMainDlg(CSyncProfile* run, HWND parent, bool controller = false,
                   std::function<bool()> encryptionOn = nullptr);
    ~CFolderMainDlg() override;

    PageDialog* GetPage(UINT pageId) const { return m_pages.FindPage(pageId); }
    CFolderSyncDlg* FolderSyncPage() const;
    void ShowPage(UINT pageId);
    void SetBusyHandler(std::function<void(bool)> handler);
    // Makes the Manage Encrypted Data page in the given frame; set before the
    // window is created. Without it the page is left out.
    void SetEncryptedDataPage(std::function<PageDialog*(HWND frame)> factory) { m_encryptedPage = std::move(factory); }
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    void OnMyDocumentsTab() { ShowPage(kMyDocumentsPage); }
    void OnFolderSyncTab() { ShowPage(kFolderSyncPage); }
    void OnEncryptedTab() { ShowPage(kEncryptedDataPage); }
    void OnShowWindow(bool show, UINT status);
    void OnDestroy();

    CSyncProfile* m_run;
    HWND m_parent;
    bool m_controller;
    std::function<bool()> m_encryptionOn;
    std::function<void(bool)> m_busy;
    std::function<PageDialog*(HWND)> m_encryptedPage;
    PageContainer m_pages;
    PlumeButton m_myDocuments;
    PlumeButton m_folderSync;
    PlumeButton m_encrypted;
    PlumeLabel m_heading;
};
