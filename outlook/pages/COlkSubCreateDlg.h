#pragma once
// The "Create && Sync" sub-page (template 162) of the Virudavo Rododir
// page: the profile pairs with their stores and folders in the folder tree
// (COlkSyncTree), "Add profile pair...", "Define filters..." and
// "Synchronize selected". Before a pair is synchronised the tree's checks
// and rules become the folders' sync mappings, which the manager follows;
// a rebuilt tree starts from those mappings. The last sync's date and time
// go to the Outlook ini file. UI thread only, except the first loading's
// worker (LoadPairsWorker), which reaches the windows through a queue to
// the UI thread.
#include "core/language/IMultilang.h"
#include "outlook/pages/COlkSyncTree.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw {
class ThreadQueue;
}

class COlkMainDlg;
class COlkSyncSession;

// "Date" and "Time" of the last Outlook sync from section "Settings" of
// the Outlook ini file (path variable g_szOlkIniFile), joined by a blank;
// empty when either is missing or empty.
std::wstring GetOutlookLastSyncText();

class COlkSubCreateDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    explicit COlkSubCreateDlg(HWND parent);
    ~COlkSubCreateDlg() override;

    void SetMainPage(COlkMainDlg* main) { m_main = main; }
    // The first loading, once: opens the page's session, sets the tree up
    // and fills it under a progress dialog, creating the backup of the
    // computer's only profile when nothing is paired yet.
    void EnsureLoaded();
    bool IsLoaded() const { return m_loaded; }
    // Synchronises the checked pairs; true when at least one was checked.
    bool SyncSelectedPairs();
    // True disables "Synchronize selected" and "Add profile pair...".
    void EnableCommands(bool profileActivated);
    void Relabel() override;

    // The commands, as their buttons run them.
    void OnAddProfilePair();
    void OnDefineFilters();
    void OnSynchronizeSelected();
    // A new backup on the device when deviceProfile is null.
    void CreatePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile);

    COlkSyncTree& Tree() { return m_tree; }
    void FillTree();
    void ClearTree();
    void AddPairToTree(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile);

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    struct Sizes {
        std::uint64_t computer = 0;
        std::uint64_t device = 0;
    };

    COlkSyncSession* Session() const;
    void OnShowWindow(bool show, UINT status);
    void OnClose();
    LRESULT OnTreeCheckChanged(NMHDR* header);
    void RefreshGauge();

    void LoadPairsWithProgress();
    static unsigned LoadPairsWorker(void* self);
    bool EnsureDefaultPair();
    bool PrepareDeviceStores(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile);
    bool OpenDeviceStorage(IQJOlkProfile* profile);
    IQJOlkMsgStoreInfo* FindPartnerStore(IQJOlkMsgStoreInfo* store, IQJOlkProfile* other, bool create);
    void RecordLastSyncTime();
    void ShowBox(UINT text, UINT picture, const std::wstring& suffix = std::wstring());

    // Tree building (COlkSubCreateTree.cpp).
    Sizes AddFolderChildren(CTreeListItem* parent, IQJOlkFolder* computer, IQJOlkFolder* device, bool fromMappings);
    void SetFolderRow(CTreeListItem* row, IQJOlkFolder* computer, IQJOlkFolder* device, const Sizes& sizes,
                      bool fromMappings);
    void SetStoreRow(CTreeListItem* row, IQJOlkMsgStoreInfo* computer, IQJOlkMsgStoreInfo* device, int rule,
                     const Sizes& sizes);
    void SetPairRow(CTreeListItem* row, int rule, const Sizes& sizes);
    void SetSizeColumns(CTreeListItem* row, const Sizes& sizes, bool computer, bool device);
    void SettleParentChecks(CTreeListItem* row);

    // Tree to mappings (COlkSubCreateTree.cpp).
    void ApplyPairRules(CTreeListItem* pairRow);
    int ApplyStoreRules(CTreeListItem* storeRow);
    int ApplyFolderRules(CTreeListItem* folderRow);

    COlkMainDlg* m_main = nullptr;
    COlkSyncTree m_tree;
    PlumeGroupBox m_group;
    PlumeButton m_addPair, m_filters, m_sync;
    std::vector<std::unique_ptr<OlkStoreRowRecord>> m_storeRecords;
    std::vector<std::unique_ptr<OlkFolderRowRecord>> m_folderRecords;
    // The UI thread's queue while the first loading's worker runs.
    fw::ThreadQueue* m_queue = nullptr;
    bool m_loaded = false;
    bool m_treeReady = false;
};
