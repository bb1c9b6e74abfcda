#pragma once
// The Virudavo Rododir page (template 153), the main window's page for
// Outlook: a title, the tab buttons "Create && Sync" and "Run Backup" and
// a frame holding the create-and-sync (162) and activate (158) sub-pages.
// It owns the open Outlook synchronisation (COlkSyncSession), opened the
// first time the create-and-sync page is shown and closed when the
// program ends. UI thread only.
#include "core/language/IMultilang.h"
#include "outlook/pages/COlkSyncSession.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>
#include <memory>

class AppConfiguration;
class CDiskSize;
class COlkSubCreateDlg;
class COlkSubActivateDlg;

class COlkMainDlg : public PlumeDialogEx, public IMultilangSupport {
public:
    // settings: the settings rows (data encryption); diskSize: the
    // device's capacity gauge (may be null); busy: the main window's busy
    // mark.
    COlkMainDlg(HWND parent, AppConfiguration* settings, CDiskSize* diskSize,
                std::function<void(bool)> busy = nullptr);
    ~COlkMainDlg() override;

    // Builds the session when none is open; a session that cannot open is
    // told and not kept (the page stays usable). True when one is open.
    bool OpenSession();
    // Deletes the open session; then, when a session was attempted while
    // data encryption was on, encrypts the device's Outlook area again.
    void CloseSession();
    COlkSyncSession* GetSession() const { return m_session.get(); }
    // The sub-page 162 or 158, or null.
    PageDialog* GetSubPage(UINT dialogId);
    COlkSubCreateDlg* CreatePage() const { return m_createPage; }
    COlkSubActivateDlg* ActivatePage() const { return m_activatePage; }
    CDiskSize* GetDiskSize() const { return m_diskSize; }
    AppConfiguration* Settings() const { return m_settings; }
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }

    // While a device profile is activated the synchronising commands of
    // both sub-pages are disabled.
    void EnableSyncCommands(bool profileActivated);
    // The session's device profiles, the last one of its list first; item
    // data = the profile.
    void FillDeviceProfileList(HWND listView);

    void OnCreateSyncTab();
    void OnRunBackupTab();
    bool IsCreateSyncTabChecked() const;
    void Relabel() override;
    PageContainer& Pages() { return m_pages; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreateSubPages();
    void LayoutSubPages();
    void ShowTab(bool createSync);
    void OnClose();
    void OnDestroy();

    HWND m_parent;
    AppConfiguration* m_settings;
    CDiskSize* m_diskSize;
    std::function<void(bool)> m_busy;
    std::unique_ptr<COlkSyncSession> m_session;
    // Set once a session was attempted while data encryption was on: the
    // attempt may have decrypted the area even when it failed.
    bool m_encryptAtClose = false;
    PageContainer m_pages;
    COlkSubCreateDlg* m_createPage = nullptr;
    COlkSubActivateDlg* m_activatePage = nullptr;
    PlumeLabel m_title;
    PlumeButton m_createTab, m_runTab;
};
