#pragma once
// The workstation-lock host page (template 584): the caption "Desk-Bolt"
// and a frame holding the one page, DeskboltDlg. The main window creates it
// modeless as a child of its page area; UI thread only.
#include "core/language/IMultilang.h"
#include "ui/pages/PageContainer.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

class AppConfiguration;
class DeskboltController;
class DeskboltDlg;

class DeskboltMainDlg : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr UINT kPageId = 561;

    // controller may be null (the lock is not running).
    DeskboltMainDlg(HWND parent, DeskboltController* controller, AppConfiguration* settings);
    ~DeskboltMainDlg() override;

    void Relabel() override;
    DeskboltDlg* Page() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnShowWindow(bool show, UINT status);
    void OnDestroy();

    HWND m_parent;
    DeskboltController* m_controller;
    AppConfiguration* m_settings;
    PageContainer m_pages;
    PlumeLabel m_title;
};
