#pragma once
// The Folder Synchronization page (template 119): the list of folder pairs
// with Add, Properties and Delete, a context menu, and Synchronize, which
// runs the ticked pairs through the main window's run object under the
// modal progress dialog. Sync All calls RunSync as well. UI thread only;
// the run's notifications arrive on the sync thread and post their window
// work here.
#include "core/language/IMultilang.h"
#include "sync/engine/PairNames.h"
#include "sync/engine/run/ISyncNotification.h"
#include "sync/pages/CProfileList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"

#include <functional>
#include <string>

class CProfile;
class CSyncProfile;
class FolderEntry;

class CFolderSyncDlg : public PlumeDialogTab, public ISyncNotification, public IMultilangSupport {
public:
    CFolderSyncDlg(CSyncProfile* run, HWND parent);
    ~CFolderSyncDlg() override;

    // The main window's busy flag, held for the whole of each command.
    void SetBusyHandler(std::function<void(bool)> handler) { m_busy = std::move(handler); }
    // A controller device keeps its data behind its own login, so Open
    // stays available there while data encryption is on.
    void SetControllerDevice(bool controller) { m_controller = controller; }

    // True when the run ended without an exception and without a failed
    // item (what Sync All reports).
    bool RunSync();
    void LoadProfilesIfNeeded();
    void OnSelectionChanged(bool selected);
    void OnCheckChanged(CTreeListItem* item, bool ticked);
    void OnAddFolder();
    void OnFolderProperties();
    void OnDeleteFolder();
    void OnOpenFolder();

    // The pair as the dialog would give it, without the dialog.
    void AddFolder(FolderEntry& entry);
    // Renames and edits the selected pair; false when a move failed and the
    // pair kept its old name.
    bool ApplyProperties(FolderEntry& entry);
    // Removes the selected pair's device copy on a worker under the progress
    // dialog and, once neither its folder nor its archive is left, the pair;
    // false when something stayed.
    bool DeleteSelectedFolder();

    CProfileList& List() { return m_list; }

    // ISyncNotification, on the sync thread.
    void OnSyncFinished() override {}
    void OnProfileSynced(CProfile* profile) override;
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    // Enter runs Synchronize only while its button is enabled.
    void OnOK() override
    {
        if (m_synchronize.IsWindowEnabled())
            RunSync();
    }
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    LRESULT OnListSelChanged(NMHDR*);
    LRESULT OnListCheckChanged(NMHDR*);
    LRESULT OnListRightClick(NMHDR*);
    LRESULT OnListDoubleClick(NMHDR*);
    LRESULT OnRowSynced(WPARAM, LPARAM);
    void OnShowWindow(bool show, UINT status);
    void UpdateSynchronize();
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }
    void WriteLastFolderSync(CProfile& profile);
    static unsigned DeleteFolderWorker(void* job);

    bool m_loaded = false;
    bool m_controller = false;
    CSyncProfile* m_run;
    HMENU m_menu = nullptr;
    CProfileList m_list;
    PlumeButton m_synchronize;
    PlumeButton m_add;
    PlumeButton m_properties;
    PlumeButton m_delete;
    PlumeGroupBox m_frame;
    std::function<void(bool)> m_busy;
};
