#pragma once
// Sync All's folder-pair area: the Folder Synchronization page (119) of the
// File Synchronization page (149), looked up at each call because the main
// window rebuilds its pages. UI thread only.
#include "core/app/CVelmoraDlg.h"

class CFolderSyncDlg;

class FolderSyncAllArea : public ISyncAllAreaPage {
public:
    explicit FolderSyncAllArea(PageContainer& pages) : m_pages(pages) {}
    virtual ~FolderSyncAllArea() = default;

    // Both pages exist and are enabled.
    bool CanSync() override;
    bool SyncForAll() override;

private:
    CFolderSyncDlg* Page() const;

    PageContainer& m_pages;
};
