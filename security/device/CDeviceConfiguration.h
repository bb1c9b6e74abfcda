#pragma once
// The modal "Device Security Settings" dialog for a controller device: the
// start-up shows it for a device it has to set up, the login flow from its
// "Security Settings" link. It protects the device with a password (the
// public area's files move into the new private area), removes the
// protection (the files move back), changes the password or erases all
// data (optionally with a low-level format), and shows the device's name,
// size and serial number beside a language box.
// Results: 0 a choice was carried out, 1 cancelled, 3 skipped with Ctrl+S.
// UI thread only.
#include "core/language/ComboLangManager.h"
#include "core/language/IMultilang.h"
#include "security/device/SecurityBackup.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/lists/PlumeComboBox.h"

#include <functional>
#include <memory>
#include <string>

class CDeviceConfiguration : public PlumeDialog, public SecurityBackup, public IMultilangSupport {
public:
    static constexpr INT_PTR kDone = 0;
    static constexpr INT_PTR kCancelled = 1;
    static constexpr INT_PTR kSkipped = 3;
    // 0 or 1 protect, 2 remove the protection, 3 change the password.
    enum Action { kProtectFirstUse = 0, kProtect = 1, kRemove = 2, kChange = 3 };

    explicit CDeviceConfiguration(HWND parent);
    ~CDeviceConfiguration() override;

    void SetInitialAction(int action) { m_action = action; }
    int InitialAction() const { return m_action; }
    // What reads the drive letters again after a change of the areas (the
    // start-up window's, with the write test); its answer is the result of
    // the after-hook.
    void SetDriveLetterRefresh(std::function<bool()> refresh) { m_refreshLetters = std::move(refresh); }

    bool AfterDeviceChange() override;
    void Relabel() override;
    bool PreTranslateMessage(MSG& msg) override;

    // The serial number as the label shows it: a line break after the 25th
    // character of a longer one.
    static std::wstring WrapSerial(const std::wstring& serial);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnShowWindow(bool show, UINT status);
    void OnProtectClicked();
    void OnRemoveClicked();
    void OnChangeClicked();
    void OnEraseClicked();
    void OnLowLevelClicked();
    void OnLanguage();
    void SkipDialog();
    void OnDestroy();
    void EnableRow(int row, bool enable);
    void EnableOldForErase();
    bool Protect();
    bool RemoveProtection();
    bool ChangePassword();
    bool Erase();
    void ShowRefusal(UINT textId);
    void ShowSuccess(UINT textId);
    IUSBAdapter* Adapter() const { return GetAdapter(); }
    bool DevicePresent() const { return GetAdapter() && GetAdapter()->HasDevice(); }
    uint32_t Capabilities() const { return GetAdapter() ? GetAdapter()->GetCapabilities() : 0; }
    uint32_t SecurityFlags() const { return DevicePresent() ? GetAdapter()->GetSecurityFlags() : 0; }

    int m_action = 0;
    bool m_running = false;
    bool m_sawDevice = false;
    std::function<bool()> m_refreshLetters;
    std::wstring m_name, m_size, m_serial;
    std::wstring m_old, m_new, m_confirm, m_hint;
    HACCEL m_accelerators = nullptr;
    HICON m_bigIcon = nullptr, m_smallIcon = nullptr;
    HBITMAP m_picture = nullptr;
    PlumeGroupBox m_group;
    PlumeLabel m_infoLabels[6];
    PlumeLabel m_captions[4];
    PlumeEditBox m_edits[4];
    PlumeButton m_erase, m_lowLevel, m_protect, m_remove, m_change, m_ok, m_cancel;
    PlumeComboBox m_language;
    std::unique_ptr<ComboLangManager> m_languages;
};
