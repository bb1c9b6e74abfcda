#pragma once
// The Virudavo Rododir Express page (template 130) that the main window
// shows for its mail button where Outlook Express is in use: a title, the
// tab buttons Create, Run and Manage, and a frame holding the create (131),
// run (132), manage (133) and restore (134) sub-pages. The page is the
// program's portable Outlook Express use (CSafeOutlookExpress): the run
// sub-page starts it and the manage sub-page ends it. UI thread only.
#include "core/language/IMultilang.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>
#include <initializer_list>

class AppConfiguration;
class IDiskSizeManager;
class COutlookExpressSubCreate;
class COutlookExpressSubView;
class COutlookExpressSubManage;
class COutlookExpressSubRestore;

// The mail pages' colours: the page on its host's background, the title in
// the title colour, the tab buttons on the page's background.
void ApplyMailPageColours(PlumeDialog& page, HWND parent, PlumeLabel& title, std::initializer_list<PlumeButton*> tabs);

class COutlookExpressMain : public PlumeDialog, public CSafeOutlookExpress, public IMultilangSupport {
public:
    static constexpr int kCreateTab = 0, kViewTab = 1, kManageTab = 2, kRestoreTab = 3;

    // settings: where "data encryption on" is read; gauge: the device's
    // capacity gauge (may be null); busy: the main window's busy mark.
    COutlookExpressMain(HWND parent, AppConfiguration* settings, IDiskSizeManager* gauge,
                        std::function<void(bool)> busy = nullptr);
    ~COutlookExpressMain() override;

    void SelectTab(int tab);
    void Relabel() override;

    AppConfiguration* Settings() const { return m_settings; }
    IDiskSizeManager* Gauge() const { return m_gauge; }
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }

    COutlookExpressSubCreate* CreatePage() const { return m_create; }
    COutlookExpressSubView* ViewPage() const { return m_view; }
    COutlookExpressSubManage* ManagePage() const { return m_manage; }
    COutlookExpressSubRestore* RestorePage() const { return m_restore; }
    PageContainer& Pages() { return m_pages; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    void ApplyColours();
    void OnCreateTab() { SelectTab(kCreateTab); }
    void OnViewTab() { SelectTab(kViewTab); }
    void OnManageTab() { SelectTab(kManageTab); }
    void OnDestroy();

    HWND m_parent;
    AppConfiguration* m_settings;
    IDiskSizeManager* m_gauge;
    std::function<void(bool)> m_busy;
    PageContainer m_pages;
    COutlookExpressSubCreate* m_create = nullptr;
    COutlookExpressSubView* m_view = nullptr;
    COutlookExpressSubManage* m_manage = nullptr;
    COutlookExpressSubRestore* m_restore = nullptr;
    PlumeLabel m_title;
    PlumeButton m_createTab, m_viewTab, m_manageTab;
};
