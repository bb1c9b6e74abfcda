#pragma once
// The launcher options dialog (template 173) that the start-up shows until
// the user ticks "Do not show this dialog again.": the Autorun option of the
// drive launcher, switched through LauncherSettings. The One Touch Sync group
// is laid out but hidden. Modal, UI thread only.
#include "app/LauncherSettings.h"
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

class CLaunchSettingsDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit CLaunchSettingsDlg(HWND parent);
    ~CLaunchSettingsDlg() override;

    // Runs the dialog modally when VerboseStart is on; else 0 at once.
    int ShowIfWanted();
    void Relabel() override;

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnShowWindow(bool show, UINT status);
    void OnActivate(UINT state, HWND other, bool minimized);
    void OnAutoRun();
    void OnOneTouchSync();
    void OnDontShow();
    void OnDontShowLabel();
    void OnDestroy();
    void Refresh();

    LauncherSettings m_settings;
    bool m_dontShow = false;
    PlumeGroupBox m_autoRunGroup;
    PlumeGroupBox m_oneTouchGroup;
    PlumeButton m_autoRun;
    PlumeButton m_oneTouch;
    PlumeButton m_ok;
    PlumeButton m_dontShowBox;
    PlumeLabel m_intro;
    PlumeLabel m_autoRunLabel;
    PlumeLabel m_oneTouchLabel;
    PlumeLabel m_dontShowLabel;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
