#pragma once
// The "Settings" page (122) of the Security Settings container for a
// controller device: shows whether the device is password protected and
// protects it (a private area is made and the public area's files move
// into it), removes the protection (the private area's files move to the
// single public area) or changes the password. UI thread only.
#include "security/device/DevicePasswordPage.h"

class CSecuritySettingsDlg : public CDevicePasswordPage {
public:
    CSecuritySettingsDlg(HWND parent, HWND mainWindow, std::function<void(bool)> setBusy = {});

    void UpdateControls();
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void RefreshFromDevice() override { UpdateControls(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    enum class State { kProtect, kRemove, kChange };
    void SetState(State state);
    void OnProtectClicked() { SetState(State::kProtect); }
    void OnRemoveClicked() { SetState(State::kRemove); }
    void OnChangeClicked() { SetState(State::kChange); }
    void OnShowWindow(bool show, UINT status);
    void OnApply();
    void Protect();
    void RemoveProtection();
    void ChangePassword();

    PlumeGroupBox m_changeGroup;
    PlumeButton m_protect, m_remove, m_change;
};
