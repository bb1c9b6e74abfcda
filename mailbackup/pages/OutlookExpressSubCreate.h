#pragma once
// The create sub-page (template 131) of the Virudavo Rododir Express page:
// the PC's Outlook Express identities in a tree with their sizes, one of
// them checked at a time, its store size reserved on the device gauge
// (kind 1), and "Create Backup" run in the worker dialog. The identity
// that Virudavo Rododir Express made for the device is never listed.
// UI thread only.
#include "core/language/IMultilang.h"
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <cstdint>
#include <memory>
#include <vector>

class COutlookExpressMain;

// The sixteen-pixel pictures of the identity trees, in picture-index order.
void LoadIdentityTreeImages(fw::ImageList& images, int count);
// The seven child rows under an identity row (text and picture); the
// address book's picture differs between the create and restore trees.
void AddIdentityKindRows(CTreeListCtrl& tree, CTreeListItem* identityRow, int addressBookPicture);

class COutlookExpressSubCreate : public PlumeDialogTab, public COutlookExpressBackupClass, public IMultilangSupport {
public:
    COutlookExpressSubCreate(HWND parent, COutlookExpressMain* main);
    ~COutlookExpressSubCreate() override;

    void Relabel() override;
    // The page's state for the tests and the main window.
    CTreeListCtrl& Tree() { return m_tree; }
    const std::vector<_IDENTITYINFO*>& Identities() const { return m_identities; }
    std::uint64_t ReservedSize() const { return m_reserved; }
    bool IsCreateAllowed() const { return m_createAllowed; }
    // The identity row of a record, or null.
    CTreeListItem* RowOf(const _IDENTITYINFO* identity) const;
    void OnCreateBackup();

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void Reload();
    void ClearIdentities();
    void ListIdentities();
    void AddIdentityRow(CTreeListItem* root, _IDENTITYINFO* record);
    void OnIdentityCheckChanged(CTreeListItem* row);
    bool MarkSelectedIdentities();
    std::vector<CTreeListItem*> IdentityRows() const;
    void OnShowWindow(bool show, UINT status);
    LRESULT OnCheckChanged(NMHDR* header);

    COutlookExpressMain* m_main;
    CTreeListCtrl m_tree;
    fw::ImageList m_images;
    PlumeButton m_create;
    PlumeGroupBox m_group;
    std::wstring m_backupsFolder;
    std::vector<_IDENTITYINFO*> m_identities;
    std::uint64_t m_reserved = 0;
    bool m_createAllowed = false;
    // Set while the page itself changes check marks.
    bool m_changingChecks = false;
};
