#pragma once
// The profile-pair dialog (template 166): an Outlook profile of this
// computer without a backup, paired with a new backup on the device or with
// a device profile that has no partner here. The create-and-sync page runs
// it for "Add profile pair..." and, without showing it, lets it make the
// automatic choice of the first loading (AutoSelectPair, any thread).
// Modal, UI thread only.
#include "core/language/IMultilang.h"
#include "outlook/mapi/OlkObjects.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/lists/PlumeComboBox.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/dialogs/ProgramIcons.h"

#include <array>

class COlkMainDlg;
class COlkSyncSession;

class COlkProfilePairDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit COlkProfilePairDlg(HWND parent = nullptr);
    ~COlkProfilePairDlg() override;

    void SetMainPage(COlkMainDlg* main) { m_main = main; }
    // After IDOK: the chosen computer profile, and the device profile or
    // null for a new backup.
    IQJOlkProfile* GetComputerProfile() const { return m_computer; }
    IQJOlkProfile* GetDeviceProfile() const { return m_device; }
    // The computer's only profile with a new backup, when every device
    // profile already has its partner here; no window.
    bool AutoSelectPair();
    // The same choice without a dialog object (the first loading's worker):
    // the computer profile, or null.
    static IQJOlkProfile* AutoSelectComputerProfile(COlkSyncSession* session);
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    COlkSyncSession* Session() const;
    void FillComputerCombo();
    void FillDeviceCombo();
    void SelectComputerDefault();
    void SelectDeviceDefault();
    void ShowPlaceholder(PlumeComboBox& combo);
    int CountUnpairedComputerProfiles() const;
    void WarnOutlook2003();
    void ShowPasswordNotice();
    // Text with a "Don't show this message again" box; a ticked box
    // writes "0" to the settings row.
    void ShowOnce(int row, UINT text, UINT picture);
    void Refuse(UINT text);
    void OnComputerEdit();
    void OnDeviceEdit();
    void OnDestroy();

    COlkMainDlg* m_main = nullptr;
    IQJOlkProfile* m_computer = nullptr;
    IQJOlkProfile* m_device = nullptr;
    PlumeComboBox m_computerCombo, m_deviceCombo;
    PlumeGroupBox m_computerGroup, m_deviceGroup;
    std::array<PlumePicture, 2> m_pictures;
    PlumeButton m_ok, m_cancel;
    ProgramIcons m_icons;
};
