#pragma once
// The workstation-lock page (template 561): the lock time and the hint the
// lock window shows, Start/Stop that arms and disarms the lock, and Shut
// Down that arms it and powers the PC off. Rows 32, 33 and 37 of the
// settings hold what it shows. UI thread only.
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/lists/PlumeComboBox.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"

#include <array>
#include <string>

class AppConfiguration;
class DeskboltController;

// The calls that power the PC off; tests give their own so that nothing
// shuts down.
struct DeskboltPowerCalls {
    // Enables the shutdown privilege of the process token; false when the
    // token cannot be opened or the adjustment reports any error.
    bool (*enableShutdownPrivilege)();
    bool (*exitWindows)(UINT flags, DWORD reason);
};
// null: the system's calls.
void SetDeskboltPowerCalls(const DeskboltPowerCalls* calls);

class DeskboltDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    static constexpr UINT kPowerOffFlags = EWX_POWEROFF | EWX_FORCEIFHUNG;

    // controller may be null (the lock is not running): the page then only
    // keeps the lock time and the hint.
    DeskboltDlg(HWND parent, DeskboltController* controller, AppConfiguration* settings);
    ~DeskboltDlg() override;

    void Relabel() override;
    bool IsArmed() const { return m_armed; }
    // What the status label shows.
    const std::wstring& StatusText() const { return m_labels[2].GetText(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnStartStop();
    void OnLockTimeChange();
    void OnHintChange();
    void OnShutDown();
    // Runs the lock-picture dialog modally.
    void OnAddPicture();
    std::wstring Folder(const wchar_t* variable) const;
    // Arms the lock (row 32 and the Run value); false, with the reason told
    // and the lock left disarmed, when it cannot be.
    bool Arm();
    void Disarm();
    void Tell(UINT stringId);

    DeskboltController* m_controller;
    AppConfiguration* m_settings;
    bool m_armed = false;
    bool m_quiet = true;   // the page, not the user, is changing the hint edit
    std::wstring m_hint;
    PlumePicture m_banner;
    PlumeComboBox m_lockTime;
    PlumeEditBox m_hintEdit;
    std::array<PlumeLabel, 4> m_labels;
    std::array<PlumeButton, 4> m_buttons;
};
