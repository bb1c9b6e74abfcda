#pragma once
// Sync All's folder-pair and My Documents areas: the Folder Synchronization
// (119) and My Documents (124) pages of the File Synchronization page (149);
// and its Outlook area: the create-and-sync page (162) of the Virudavo
// Rododir page (153). Looked up at each call because the main window
// rebuilds its pages. UI thread only.
#include "app/CVelmoraDlg.h"

class CFolderSyncDlg;
class CMyDocumentsDlg;
class COlkSubCreateDlg;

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

class MyDocumentsSyncAllArea : public ISyncAllAreaPage {
public:
    explicit MyDocumentsSyncAllArea(PageContainer& pages) : m_pages(pages) {}
    virtual ~MyDocumentsSyncAllArea() = default;

    // Both pages exist and are enabled.
    bool CanSync() override;
    // Loads the folder tree if it is not loaded, then synchronises the
    // ticked folders.
    bool SyncForAll() override;

private:
    CMyDocumentsDlg* Page() const;

    PageContainer& m_pages;
};

class OutlookSyncAllArea : public ISyncAllAreaPage {
public:
    explicit OutlookSyncAllArea(PageContainer& pages) : m_pages(pages) {}
    virtual ~OutlookSyncAllArea() = default;

    // Both pages exist and are enabled.
    bool CanSync() override;
    // Loads the page the first time, then synchronises its checked pairs.
    bool SyncForAll() override;
    // The create-and-sync page when it and the Outlook page exist and are
    // enabled, else null.
    COlkSubCreateDlg* Page() const;

private:

    PageContainer& m_pages;
};
