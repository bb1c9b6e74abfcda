#pragma once
// What the controller device's password page (122) and area sizes page
// (148) share: the "Current Security Settings" box, the four password and
// hint rows with Apply, the hooks that ask the main window before a change
// of the areas (WM_USER+12) and tell it afterwards (WM_USER+13), and the
// apply guard that empties and wipes the typed texts whatever happened.
// UI thread only.
#include "core/language/IMultilang.h"
#include "security/device/SecurityBackup.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pages/PlumeDialogTab.h"

#include <functional>
#include <string>

class CDevicePasswordPage : public PlumeDialogTab, public SecurityBackup, public IMultilangSupport {
public:
    // mainWindow receives WM_USER+12/13 with the page id; setBusy marks the
    // main window busy while an apply runs.
    CDevicePasswordPage(UINT pageId, HWND parent, HWND mainWindow, std::function<void(bool)> setBusy);
    ~CDevicePasswordPage() override;

    bool BeforeDeviceChange() override;
    bool AfterDeviceChange() override;
    bool IsApplying() const { return m_applying; }

    enum Row { kOld, kNew, kConfirm, kHint };

protected:
    // Shows the device as it now is (after every change of the areas).
    virtual void RefreshFromDevice() = 0;
    // A page: Enter and Escape neither apply nor close it.
    void OnOK() override {}
    void OnCancel() override {}

    // Binds the shared controls, places them (y moved by yOffset), sets the
    // password and hint limits and removes the hint row without capability
    // 0x8000.
    void SetUpPasswordRows();
    void EnableRow(Row row, bool enable, bool caption = true);
    void SetStateText(bool partitionPage);
    void ShowRefusal(UINT textId, UINT captionId = 0);
    void ShowSuccess(UINT textId);
    IUSBAdapter* Adapter() const { return GetAdapter(); }
    bool DevicePresent() const { return GetAdapter() && GetAdapter()->HasDevice(); }
    uint32_t Capabilities() const { return GetAdapter() ? GetAdapter()->GetCapabilities() : 0; }
    uint32_t SecurityFlags() const { return DevicePresent() ? GetAdapter()->GetSecurityFlags() : 0; }

    // One apply: the running flag, the busy mark, the wait cursor and the
    // typed texts read in; at its end the edits are emptied and the texts
    // wiped. Engaged() is false while another apply runs.
    class ApplyScope {
    public:
        explicit ApplyScope(CDevicePasswordPage& page, bool markBusy = true);
        ~ApplyScope();
        bool Engaged() const { return m_engaged; }
        void Begin();

    private:
        CDevicePasswordPage& m_page;
        bool m_engaged = false;
        bool m_begun = false;
        HCURSOR m_cursor = nullptr;
    };

    UINT m_pageId;
    HWND m_mainWindow;
    std::function<void(bool)> m_setBusy;
    bool m_applying = false;
    std::wstring m_old, m_new, m_confirm, m_hint;
    PlumeGroupBox m_currentGroup, m_passwordGroup;
    PlumeLabel m_state;
    PlumeLabel m_captions[4];
    PlumeEditBox m_edits[4];
    PlumeButton m_apply;

private:
    void HideHintRow();
};
