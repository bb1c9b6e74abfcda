/*
 * Hosts three sub-pages behind a row of tab buttons and reports which areas are ticked for a
 * combined sync. Window setup places and subclasses the controls, then creates the pages; from
 * then on SelectPage keeps buttons and visible page in step. The tick state is read from the Sync
 * All page on each question, and without that page the answer is false.
 */
#include "app/CInfoMainDlg.h"

#include "app/CInfoDlg.h"
#include "app/CInfoSubGeneralDlg.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "resources/app/AppRes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/pages/TabPageLayout.h"

namespace {

struct Tab {
    UINT buttonId;
    UINT pageId;
    UINT text;
};
// The index links an entry to m_tabs and to the button's horizontal place. CreatePages lists its
// pages in the same order by hand, so reorder both together.
constexpr Tab kTabs[3] = {{IDC_DRIVE_TAB_GENERAL, CInfoMainDlg::kGeneralPage, 501},
                          {IDC_DRIVE_TAB_SYNCALL, CInfoMainDlg::kSyncAllPage, 512},
                          {IDC_DRIVE_TAB_DEVICE, CInfoMainDlg::kDeviceInformationPage, 108}};
constexpr UINT kCaptionText = 500;

} // namespace

FW_BEGIN_MESSAGE_MAP(CInfoMainDlg, PlumeDialog)
    FW_COMMAND(IDC_DRIVE_TAB_GENERAL, OnGeneralTab)
    FW_COMMAND(IDC_DRIVE_TAB_SYNCALL, OnSyncAllTab)
    FW_COMMAND(IDC_DRIVE_TAB_DEVICE, OnDeviceTab)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_ON(WM_CLOSE, OnClose)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CInfoMainDlg::CInfoMainDlg(CVelmoraDlg& main, AppConfiguration* settings, HWND parent)
    : PlumeDialog(IDD_DRIVE_SETTINGS, parent), m_main(main), m_settings(settings), m_parent(parent)
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

CInfoMainDlg::~CInfoMainDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInfoMainDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent does not alter these styles, so WS_POPUP has to give way to WS_CHILD first.
        // Without a parent the dialog keeps its own style.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_DRIVE_TITLE), 24, 8, 465, 16, FALSE);
    // The left edges are 24, 179 and 334; the last button ends at 489, the right edge of the title
    // above.
    for (int i = 0; i < 3; ++i)
        ::MoveWindow(GetDlgItem(kTabs[i].buttonId), 24 + 155 * i, 28, 155, 24, FALSE);
    // The parent's colour must be taken before the tab buttons copy GetBackgroundColor below. A
    // parent that is not a PlumeDialog changes nothing.
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    m_caption.SubclassDlgItem(IDC_DRIVE_TITLE, m_hwnd);
    m_caption.SetFont(1, FALSE);
    m_caption.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    for (int i = 0; i < 3; ++i) {
        m_tabs[i].SubclassDlgItem(kTabs[i].buttonId, m_hwnd);
        m_tabs[i].SetBackColor(GetBackgroundColor());
    }
    Relabel();
    CreatePages();
    return false;
}

void CInfoMainDlg::CreatePages()
{
    HWND frame = GetDlgItem(IDC_DRIVE_FRAME);
    const std::wstring letter = GetAppEnvVariable(L"QVX_DEVICE_DATA_LETTER");
    // Only the first character of the variable is used, so "E:" gives E; an empty one gives a null
    // character.
    PageDialog* device = m_pages.AddPage(new CInfoDlg(m_main.GetSyncRun(), letter.empty() ? L'\0' : letter[0],
                                                      m_main.IsVistaOrLater(), m_settings, frame),
                                         kDeviceInformationPage);
    auto* generalPage = new CInfoSubGeneralDlg(frame);
    generalPage->SetOwner(this);
    PageDialog* general = m_pages.AddPage(generalPage, kGeneralPage);
    auto* syncAll = new CInfoSubSyncallDlg(frame, m_settings);
    syncAll->SetMainDlg(this);
    PageDialog* syncAllPage = m_pages.AddPage(syncAll, kSyncAllPage);
    PlumeButton* buttons[3] = {&m_tabs[0], &m_tabs[1], &m_tabs[2]};
    std::vector<fw::Window*> pages;
    // A page for which AddPage returned null is left out, so the layout can get fewer pages than
    // buttons.
    for (PageDialog* page : {general, syncAllPage, device})
        if (page)
            pages.push_back(page);
    LayoutTabPages(*this, 3, buttons, static_cast<int>(pages.size()), pages.data());
}

CInfoSubSyncallDlg* CInfoMainDlg::SyncAllPage() const
{
    return dynamic_cast<CInfoSubSyncallDlg*>(m_pages.FindPage(kSyncAllPage));
}

void CInfoMainDlg::SelectPage(int pageId)
{
    // Each button is sent its state, so the previous choice is cleared without being remembered.
    // OnShowWindow passes -1 on hiding.
    for (int i = 0; i < 3; ++i)
        m_tabs[i].SendMessage(BM_SETCHECK, int(kTabs[i].pageId) == pageId ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(pageId);
}

bool CInfoMainDlg::IsAreaChecked(SyncAllArea area)
{
    CInfoSubSyncallDlg* page = SyncAllPage();
    if (!page)
        return false;
    switch (area) {
    case SyncAllArea::kFavorites:
        return page->IsFavoritesChecked() != 0;
    case SyncAllArea::kOutlook:
        return page->IsOutlookChecked() != 0;
    case SyncAllArea::kMyDocuments:
        return page->IsMyDocumentsChecked() != 0;
    case SyncAllArea::kFolders:
        return page->IsFoldersChecked() != 0;
    }
    return false;
}

void CInfoMainDlg::ShowSyncAllPage()
{
    // Must come first: if it makes this window visible, OnShowWindow selects the general page, and
    // the SelectPage below then replaces that choice.
    m_main.ShowSettingsPage();
    SelectPage(kSyncAllPage);
}

void CInfoMainDlg::UpdateSchedule()
{
    if (CInfoSubSyncallDlg* page = SyncAllPage())
        page->UpdateSchedule();
}

void CInfoMainDlg::OnShowWindow(bool show, UINT)
{
    Default();
    // Each showing starts on the general page; the tab used last is not kept.
    if (show)
        SelectPage(kGeneralPage);
    else
        SelectPage(-1);
}

void CInfoMainDlg::OnActivate(UINT state, HWND other, bool minimized)
{
    m_pages.ForwardActivate(state, other, minimized);
    Default();
}

void CInfoMainDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_DRIVE_TITLE, kCaptionText);
    for (const Tab& tab : kTabs)
        language.SetItemText(tab.buttonId, tab.text);
    language.SetTargetWindow(nullptr);
}

void CInfoMainDlg::OnClose()
{
    m_pages.RemoveAllPages();
    Default();
}

// Removes the pages here too, for a window destroyed without WM_CLOSE. The comparison below leaves
// a registration alone when it belongs to another object.
void CInfoMainDlg::OnDestroy()
{
    // Sync All stops asking this page once it is gone.
    if (m_main.GetSyncAllSettings() == this)
        m_main.SetSyncAllSettings(nullptr);
    m_pages.RemoveAllPages();
    Default();
}
