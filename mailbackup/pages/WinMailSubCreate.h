#pragma once
// The create sub-page (template 527) of the Portable Windows Mail page:
// the one identity of Windows Mail, "Main Identity", with its store size,
// checked to reserve that size on the device gauge (kind 1), and "Create
// Backup" run by the page's engine on its thread under a progress dialog.
// UI thread only (RunBackup on its worker).
#include "core/language/IMultilang.h"
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <cstdint>
#include <string>
#include <vector>

class CWinMailMainDlg;

class CWinMailSubCreateDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    CWinMailSubCreateDlg(HWND parent, CWinMailMainDlg* main);
    ~CWinMailSubCreateDlg() override;

    void Relabel() override;
    void OnCreateBackup();

    CTreeListCtrl& Tree() { return m_tree; }
    const std::vector<_IDENTITYINFO*>& Identities() const { return m_identities; }
    std::uint64_t ReservedSize() const { return m_reserved; }
    bool IsCreateAllowed() const { return m_createAllowed; }
    CTreeListItem* IdentityRow() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void Reload();
    void ClearIdentities();
    void ListIdentities();
    void OnIdentityCheckChanged(CTreeListItem* row);
    void OnShowWindow(bool show, UINT status);
    LRESULT OnCheckChanged(NMHDR* header);
    static unsigned __stdcall RunBackup(void* self);
    bool CreateBackupFolder(const std::wstring& backupsFolder);

    CWinMailMainDlg* m_main;
    CTreeListCtrl m_tree;
    fw::ImageList m_images;
    PlumeButton m_create;
    PlumeGroupBox m_group;
    IoProgressDlg m_progress;
    std::wstring m_backupsFolder;
    std::wstring m_newBackupFolder;
    // Its "Date", written only once the backup is complete (the lists find
    // backups by it).
    std::wstring m_newBackupTime;
    bool m_folderFailed = false;
    std::vector<_IDENTITYINFO*> m_identities;
    std::uint64_t m_reserved = 0;
    bool m_createAllowed = false;
    bool m_shownOnce = false;
    bool m_changingChecks = false;
};
