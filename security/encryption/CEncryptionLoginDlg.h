#pragma once
// The data-encryption password prompt that the start-up runs modally while
// encryption is on. It takes only the password that settings row 6 verifies
// and leaves it in g_dataEncryptionPassword. DoModal gives 0 for the right
// password, 1 for Cancel, Escape, the close box or a wrong password once the
// device is gone, and 2 when the program's registered message asks it to quit.
// UI thread only; built on template 123 of the device login dialog.
#include "core/language/IMultilang.h"
#include "security/device/CLoginTemplateDlg.h"
#include "security/encryption/EncryptionPasswordSettings.h"

class AppConfiguration;
class EnvironmentMap;

class CEncryptionLoginDlg : public CLoginTemplateDlg, public IMultilangSupport {
public:
    enum Result { kAccepted = 0, kEnded = 1, kQuit = 2 };

    // The settings hold rows 5, 6 and 12; the environment tells whether the
    // device is still there (QVX_IS_DEVICE_AVAILABLE).
    CEncryptionLoginDlg(HWND parent, AppConfiguration& settings, EnvironmentMap& environment);
    ~CEncryptionLoginDlg() override;

    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { EndDialog(kEnded); }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnLogin();
    void OnPasswordReminder();
    void OnCancelButton() { EndDialog(kEnded); }

    void ShortenWindow();
    bool IsDeviceAvailable();

    EncryptionPasswordSettings m_passwords;
    EnvironmentMap& m_environment;
};
