#pragma once
// The device password dialog (template 123, shared with the data-encryption
// prompt). It logs the device in with the typed password through the
// process's device adapter. DoModal gives 0 when logged in, 1 for Cancel,
// Escape or a device gone during a login, 2 when the user chose the
// "Security Settings" link. UI thread only.
#include "core/IMultilang.h"
#include "device/facade/DeviceNotification.h"
#include "ui/PlumeButton.h"
#include "ui/PlumeDialog.h"
#include "ui/PlumeEditBox.h"
#include "ui/PlumeHyperLink.h"
#include "ui/PlumeLabel.h"

class CLoginDlg : public PlumeDialog, public IMultilangSupport {
public:
    enum Result { kLoggedIn = 0, kCancelled = 1, kSecuritySettings = 2 };

    explicit CLoginDlg(HWND parent);
    ~CLoginDlg() override;

    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { EndDialog(kCancelled); }

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnLogin();
    void OnPasswordChange();
    void OnPasswordReminder();
    void OnSecuritySettings() { EndDialog(kSecuritySettings); }
    void OnCancelButton() { EndDialog(kCancelled); }
    void OnDestroy();
    void BindControls();

    DeviceNotificationEx m_device{false};
    bool m_hasText = false;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    PlumeLabel m_intro;
    PlumeLabel m_editCaption;
    PlumeLabel m_hintLine;
    PlumeLabel m_settingsLine;
    PlumeEditBox m_password;
    PlumeButton m_login;
    PlumeButton m_cancel;
    PlumeHyperLink m_reminder;
    PlumeHyperLink m_settingsLink;
};
