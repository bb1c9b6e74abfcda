#pragma once
// The modal window a sync page shows while the run object synchronises the
// pairs of one kind on its thread: it starts the run, shows the bar the run
// steps, lists every failed item (newest first) with both paths and the
// error text, and closes once the run has ended and the user says so, or
// by itself during Sync All when nothing failed.
//
// The run calls the dialog on the sync thread. There it only fills the bar;
// rows, the button and the end of the dialog are posted to the dialog's
// own thread, in the order the calls came.
#include "sync/engine/run/ISyncNotification.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeHyperLink.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/dialogs/ProgramIcons.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

class CSyncProfile;
class PlumeTab;

class CSyncProgressDlg : public PlumeDialog, public ISyncNotification {
public:
    // Registers with the run object for every kind.
    CSyncProgressDlg(CSyncProfile* run, HWND parent);
    // Unregisters (after the run's thread has returned) and frees the icons.
    ~CSyncProgressDlg() override;

    // ISyncNotification, on the sync thread.
    void OnItem(const std::wstring& computerPath, const std::wstring& devicePath, DWORD error) override;
    void OnSyncFinished() override;
    void OnProfileSynced(CProfile*) override {}

    bool AreDetailsShown() const { return m_detailsShown; }
    void ShowDetails(bool show);
    int GetFailureCount() const { return m_failures; }
    CTreeListCtrl& FailedList() { return m_list; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    struct Row {
        std::wstring computer;
        std::wstring device;
        DWORD error;
    };

    void OnDetailsLink();
    void OnDestroy();
    LRESULT OnRowsPosted(WPARAM, LPARAM);
    LRESULT OnFinishedPosted(WPARAM, LPARAM);
    void Place(UINT id, int x, int y, int cx, int cy);
    void Shift(HWND control, int dy);
    bool IsFinishedEnabled() const;

    CSyncProfile* m_run;
    ProgramIcons m_icons;
    PlumeTab* m_panel = nullptr;
    CTreeListCtrl m_list;
    PlumeProgressBar m_bar;
    PlumeButton m_finished;
    PlumeHyperLink m_link;
    PlumeLabel m_label;
    bool m_detailsShown = true;
    int m_heightChange = 0;

    std::mutex m_lock;
    std::deque<Row> m_posted;
    std::atomic<int> m_failures{0};
};
