/*
 * Builds the container of three tab pages, for favourites, vault and no-trace browsing, and keeps
 * the tab buttons in step with the page shown. OnInitDialog prepares the window and tabs,
 * CreatePages fills m_pages, and ShowPage selects a page by the id it was added under. Closing and
 * destroying the window both remove the pages before the default handling.
 */
#include "browser/pages/CInternetOptionsMainDlg.h"

#include "browser/pages/BrowserPagesRes.h"
#include "browser/pages/CFavoritesSyncDlg.h"
#include "browser/pages/CInternetExplorerDlg.h"
#include "core/language/CMultilangSupport.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/TabPageLayout.h"

namespace {

// The vault's tab until its page is given: the vault's template, no logic.
class EmptyVaultPage : public PlumeDialog {
public:
    // The page id doubles as the template id.
    explicit EmptyVaultPage(HWND parent) : PlumeDialog(CInternetOptionsMainDlg::kVaultPage, parent) {}

protected:
    // Empty, so that OK and Cancel commands do not end the page inside its frame.
    void OnOK() override {}
    void OnCancel() override {}
};

} // namespace

FW_BEGIN_MESSAGE_MAP(CInternetOptionsMainDlg, PlumeDialog)
    FW_COMMAND(IDC_IO_FAVORITES_TAB, OnFavoritesTab)
    FW_COMMAND(IDC_IO_VAULT_TAB, OnVaultTab)
    FW_COMMAND(IDC_IO_NO_TRACE_TAB, OnNoTraceTab)
    FW_ON(WM_CLOSE, OnClose)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CInternetOptionsMainDlg::CInternetOptionsMainDlg(HWND parent, BrowserPageHooks hooks)
    : PlumeDialog(IDD_INTERNET_OPTIONS, parent), m_parent(parent), m_hooks(std::move(hooks))
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

CInternetOptionsMainDlg::~CInternetOptionsMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInternetOptionsMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // SetParent does not change window styles, so the popup style is swapped for the child style
    // first.
    if (m_parent) {
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    // The three tabs below are 165 wide and touch: they start at 0, 165 and 330 and end at 495 of
    // 513.
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_IO_TITLE), 24, 8, 465, 16, FALSE);
    ::MoveWindow(GetDlgItem(IDC_IO_FAVORITES_TAB), 0, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_IO_VAULT_TAB), 165, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_IO_NO_TRACE_TAB), 330, 33, 165, 24, FALSE);
    // The parent's colour must be taken over before the heading and tabs read GetBackgroundColor.
    // A parent that is not a PlumeDialog leaves the colour alone.
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    m_heading.SubclassDlgItem(IDC_IO_TITLE, m_hwnd);
    m_heading.SetFont(1, FALSE);
    m_heading.SetBoxColor(GetBackgroundColor());
    m_heading.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    m_favorites.SubclassDlgItem(IDC_IO_FAVORITES_TAB, m_hwnd);
    m_vault.SubclassDlgItem(IDC_IO_VAULT_TAB, m_hwnd);
    m_noTrace.SubclassDlgItem(IDC_IO_NO_TRACE_TAB, m_hwnd);
    for (PlumeButton* tab : {&m_favorites, &m_vault, &m_noTrace})
        tab->SetBackColor(GetBackgroundColor());
    Relabel();
    CreatePages();
    ShowPage(kFavoritesPage);
    return false;
}

void CInternetOptionsMainDlg::CreatePages()
{
    HWND frame = GetDlgItem(IDC_IO_FRAME);
    std::vector<fw::Window*> pages;
    if (PageDialog* page = m_pages.AddPage(new CFavoritesSyncDlg(frame, m_hooks), kFavoritesPage))
        pages.push_back(page);
    // An unset factory, or one that returns null, leads to the placeholder, so the tab has a page
    // either way.
    PageDialog* vault = m_vaultPage ? m_vaultPage(frame) : nullptr;
    if (!vault)
        vault = new EmptyVaultPage(frame);
    if (PageDialog* page = m_pages.AddPage(vault, kVaultPage))
        pages.push_back(page);
    if (PageDialog* page = m_pages.AddPage(new CInternetExplorerDlg(frame, m_hooks), kNoTracePage))
        pages.push_back(page);
    PlumeButton* buttons[] = {&m_favorites, &m_vault, &m_noTrace};
    LayoutTabPages(*this, 3, buttons, static_cast<int>(pages.size()), pages.data());
}

// Null when no such page is found, since dynamic_cast passes a null on; callers have to check.
CFavoritesSyncDlg* CInternetOptionsMainDlg::FavoritesPage() const
{
    return dynamic_cast<CFavoritesSyncDlg*>(m_pages.FindPage(kFavoritesPage));
}

CInternetExplorerDlg* CInternetOptionsMainDlg::NoTracePage() const
{
    return dynamic_cast<CInternetExplorerDlg*>(m_pages.FindPage(kNoTracePage));
}

// Each tab is compared with the id, so the previous check is cleared in the same pass.
void CInternetOptionsMainDlg::ShowPage(UINT pageId)
{
    m_favorites.SendMessage(BM_SETCHECK, pageId == kFavoritesPage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_vault.SendMessage(BM_SETCHECK, pageId == kVaultPage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_noTrace.SendMessage(BM_SETCHECK, pageId == kNoTracePage ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(pageId));
}

void CInternetOptionsMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_IO_FAVORITES_TAB, 79)
        .SetItemText(IDC_IO_VAULT_TAB, 648)
        .SetItemText(IDC_IO_NO_TRACE_TAB, 136);
    language.SetTargetWindow(nullptr);
}

// The pages go first, while this window and the frame they were created in still exist.
void CInternetOptionsMainDlg::OnClose()
{
    m_pages.RemoveAllPages();
    Default();
}

// Covers a window destroyed without WM_CLOSE; after a close, the removal simply runs again.
void CInternetOptionsMainDlg::OnDestroy()
{
    m_pages.RemoveAllPages();
    Default();
}
