#pragma once
// The main window's "Settings" page (template 167): a caption, three tab
// buttons (General Settings 169, "Sync All" Settings 171, Device
// Information 146) and the sub-page below them. The main window reaches
// the Sync All page through it: the ticked areas, the schedule after a
// run, and the page itself when nothing is ticked. The General Settings and
// Device Information pages are empty until their contents are built. UI
// thread only.
#include "core/language/IMultilang.h"
#include "app/CVelmoraDlg.h"
#include "sync/syncall/CInfoSubSyncallDlg.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <array>

class AppConfiguration;

class CInfoMainDlg : public PlumeDialog,
                     public IMultilangSupport,
                     public ISyncAllOwner,
                     public ISyncAllSettingsPage {
public:
    static constexpr UINT kDeviceInformationPage = 146;
    static constexpr UINT kGeneralPage = 169;
    static constexpr UINT kSyncAllPage = 171;

    CInfoMainDlg(CVelmoraDlg& main, AppConfiguration* settings, HWND parent);
    ~CInfoMainDlg() override;

    PageDialog* GetPage(UINT pageId) const { return m_pages.FindPage(pageId); }
    CInfoSubSyncallDlg* SyncAllPage() const;
    // Ticks the page's tab button (none for -1) and shows that page.
    void SelectPage(int pageId);
    int CurrentPage() const { return m_pages.GetCurrentPageId(); }
    void Relabel() override;

    // ISyncAllOwner: the schedule's run.
    void RunSyncAll(bool report) override { m_main.RunSyncAll(report); }
    // ISyncAllSettingsPage
    bool IsAreaChecked(SyncAllArea area) override;
    void ShowSyncAllPage() override;
    void UpdateSchedule() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    void OnGeneralTab() { SelectPage(kGeneralPage); }
    void OnSyncAllTab() { SelectPage(kSyncAllPage); }
    void OnDeviceTab() { SelectPage(kDeviceInformationPage); }
    void OnShowWindow(bool show, UINT status);
    void OnActivate(UINT state, HWND other, bool minimized);
    void OnClose();
    void OnDestroy();

    CVelmoraDlg& m_main;
    AppConfiguration* m_settings;
    HWND m_parent;
    PageContainer m_pages;
    PlumeLabel m_caption;
    std::array<PlumeButton, 3> m_tabs;   // 1393, 1396, 1398
};
