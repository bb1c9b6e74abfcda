#pragma once
// The Internet Options page (template 504) the main window shows for its
// "Internet Options" button: a heading, a row of three tab buttons and the
// sub-pages Favorites Sync (120), the password vault (505) and Zu Varuz
// Izudiraz (121) in a page container. UI thread only.
#include "browser/pages/BrowserPageHooks.h"
#include "core/language/IMultilang.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>

class CFavoritesSyncDlg;
class CInternetExplorerDlg;

class CInternetOptionsMainDlg : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr UINT kFavoritesPage = 120;
    static constexpr UINT kVaultPage = 505;
    static constexpr UINT kNoTracePage = 121;

    CInternetOptionsMainDlg(HWND parent, BrowserPageHooks hooks = {});
    ~CInternetOptionsMainDlg() override;

    // Makes the password vault page in the given frame; set before the window
    // is created. Without it the tab shows an empty page.
    void SetVaultPage(std::function<PageDialog*(HWND frame)> factory) { m_vaultPage = std::move(factory); }
    void ShowPage(UINT pageId);
    PageDialog* GetPage(UINT pageId) const { return m_pages.FindPage(pageId); }
    CFavoritesSyncDlg* FavoritesPage() const;
    CInternetExplorerDlg* NoTracePage() const;
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    void OnFavoritesTab() { ShowPage(kFavoritesPage); }
    void OnVaultTab() { ShowPage(kVaultPage); }
    void OnNoTraceTab() { ShowPage(kNoTracePage); }
    void OnClose();
    void OnDestroy();

    HWND m_parent;
    BrowserPageHooks m_hooks;
    std::function<PageDialog*(HWND)> m_vaultPage;
    PageContainer m_pages;
    PlumeLabel m_heading;
    PlumeButton m_favorites;
    PlumeButton m_vault;
    PlumeButton m_noTrace;
};
