#pragma once
// The "Run Backup" sub-page (template 158) of the Virudavo Rododir page:
// the Outlook profiles kept on the device, one of which this computer's
// Outlook can run (activate) and stop again (deactivate), and the removal
// of a backup from the device. While a profile is activated the page's
// button reads "Stop" and the synchronising commands are locked. UI thread
// only.
#include "core/language/IMultilang.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/lists/PlumeListBox.h"

class COlkMainDlg;

class COlkSubActivateDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    explicit COlkSubActivateDlg(HWND parent);
    ~COlkSubActivateDlg() override;

    void SetMainPage(COlkMainDlg* main) { m_main = main; }
    bool IsProfileActivated() const { return m_activated; }
    // 0, -6 when Outlook runs and the user cancelled, or the manager's code.
    int ActivateProfile(int index);
    int DeactivateProfile();
    // True disables "Remove backup", false enables it.
    void EnableRemove(bool profileActivated);
    void OnRunBackup();
    void OnRemoveBackup();
    void Relabel() override;

    PlumeListBox& List() { return m_list; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void SetupImageList();
    void FillList();
    LRESULT OnListDblClk(NMHDR*);
    void OnShowWindow(bool show, UINT status);

    COlkMainDlg* m_main = nullptr;
    PlumeLabel m_label;
    PlumeListBox m_list;
    fw::ImageList m_images;
    PlumeButton m_run;
    PlumeButton m_remove;
    bool m_activated = false;
};
