#pragma once
// The Lost & Found host page (template 525): a title, one centred tab
// ("Lost && Found") and the classic page below it. It also builds the
// StuffBak page's tab button, which it does not list. The main window
// creates it modeless as a child of its page area; UI thread only.
#include "core/language/IMultilang.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

class AppConfiguration;
class CLostAndFoundDlg;
class CStuffBakDlg;

class CLostAndFoundMainDlg : public PlumeDialog, public IMultilangSupport {
public:
    // settings keep the StuffBak page's choice (row 30); may be null.
    explicit CLostAndFoundMainDlg(HWND parent, AppConfiguration* settings = nullptr);
    ~CLostAndFoundMainDlg() override;

    void Relabel() override;
    void ShowPage(UINT pageId);
    void EnableClassicTab();

    CLostAndFoundDlg* ClassicPage() const;
    CStuffBakDlg* StuffBakPage() const { return m_stuffBak; }
    PageContainer& Pages() { return m_pages; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    void OnStuffBakTab();
    void OnClassicTab();
    void OnDestroy();

    HWND m_parent;
    AppConfiguration* m_settings;
    // Built but not listed: the host destroys it with itself.
    CStuffBakDlg* m_stuffBak = nullptr;
    PageContainer m_pages;
    PlumeLabel m_title;
    PlumeButton m_stuffBakTab;
    PlumeButton m_classicTab;
};
