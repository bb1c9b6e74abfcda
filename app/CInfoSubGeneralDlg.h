#pragma once
// The General Settings sub-page of the Settings page (template 169): the
// drive launcher's Autorun option, switched through LauncherSettings, and the
// Ctrl+F11 hot key that runs Sync All while the launcher's One Touch Sync
// option is on (its group is laid out but hidden). UI thread only.
#include "app/LauncherSettings.h"
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pages/PlumeDialogTab.h"

class ISyncAllOwner;

class CInfoSubGeneralDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    static constexpr int kHotKeyId = 1;

    explicit CInfoSubGeneralDlg(HWND parent);
    ~CInfoSubGeneralDlg() override;

    // Whose Sync All the hot key runs.
    void SetOwner(ISyncAllOwner* owner) { m_owner = owner; }
    bool IsHotKeyRegistered() const { return m_hotKeyRegistered; }
    // The buttons and the hot key follow the launcher's settings file.
    void RefreshLauncherOptions();
    void Relabel() override;

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnAutoRun();
    void OnShowWindow(bool show, UINT status);
    void OnActivate(UINT state, HWND other, bool minimized);
    LRESULT OnHotKey(WPARAM id, LPARAM);
    bool OnEraseBkgnd(HDC) { return true; }
    void OnDestroy();

    LauncherSettings m_settings;
    ISyncAllOwner* m_owner = nullptr;
    bool m_hotKeyRegistered = false;
    PlumeGroupBox m_autoRunGroup;
    PlumeGroupBox m_oneTouchGroup;
    PlumeLabel m_autoRunLabel;
    PlumeLabel m_oneTouchLabel;
    PlumeButton m_autoRun;
    PlumeButton m_oneTouch;
};
