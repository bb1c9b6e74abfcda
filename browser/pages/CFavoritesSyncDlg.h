#pragma once
// The "Favorites Sync" page (template 120) of the Internet Options page:
// the browser (Internet Explorer or Firefox), one of the five rules of
// SyncBookmark and Synchronize, which closes Firefox when needed, decrypts
// the favourites area while data encryption is on, runs the merge under the
// progress dialog, records browser, rule and time in "My Favorites.ini" and
// encrypts the area again. Sync All runs the same command. UI thread only.
#include "browser/adapter/InternetAdapter.h"
#include "browser/pages/BrowserPageHooks.h"
#include "browser/sync/SyncBookmark.h"
#include "core/language/IMultilang.h"
#include "sync/engine/CProfile.h"
#include "ui/buttons/CButtonTips.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"

#include <memory>

class CFavoritesSyncDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    enum Browser { kNoBrowser = 0, kInternetExplorer = 1, kFirefox = 2 };

    CFavoritesSyncDlg(HWND parent, BrowserPageHooks hooks = {});
    ~CFavoritesSyncDlg() override;

    // The Synchronize command; true when the merge (and the encryption that
    // follows it) succeeded.
    bool RunFavoritesSync();
    void Relabel() override;

    int Rule() const { return m_rule; }
    int ChosenBrowser() const { return m_browser; }
    void UpdateRuleExplanation();

protected:
    bool OnInitDialog() override;
    void OnOK() override { RunFavoritesSync(); }
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnInternetExplorer();
    void OnFirefox();
    void ChooseBrowser(Browser browser);
    void OnToComputer() { SelectRule(IDC_TO_COMPUTER, false); }
    void OnBothWays() { SelectRule(IDC_BOTH_WAYS, false); }
    void OnToDevice() { SelectRule(IDC_TO_DEVICE, false); }
    void OnClearChanged();
    void SelectRule(UINT button, bool restoring);
    void ComputeRule();
    void SetRuleButtonsBackground();
    bool IsChecked(UINT id) const { return IsButtonChecked(m_hwnd, id); }
    void Check(UINT id, bool checked) { CheckButton(m_hwnd, id, checked); }
    bool ShowError(LPCWSTR text);
    bool Merge();

    static constexpr UINT IDC_TO_COMPUTER = 1034, IDC_BOTH_WAYS = 1035, IDC_TO_DEVICE = 1036;

    BrowserPageHooks m_hooks;
    CProfile m_settings;
    SyncBookmark m_merge;
    int m_rule = 0;
    int m_browser = kNoBrowser;
    std::unique_ptr<InternetAdapter> m_adapter;
    PlumeButton m_ie;
    PlumeButton m_firefox;
    CButtonTips m_toComputer;
    CButtonTips m_bothWays;
    CButtonTips m_toDevice;
    PlumeButton m_clearComputer;
    PlumeButton m_clearDevice;
    PlumeButton m_synchronize;
    PlumeLabel m_explanation;
    PlumeGroupBox m_explanationGroup;
    PlumeGroupBox m_computerGroup;
    PlumeGroupBox m_deviceGroup;
    PlumePicture m_computerPicture;
    PlumePicture m_devicePicture;
};
