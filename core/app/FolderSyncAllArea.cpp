#include "core/app/FolderSyncAllArea.h"

#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkPagesRes.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"

CFolderSyncDlg* FolderSyncAllArea::Page() const
{
    auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync));
    if (!files || !files->Hwnd() || !files->IsWindowEnabled())
        return nullptr;
    CFolderSyncDlg* page = files->FolderSyncPage();
    return page && page->Hwnd() && page->IsWindowEnabled() ? page : nullptr;
}

bool FolderSyncAllArea::CanSync()
{
    return Page() != nullptr;
}

bool FolderSyncAllArea::SyncForAll()
{
    CFolderSyncDlg* page = Page();
    return page && page->RunSync();
}

CMyDocumentsDlg* MyDocumentsSyncAllArea::Page() const
{
    auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync));
    if (!files || !files->Hwnd() || !files->IsWindowEnabled())
        return nullptr;
    auto* page = dynamic_cast<CMyDocumentsDlg*>(files->GetPage(CFolderMainDlg::kMyDocumentsPage));
    return page && page->Hwnd() && page->IsWindowEnabled() ? page : nullptr;
}

bool MyDocumentsSyncAllArea::CanSync()
{
    return Page() != nullptr;
}

bool MyDocumentsSyncAllArea::SyncForAll()
{
    CMyDocumentsDlg* page = Page();
    if (!page)
        return false;
    page->RefreshListIfNeeded();
    return page->RunSync();
}

COlkSubCreateDlg* OutlookSyncAllArea::Page() const
{
    auto* outlook = dynamic_cast<COlkMainDlg*>(m_pages.FindPage(kPageOutlook));
    if (!outlook || !outlook->Hwnd() || !outlook->IsWindowEnabled())
        return nullptr;
    auto* page = dynamic_cast<COlkSubCreateDlg*>(outlook->GetSubPage(IDD_OLK_CREATE));
    return page && page->Hwnd() && page->IsWindowEnabled() ? page : nullptr;
}

bool OutlookSyncAllArea::CanSync()
{
    return Page() != nullptr;
}

bool OutlookSyncAllArea::SyncForAll()
{
    COlkSubCreateDlg* page = Page();
    if (!page)
        return false;
    page->EnsureLoaded();
    return page->SyncSelectedPairs();
}
