/*
 * Hosts the Lost & Found pages and keeps the tab buttons in step with the page on show.
 * OnInitDialog fits the window into its parent, dresses the controls and calls CreatePages, which
 * hands the classic page to m_pages and keeps the StuffBak page in a pointer of its own. Tab
 * clicks set both check marks and ask m_pages for the page by id. OnDestroy takes the pages down
 * along the same two routes.
 */
#include "security/lostfound/CLostAndFoundMainDlg.h"

#include "core/language/CMultilangSupport.h"
#include "security/lostfound/CLostAndFoundDlg.h"
#include "security/lostfound/CStuffBakDlg.h"
#include "security/lostfound/LostFoundRes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/TabPageLayout.h"

namespace {

constexpr UINT kStuffBakPageId = 526;
// The template id doubles as the page's key in m_pages; AddPage, FindPage and ShowPage must all
// use the same one.
constexpr UINT kClassicPageId = IDD_LOSTFOUND_PAGE;

} // namespace

FW_BEGIN_MESSAGE_MAP(CLostAndFoundMainDlg, PlumeDialog)
    FW_COMMAND(IDC_LOSTFOUND_STUFFBAK_TAB, OnStuffBakTab)
    FW_COMMAND(IDC_LOSTFOUND_CLASSIC_TAB, OnClassicTab)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CLostAndFoundMainDlg::CLostAndFoundMainDlg(HWND parent, AppConfiguration* settings)
    : PlumeDialog(IDD_LOSTFOUND_MAIN, parent), m_parent(parent), m_settings(settings)
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

CLostAndFoundMainDlg::~CLostAndFoundMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CLostAndFoundMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent does not change these style bits, so the popup style is swapped for the child
        // style first. Without a parent the dialog keeps its template style.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_LOSTFOUND_TITLE), 24, 8, 465, 16, FALSE);
    ::MoveWindow(GetDlgItem(IDC_LOSTFOUND_STUFFBAK_TAB), 0, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_LOSTFOUND_CLASSIC_TAB), 165, 33, 165, 24, FALSE);
    // The host takes its parent's background; the title skin colour 54.
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    m_title.SubclassDlgItem(IDC_LOSTFOUND_TITLE, m_hwnd);
    m_title.SetFont(1, FALSE);
    m_title.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    m_stuffBakTab.SubclassDlgItem(IDC_LOSTFOUND_STUFFBAK_TAB, m_hwnd);
    m_classicTab.SubclassDlgItem(IDC_LOSTFOUND_CLASSIC_TAB, m_hwnd);
    // The tabs copy the host's background, so this has to follow the step above that may take the
    // colour over from the parent.
    for (PlumeButton* tab : {&m_stuffBakTab, &m_classicTab})
        tab->SetBackColor(GetBackgroundColor());
    m_stuffBakTab.ShowWindow(SW_HIDE);
    Relabel();
    CreatePages();
    // CreatePages leaves the classic tab disabled, and this makes it usable again.
    EnableClassicTab();
    return false;
}

void CLostAndFoundMainDlg::CreatePages()
{
    HWND frame = GetDlgItem(IDC_LOSTFOUND_FRAME);
    m_stuffBak = new CStuffBakDlg(frame, this, m_settings);
    // A page that could not be created is deleted at once and the pointer cleared, so StuffBakPage
    // returns null and OnDestroy has nothing to release. On success the object lives until
    // OnDestroy.
    if (!m_stuffBak->Create()) {
        delete m_stuffBak;
        m_stuffBak = nullptr;
    } else {
        m_stuffBak->ShowWindow(SW_HIDE);
    }
    // No member points to this page; ClassicPage looks it up in m_pages by its id.
    auto* classic = new CLostAndFoundDlg(frame);
    m_classicTab.EnableWindow(false);
    m_pages.AddPage(classic, kClassicPageId);
    PlumeButton* buttons[] = {&m_classicTab};
    fw::Window* pages[] = {classic};
    LayoutTabPages(*this, 1, buttons, 1, pages);
    ShowPage(kClassicPageId);
}

CLostAndFoundDlg* CLostAndFoundMainDlg::ClassicPage() const
{
    // CreatePages adds a CLostAndFoundDlg under this id and nothing else, which is what makes the
    // downcast valid. A null result stays null through the cast.
    return static_cast<CLostAndFoundDlg*>(m_pages.FindPage(kClassicPageId));
}

void CLostAndFoundMainDlg::ShowPage(UINT pageId)
{
    // Both marks are derived from pageId, so at most one tab is checked, and an id that is neither
    // page's clears both. BM_SETCHECK raises no click notification, so the tab handlers do not run
    // from here.
    m_stuffBakTab.SendMessage(BM_SETCHECK, pageId == kStuffBakPageId ? BST_CHECKED : BST_UNCHECKED, 0);
    m_classicTab.SendMessage(BM_SETCHECK, pageId == kClassicPageId ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(pageId));
}

void CLostAndFoundMainDlg::OnStuffBakTab()
{
    m_stuffBakTab.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
    m_classicTab.SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
    m_pages.ShowPage(kStuffBakPageId);
}

void CLostAndFoundMainDlg::OnClassicTab()
{
    m_stuffBakTab.SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
    m_classicTab.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
    m_pages.ShowPage(kClassicPageId);
}

void CLostAndFoundMainDlg::EnableClassicTab()
{
    m_classicTab.EnableWindow(true);
}

void CLostAndFoundMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_LOSTFOUND_STUFFBAK_TAB, 677);
    language.SetItemText(IDC_LOSTFOUND_CLASSIC_TAB, 225);
    language.SetItemText(IDC_LOSTFOUND_TITLE, 17);
}

void CLostAndFoundMainDlg::OnDestroy()
{
    // Pages go with their windows before the host's window does.
    m_pages.RemoveAllPages();
    // This page was never added to m_pages, so RemoveAllPages does not reach it and it is released
    // separately.
    if (m_stuffBak) {
        fw::Window::DestroyAndDelete(m_stuffBak);
        m_stuffBak = nullptr;
    }
    Default();
}
