/*
 * Lets Sync All start the folder, My Documents and Outlook synchronisations through their existing
 * pages. Each area's Page finds the main page, then the sub-page inside it, and CanSync and
 * SyncForAll both build on that lookup, so a page that vanishes between the two calls makes
 * SyncForAll return false.
 */
#include "app/FolderSyncAllArea.h"

#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkPagesRes.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"

namespace {

// The page as a T when it is one, its window exists and is enabled.
template <class T>
T* Usable(PageDialog* page)
{
    // The cast gives null for a null page as well as for one of another type, so callers can pass
    // a lookup result without testing it.
    auto* typed = dynamic_cast<T*>(page);
    return typed && typed->Hwnd() && typed->IsWindowEnabled() ? typed : nullptr;
}

} // namespace

CFolderSyncDlg* FolderSyncAllArea::Page() const
{
    auto* files = Usable<CFolderMainDlg>(m_pages.FindPage(kPageFileSync));
    return files ? Usable<CFolderSyncDlg>(files->FolderSyncPage()) : nullptr;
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
    auto* files = Usable<CFolderMainDlg>(m_pages.FindPage(kPageFileSync));
    return files ? Usable<CMyDocumentsDlg>(files->GetPage(CFolderMainDlg::kMyDocumentsPage)) : nullptr;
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
    // Done before RunSync, which works on the folders ticked in that list.
    page->RefreshListIfNeeded();
    return page->RunSync();
}

COlkSubCreateDlg* OutlookSyncAllArea::Page() const
{
    auto* outlook = Usable<COlkMainDlg>(m_pages.FindPage(kPageOutlook));
    return outlook ? Usable<COlkSubCreateDlg>(outlook->GetSubPage(IDD_OLK_CREATE)) : nullptr;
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
    // The pairs must be loaded before the checked ones can be synchronised, even if the user has
    // not opened the page.
    page->EnsureLoaded();
    return page->SyncSelectedPairs();
}
