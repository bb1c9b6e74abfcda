#pragma once
// The Outlook Express backup list sub-pages of the Virudavo Rododir Express
// page: manage (133: Remove, Restore...) and run (132: Run Outlook
// Express on a backup's identity). UI thread only.
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "mailbackup/pages/BackupListPage.h"

class COutlookExpressMain;
class COutlookExpressSubRestore;

class COutlookExpressSubManage : public BackupListPage {
public:
    COutlookExpressSubManage(HWND parent, COutlookExpressMain* main);

    void SetRestorePage(COutlookExpressSubRestore* page) { m_restore = page; }
    void Relabel() override;
    void OnRemove();
    void OnRestore();
    COutlookExpressBackupClass& Engine() { return m_engine; }

protected:
    void OnRightButton() override { OnRestore(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    COutlookExpressMain* m_main;
    COutlookExpressSubRestore* m_restore = nullptr;
    COutlookExpressBackupClass m_engine;
};

class COutlookExpressSubView : public BackupListPage {
public:
    COutlookExpressSubView(HWND parent, COutlookExpressMain* main);

    void Relabel() override;
    void OnRun();

protected:
    void OnRightButton() override { OnRun(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    COutlookExpressMain* m_main;
};
