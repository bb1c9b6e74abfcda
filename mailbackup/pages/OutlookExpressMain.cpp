/*
 * Hosts the create, view, manage and restore sub-pages in one frame and switches between them with
 * three tab buttons. Initialisation attaches the controls, repairs the identity state, builds the
 * pages and then selects the create tab, in that order. Restore has no button of its own; the
 * manage page is given a pointer to it. The page pointers are kept here as well as in m_pages, so
 * destroying the window clears both.
 */
#include "mailbackup/pages/OutlookExpressMain.h"

#include "core/language/CMultilangSupport.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/OutlookExpressSubCreate.h"
#include "mailbackup/pages/OutlookExpressSubLists.h"
#include "mailbackup/pages/OutlookExpressSubRestore.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/TabPageLayout.h"

namespace {

constexpr int kTitleColour = 54;

} // namespace

FW_BEGIN_MESSAGE_MAP(COutlookExpressMain, PlumeDialog)
    FW_COMMAND(IDC_OE_CREATE_TAB, OnCreateTab)
    FW_COMMAND(IDC_OE_VIEW_TAB, OnViewTab)
    FW_COMMAND(IDC_OE_MANAGE_TAB, OnManageTab)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

COutlookExpressMain::COutlookExpressMain(HWND parent, AppConfiguration* settings, IDiskSizeManager* gauge,
                                         std::function<void(bool)> busy)
    : PlumeDialog(IDD_OE_MAIN, parent), CSafeOutlookExpress(settings), m_parent(parent), m_settings(settings),
      m_gauge(gauge),
      m_busy(std::move(busy))
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

COutlookExpressMain::~COutlookExpressMain()
{
    CMultilangSupport::Instance().RemoveListener(this);
    // OnDestroy does this too, but only runs if the window was ever created.
    m_pages.RemoveAllPages();
}

bool COutlookExpressMain::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // The popup style has to give way to the child style before SetParent, which does not
        // change these styles itself. Without a parent the dialog keeps the style of its template.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    m_title.SubclassDlgItem(IDC_OE_TITLE, m_hwnd);
    m_createTab.SubclassDlgItem(IDC_OE_CREATE_TAB, m_hwnd);
    m_viewTab.SubclassDlgItem(IDC_OE_VIEW_TAB, m_hwnd);
    m_manageTab.SubclassDlgItem(IDC_OE_MANAGE_TAB, m_hwnd);
    ApplyColours();
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(m_title.Hwnd(), 24, 8, 465, 16, FALSE);
    // A half-restored identity state of an earlier run is mended first.
    RepairOutlookExpressState();
    Relabel();
    CreatePages();
    // Comes after CreatePages, because ShowPage looks for a page added there.
    SelectTab(kCreateTab);
    return false;
}

void COutlookExpressMain::ApplyColours()
{
    ApplyMailPageColours(*this, m_parent, m_title, {&m_createTab, &m_viewTab, &m_manageTab});
}

// The background comes from the parent when that window is a PlumeDialog, and otherwise stays the
// page's own. It is set on the page and on each tab button alike, so the buttons blend in with the
// page.
void ApplyMailPageColours(PlumeDialog& page, HWND parent, PlumeLabel& title, std::initializer_list<PlumeButton*> tabs)
{
    COLORREF box = page.GetBackgroundColor();
    if (parent)
        if (auto* host = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(parent)))
            box = host->GetBackgroundColor();
    page.SetBackgroundColor(box);
    title.SetFont(1, FALSE);
    const COLORREF colour = GetPlumeColorTable().GetColor(kTitleColour);
    title.SetTextColors(colour, colour);
    for (PlumeButton* tab : tabs)
        tab->SetBackColor(box);
}

void COutlookExpressMain::CreatePages()
{
    HWND frame = GetDlgItem(IDC_OE_FRAME);
    m_create = new COutlookExpressSubCreate(frame, this);
    m_view = new COutlookExpressSubView(frame, this);
    m_manage = new COutlookExpressSubManage(frame, this);
    m_restore = new COutlookExpressSubRestore(frame, this);
    m_manage->SetRestorePage(m_restore);
    m_pages.AddPage(m_create, IDD_OE_CREATE);
    m_pages.AddPage(m_view, IDD_OE_VIEW);
    m_pages.AddPage(m_manage, IDD_OE_MANAGE);
    m_pages.AddPage(m_restore, IDD_OE_RESTORE);
    // There are three buttons for four pages, so the counts passed to LayoutTabPages differ and
    // must be kept in step with these arrays.
    PlumeButton* buttons[] = {&m_createTab, &m_viewTab, &m_manageTab};
    fw::Window* pages[] = {m_create, m_view, m_manage, m_restore};
    LayoutTabPages(*this, 3, buttons, 4, pages);
}

// The tab number indexes kPages, so the order of the table has to follow the tab constants. A
// number out of range changes nothing. For kRestoreTab all three buttons end up unchecked, since
// none of them stands for that page.
void COutlookExpressMain::SelectTab(int tab)
{
    static constexpr UINT kPages[] = {IDD_OE_CREATE, IDD_OE_VIEW, IDD_OE_MANAGE, IDD_OE_RESTORE};
    if (tab < kCreateTab || tab > kRestoreTab)
        return;
    m_createTab.SendMessage(BM_SETCHECK, tab == kCreateTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_viewTab.SendMessage(BM_SETCHECK, tab == kViewTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_manageTab.SendMessage(BM_SETCHECK, tab == kManageTab ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(kPages[tab]));
}

void COutlookExpressMain::Relabel()
{
    // The page listens for language changes from its constructor on, when there is no window to
    // label yet.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OE_TITLE, 348)
        .SetItemText(IDC_OE_CREATE_TAB, 139)
        .SetItemText(IDC_OE_VIEW_TAB, 140)
        .SetItemText(IDC_OE_MANAGE_TAB, 141);
    // The language object is shared, so its target is reset rather than left pointing at this
    // window.
    language.SetTargetWindow(nullptr);
}

void COutlookExpressMain::OnDestroy()
{
    // The pages are removed first and the pointers to them cleared next, so that none outlives the
    // window; Default then passes the message on.
    m_pages.RemoveAllPages();
    m_create = nullptr;
    m_view = nullptr;
    m_manage = nullptr;
    m_restore = nullptr;
    Default();
}
