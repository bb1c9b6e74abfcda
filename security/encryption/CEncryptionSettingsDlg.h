#pragma once
// The "Encryption Settings" page (150) of the Security Settings container:
// turns the encryption of the data areas on, off, or to a new password
// through DataEncryptionChange, one progress dialog per area. UI thread.
#include "core/language/IMultilang.h"
#include "security/device/SecurityBackup.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>
#include <string>

class AppConfiguration;

constexpr size_t kMaxEncryptionPasswordChars = 20;
constexpr size_t kMaxEncryptionHintChars = 40;
constexpr int kHintEditLimit = 50;

// The first rule a new password breaks, as the message id (0: none);
// limit receives the number the message's %d shows. Lengths in UTF-16 units.
UINT CheckNewPasswordRules(bool hasFreeSpace, const std::wstring& password, const std::wstring& confirmation,
                           const std::wstring& hint, int& limit);

class CEncryptionSettingsDlg : public PlumeDialogTab, public SecurityBackup, public IMultilangSupport {
public:
    // mainWindow receives WM_USER+14/15; reloadExtension reloads the start-up
    // window's cached encrypted-file-extension flag.
    CEncryptionSettingsDlg(HWND parent, AppConfiguration& settings, HWND mainWindow,
                           std::function<void()> reloadExtension, std::function<void(bool)> setBusy = {});
    ~CEncryptionSettingsDlg() override;

    void Relabel() override;
    bool HasFreeSpace() override;
    bool BeforeEncryptionChange() override;
    bool AfterDeviceChange() override;
    void RefreshState();

    // The password vault's database follows the data-encryption password:
    // it is made plain (its key under the vault database password) before
    // the password changes or goes, and sealed under whatever password is in
    // effect afterwards. A vault that cannot be made plain stops the change.
    bool EncryptAllAreas(const std::wstring& password, const std::wstring& hint);
    bool DecryptAllAreas();
    bool ChangeAllAreas(const std::wstring& password, const std::wstring& hint);

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnApply();
    void EnableForProtect() { EnablePairs(false, true); }
    void EnableForUnprotect();
    void EnableForChange() { EnablePairs(true, true); }
    void EnablePairs(bool oldPair, bool newPairs);
    void ShowError(UINT textId, int limit = -1);
    bool DeviceAvailable() const;
    bool IsEncryptionOn();
    UINT StatusText();
    template <typename Body> bool WithEngine(Body body);
    static std::wstring VaultDatabasePath();
    bool UnsealVault();
    void SealVault();

    AppConfiguration& m_settings;
    HWND m_mainWindow;
    std::function<void()> m_reloadExtension;
    std::function<void(bool)> m_setBusy;
    std::wstring m_old, m_new, m_confirm, m_hint;
    PlumeGroupBox m_changeGroup, m_currentGroup, m_passwordGroup;
    PlumeButton m_protect, m_none, m_change, m_apply;
    PlumeLabel m_status, m_cipher, m_captions[4];
    PlumeEditBox m_edits[4];
};
