#pragma once
// The "Zu Varuz Izudiraz" page (template 121) of the Internet Options page:
// the browser choice, Activate (a no-trace session of that browser), Start
// (the session's browser) and the two groups that delete traces from the
// computer or, while a session runs, from the device. The page owns the
// engine of the running session; the main window ends it through
// DisableNoTraceBrowsing when it closes. UI thread only.
#include "browser/pages/BrowserPageHooks.h"
#include "browser/safe/SafeInternet.h"
#include "core/language/IMultilang.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

#include <array>
#include <memory>

class CInternetExplorerDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    CInternetExplorerDlg(HWND parent, BrowserPageHooks hooks = {});
    ~CInternetExplorerDlg() override;

    // Ends the session for the main window's close; false when the user kept
    // the browser windows.
    bool DisableNoTraceBrowsing(bool silent) { return EndNoTraceSession(silent); }
    bool EndNoTraceSession(bool silent);
    void StartNoTraceSession();
    bool SwitchSession(bool start);
    void DeleteTracesCommand(bool onDevice);
    void RefreshState();
    void OnLaunchBrowser();
    void Relabel() override;

    bool IsSessionActive() const { return m_engine && m_engine->IsEnabled(); }
    ISafeInternet* RunningEngine() const { return m_engine.get(); }
    int BrowserChoice() const { return m_browser; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void InitBrowserChoice();
    void OnActivate();
    void OnInternetExplorer() { OnBrowserButton(1); }
    void OnFirefox() { OnBrowserButton(2); }
    void OnBrowserButton(int browser);
    void OnComputerDelete() { DeleteTracesCommand(false); }
    void OnDeviceDelete() { DeleteTracesCommand(true); }
    void OnComputerCheckChanged() { OnGroupCheckChanged(false); }
    void OnDeviceCheckChanged() { OnGroupCheckChanged(true); }
    void OnComputerSelectAll() { OnSelectAll(false); }
    void OnDeviceSelectAll() { OnSelectAll(true); }
    void OnGroupCheckChanged(bool device);
    void OnSelectAll(bool device);
    void SetComputerGroupChecks(bool checked) { SetGroupChecks(false, checked); }
    void SetDeviceGroupChecks(bool checked) { SetGroupChecks(true, checked); }
    void SetGroupChecks(bool device, bool checked);
    bool IsChecked(UINT id) const { return IsButtonChecked(m_hwnd, id); }
    void Check(UINT id, bool checked) { CheckButton(m_hwnd, id, checked); }
    std::unique_ptr<ISafeInternet> MakeEngine() const;
    void ShowFailure(LPCWSTR text);

    BrowserPageHooks m_hooks;
    std::unique_ptr<ISafeInternet> m_engine;
    IoProgressDlg m_progress;
    int m_browser = 0;
    std::array<PlumeGroupBox, 3> m_groups;
    std::array<PlumeButton, 16> m_buttons;
    PlumeLabel m_explanation;
};
