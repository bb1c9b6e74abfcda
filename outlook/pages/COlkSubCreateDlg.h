#pragma once
// The "Create && Sync" sub-page (template 162) of the Virudavo Rododir
// page. For now an empty page: it opens the page's session the first time
// it is shown and has no pairs to synchronise yet. UI thread only.
#include "core/IMultilang.h"
#include "ui/PlumeDialogTab.h"

class COlkMainDlg;

class COlkSubCreateDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    explicit COlkSubCreateDlg(HWND parent);
    ~COlkSubCreateDlg() override;

    void SetMainPage(COlkMainDlg* main) { m_main = main; }
    // The first loading, once: opens the page's session.
    void EnsureLoaded();
    // Synchronises the checked pairs; true when at least one was checked.
    bool SyncSelectedPairs();
    // True disables the synchronising commands, false enables them.
    void EnableCommands(bool profileActivated);
    void Relabel() override {}

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    COlkMainDlg* m_main = nullptr;
    bool m_loaded = false;
};
