#pragma once
// The restore sub-page (template 134) of the Virudavo Rododir Express page,
// reached through the manage sub-page's "Restore...": the identity kept in
// the chosen backup with the kinds of data a backup holds, and the place
// it goes to ("New user..." or an existing identity of this PC, which is
// replaced after a question). The restore runs in the worker dialog.
// UI thread only.
#include "core/language/IMultilang.h"
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "mailbackup/pages/BackupListPage.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/lists/PlumeListBox.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <functional>
#include <memory>
#include <vector>

class COutlookExpressMain;
class COutlookExpressProgressDlg;

class COutlookExpressSubRestore : public PlumeDialogTab, public COutlookExpressBackupClass, public IMultilangSupport {
public:
    COutlookExpressSubRestore(HWND parent, COutlookExpressMain* main);
    ~COutlookExpressSubRestore() override;

    void SetChosenBackup(const BackupListEntry& entry) { m_chosen = entry; }
    const BackupListEntry& ChosenBackup() const { return m_chosen; }
    void Relabel() override;
    void OnRestoreSelected();

    const std::vector<_IDENTITYINFO*>& Identities() const { return m_identities; }
    CTreeListCtrl& Tree() { return m_tree; }
    PlumeListBox& Places() { return m_places; }
    // Tests: called with the worker dialog before it runs.
    std::function<void(COutlookExpressProgressDlg&)> prepareWorker;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void Reload();
    void LoadBackupIdentities();
    void ReadIdentityBackup(const std::wstring& folder);
    void FreeIdentities();
    void FillIdentityTree();
    void FillPlaceList();
    void ClearPlaces();
    void OnShowWindow(bool show, UINT status);
    void OnCancelRestore();

    COutlookExpressMain* m_main;
    BackupListEntry m_chosen;
    std::vector<_IDENTITYINFO*> m_identities;
    std::vector<std::unique_ptr<_IDENTITYINFO>> m_placeRecords;
    CTreeListCtrl m_tree;
    fw::ImageList m_images;
    PlumeListBox m_places;
    PlumeButton m_restore, m_cancel;
    PlumeGroupBox m_outer, m_placeGroup;
};
