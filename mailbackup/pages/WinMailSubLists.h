#pragma once
// The Windows Mail backup list sub-pages of the Portable Windows Mail page:
// manage (529: Remove, Restore...) and run (531: Run or Stop Windows Mail
// on a backup). UI thread only (RunRestore on its worker).
#include "mailbackup/pages/BackupListPage.h"
#include "ui/progress/IoProgressDlg.h"

class CWinMailMainDlg;
class IDiskSizeManager;

class CWinMailSubManageDlg : public BackupListPage {
public:
    CWinMailSubManageDlg(HWND parent, CWinMailMainDlg* main);

    void Relabel() override;
    void OnRemove();
    void OnRestore();

protected:
    void OnRightButton() override { OnRestore(); }
    std::wstring GetInfoText(const std::wstring& folder) override;

private:
    FW_DECLARE_MESSAGE_MAP()

    static unsigned __stdcall RunRestore(void* self);

    CWinMailMainDlg* m_main;
    IoProgressDlg m_progress;
    std::wstring m_restoreFolder;
};

class CWinMailSubViewDlg : public BackupListPage {
public:
    CWinMailSubViewDlg(HWND parent, CWinMailMainDlg* main);

    void Relabel() override;
    void OnRunOrStop();
    bool IsRunning() const { return m_running; }
    // The run was ended elsewhere (a removal or a restore): the button
    // offers a start again.
    void OnRunEnded();
    const std::wstring& RunButtonText() const { return m_right.GetCaption(); }

protected:
    void OnRightButton() override { OnRunOrStop(); }
    std::wstring GetInfoText(const std::wstring& folder) override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void StartOnBackup();
    void StopOnBackup();
    void OnSetDefault() {}
    void ShowRunText();

    CWinMailMainDlg* m_main;
    bool m_running = false;
};
