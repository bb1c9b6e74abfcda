#pragma once
// Values and helpers that the main window's source files share; included
// by app/CVelmoraDlg*.cpp only.

#include "app/CVelmoraDlg.h"
#include "browser/pages/CFavoritesSyncDlg.h"

// Sync All's favourites step: the favourites page's Synchronize.
class CVelmoraDlg::FavoritesSyncArea : public ISyncAllAreaPage {
public:
    explicit FavoritesSyncArea(CVelmoraDlg& owner) : m_owner(owner) {}
    bool CanSync() override
    {
        CFavoritesSyncDlg* page = m_owner.FavoritesPage();
        return page && ::IsWindowEnabled(page->Hwnd());
    }
    bool SyncForAll() override
    {
        CFavoritesSyncDlg* page = m_owner.FavoritesPage();
        return page && page->RunFavoritesSync();
    }

private:
    CVelmoraDlg& m_owner;
};

namespace velmora_dlg {

constexpr int kRowStartPage = 11;
constexpr int kRowEncryption = 12;
constexpr UINT kPictureInformation = 332;
constexpr UINT kTrayIconId = 1;

inline bool IsPageUsable(PageDialog* page)
{
    return page && page->Hwnd() && ::IsWindowEnabled(page->Hwnd());
}

} // namespace velmora_dlg
