#pragma once
// The "Advanced Settings" page (148) of the Security Settings container for
// a controller device that can be re-partitioned: the usable space split
// between the public and the private area in megabytes (two linked numeric
// edits, a slider, "Split evenly"), the passwords, and Apply, which
// re-partitions the device after a warning that its data will be deleted.
// UI thread only.
#include "security/device/DevicePasswordPage.h"
#include "ui/edits/PlumeNumericEdit.h"
#include "ui/progress/PlumeProgressBar.h"

class CSettingsAdvanceDlg : public CDevicePasswordPage {
public:
    CSettingsAdvanceDlg(HWND parent, HWND mainWindow, std::function<void(bool)> setBusy = {});

    void RefreshSizes();
    void Relabel() override;
    float TotalMB() const { return m_totalMB; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void RefreshFromDevice() override { RefreshSizes(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    void ShowSplit(float publicMB, bool hasPrivate);
    void OnPublicSizeChange();
    void OnPrivateSizeChange();
    void OnSizeFocus();
    void OnSplitEvenly();
    void OnSliderMove(UINT code, UINT pos, HWND bar);
    void OnShowWindow(bool show, UINT status);
    void Apply();

    float m_totalMB = 0.0f;
    bool m_sizeUpdate = false;
    bool m_passwordFieldsOn = true;
    PlumeProgressBar m_picture, m_slider;
    PlumeNumericEdit m_publicMB, m_privateMB;
    PlumeLabel m_publicLabel, m_privateLabel, m_mbLabels[2];
    PlumeButton m_splitEvenly;
};
