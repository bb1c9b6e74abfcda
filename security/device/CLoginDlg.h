#pragma once
// The device password dialog (template 123, shared with the data-encryption
// prompt). It logs the device in with the typed password through the
// process's device adapter. DoModal gives 0 when logged in, 1 for Cancel,
// Escape or a device gone during a login, 2 when the user chose the
// "Security Settings" link. UI thread only.
#include "core/language/IMultilang.h"
#include "device/facade/DeviceNotification.h"
#include "security/device/CLoginTemplateDlg.h"

class CLoginDlg : public CLoginTemplateDlg, public IMultilangSupport {
public:
    enum Result { kLoggedIn = 0, kCancelled = 1, kSecuritySettings = 2 };

    explicit CLoginDlg(HWND parent);
    ~CLoginDlg() override;

    void Relabel() override { RelabelControls(); }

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

    DeviceNotificationEx m_device{false};
    bool m_hasText = false;
};
