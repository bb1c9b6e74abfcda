#pragma once
// The password vault page (template 505): the saved web logins of
// sigilbox.dll, Delete selected, Refresh List, Launch Internet Explorer and
// "Activate Sigilbox", which registers the Internet Explorer form filler on
// this PC through sigilboxreg.exe while the page exists. The page places the
// database: decrypted (under the user's data-encryption password while data
// encryption is on, else the vault database password) while it is
// open, named to the library in sigilbox.ini before the library loads, on a
// working copy under the temporary folder's "Low" on Windows Vista or later
// when the device volume keeps ACLs, and encrypted again at close while data
// encryption is on (settings row 12). Rows 28 (registered on this PC) and
// 29 (the user's choice) hold the switch. UI thread only.
#include "core/language/IMultilang.h"
#include "security/vault/CPasswordVaultList.h"
#include "security/vault/IVaultBrowser.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"

#include <memory>
#include <string>

class AppConfiguration;

class CPasswordVaultDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    static constexpr int kRowRegistered = 28;
    static constexpr int kRowWanted = 29;
    static constexpr int kRowDataEncryption = 12;

    // vistaOrLater: what the main window reports of Windows. browser makes
    // Internet Explorer's side (none: the page starts and closes no browser).
    CPasswordVaultDlg(HWND parent, AppConfiguration* settings, bool vistaOrLater, VaultBrowserFactory browser);
    ~CPasswordVaultDlg() override;

    void Relabel() override;

    // Switches the form filler on or off on this PC. A quiet run asks
    // nothing, ends no browser and reports success (the caller records the
    // wanted state); otherwise the user is asked to let every Internet
    // Explorer window close, and a failure is told and gives false.
    bool SetEnabled(bool enable, bool quiet);
    HRESULT RunRegistrar(bool doRegister);
    void CopySigilboxFolder(bool toPC);
    bool UseProtectedModeCopy() const;

    const std::wstring& DatabasePath() const { return m_databasePath; }
    const std::wstring& CopyPath() const { return m_copyPath; }
    bool UsesCopy() const { return m_useCopy; }
    // False when the database could not be decrypted: the library was then
    // not loaded and the device file stays as it was.
    bool IsDatabaseOpen() const { return m_databaseOpen; }
    CPasswordVaultList& List() { return m_list; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnEnableChanged();
    void OnDelete() { m_list.DeleteSelected(); }
    void OnRefresh() { m_list.Refresh(); }
    void OnLaunchBrowser();
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam);
    void OpenDatabase();
    void CloseDatabase();
    // Tells once per device, while data encryption is off, that the saved
    // passwords are only as safe as the device.
    void TellUnprotectedOnce();
    // Asks, then ends every window of the browser; false when the user said No.
    bool CloseBrowser();
    void Tell(UINT captionId, UINT textId, UINT pictureId) const;
    std::wstring Row(int row, const wchar_t* fallback) const;
    void SetRow(int row, const wchar_t* value);
    void SetBox(bool ticked);

    AppConfiguration* m_settings;
    bool m_vista;
    CPasswordVaultList m_list;
    PlumeButton m_enable;
    PlumeButton m_buttons[3];
    VaultBrowserFactory m_browserFactory;
    std::unique_ptr<IVaultBrowser> m_browser;
    std::wstring m_programFolder;
    std::wstring m_databasePath;
    std::wstring m_copyPath;
    bool m_initialized = false;
    bool m_useCopy = false;
    bool m_databaseOpen = false;
    // The unprotected-vault notice waits for the page to be shown: the main
    // window builds its pages long before the user opens this one.
    bool m_noticePending = false;
    bool m_boxTicked = false;
};
