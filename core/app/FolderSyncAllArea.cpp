#include "core/app/FolderSyncAllArea.h"

#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"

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
