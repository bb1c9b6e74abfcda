/*
 * Hosts the security pages in one PageContainer and switches between them with a row of tab
 * buttons. The Device given at construction decides which pages are built, which buttons are laid
 * out and which page opens first. OnInitDialog fits the window into its parent and binds the
 * buttons before it labels them, creates the pages and shows the first one. From then on a button
 * click goes through OnTab to ShowPage, which also sets the button checks.
 */
#include "security/encryption/CSettingsMain.h"

#include "core/language/CMultilangSupport.h"
#include "security/encryption/EncryptionPagesRes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/pages/TabPageLayout.h"

namespace {

constexpr UINT kPageSettings = 122, kPageAdvanced = 148, kPageEncryption = 150, kPageFinger = 465;
constexpr uint32_t kCapRepartition = 0x10;
constexpr uint32_t kCapFinger = 0x10000;

struct Tab {
    UINT buttonId;
    UINT pageId;
};
// The index in this table is also the index in m_tabs, since OnInitDialog binds m_tabs[i] to
// kTabs[i].buttonId. A new or moved row must keep the array and the loops up to 4 in step.
constexpr Tab kTabs[4] = {{IDC_SETTINGS_TAB_SETTINGS, kPageSettings},
                          {IDC_SETTINGS_TAB_ADVANCED, kPageAdvanced},
                          {IDC_SETTINGS_TAB_ENCRYPTION, kPageEncryption},
                          {IDC_SETTINGS_TAB_FINGER, kPageFinger}};

// Answers 0 for a page that has no row in kTabs; ShowPage would then leave all four buttons
// unchecked.
UINT ButtonOf(UINT pageId)
{
    for (const Tab& tab : kTabs)
        if (tab.pageId == pageId)
            return tab.buttonId;
    return 0;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CSettingsMain, PlumeDialog)
    FW_COMMAND(IDC_SETTINGS_TAB_SETTINGS, OnTabSettings)
    FW_COMMAND(IDC_SETTINGS_TAB_ADVANCED, OnTabAdvanced)
    FW_COMMAND(IDC_SETTINGS_TAB_ENCRYPTION, OnTabEncryption)
    FW_COMMAND(IDC_SETTINGS_TAB_FINGER, OnTabFinger)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CSettingsMain::CSettingsMain(HWND parent, Device device, std::function<PageDialog*(HWND)> makeEncryptionPage,
                             DevicePageMaker makeDevicePage)
    : PlumeDialog(IDD_SECURITY_SETTINGS_MAIN, parent), m_parent(parent), m_device(device),
      m_makeEncryptionPage(std::move(makeEncryptionPage)), m_makeDevicePage(std::move(makeDevicePage))
{
    AddDialogStyle(kStyleEraseBackground);
    m_pages.SetHostWindow(this);
    CMultilangSupport::Instance().AddListener(this);
}

CSettingsMain::~CSettingsMain()
{
    // The constructor registered this object, so it has to leave the listener list before its
    // memory goes.
    CMultilangSupport::Instance().RemoveListener(this);
}

// The capability bits count only when there is a controller. With 0x10010 the answer is 122, 465,
// 148 and with 0 it is 122 alone; without a controller it is 150, whatever the bits say.
std::vector<UINT> CSettingsMain::PagesFor(Device device)
{
    if (!device.controller)
        return {kPageEncryption};
    std::vector<UINT> pages{kPageSettings};
    if (device.capabilities & kCapFinger)
        pages.push_back(kPageFinger);
    if (device.capabilities & kCapRepartition)
        pages.push_back(kPageAdvanced);
    return pages;
}

std::vector<UINT> CSettingsMain::TabsFor(Device device)
{
    if (!device.controller)
        return {IDC_SETTINGS_TAB_ENCRYPTION};
    std::vector<UINT> tabs;
    if (device.capabilities & kCapFinger)
        tabs.push_back(IDC_SETTINGS_TAB_FINGER);
    tabs.push_back(IDC_SETTINGS_TAB_SETTINGS);
    if (device.capabilities & kCapRepartition)
        tabs.push_back(IDC_SETTINGS_TAB_ADVANCED);
    return tabs;
}

// Picks the page whose button TabsFor puts first, so a change of order there needs the same change
// here.
UINT CSettingsMain::FirstPage(Device device)
{
    if (!device.controller)
        return kPageEncryption;
    return (device.capabilities & kCapFinger) ? kPageFinger : kPageSettings;
}

bool CSettingsMain::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    if (m_parent) {
        // SetParent does not touch the window styles, so WS_POPUP is exchanged for WS_CHILD by
        // hand before the call.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
        ::SetParent(m_hwnd, m_parent);
    }
    SetWindowRect(0, 0, 513, 670, FALSE);
    ::MoveWindow(GetDlgItem(IDC_SETTINGS_TITLE), 24, 8, 465, 16, FALSE);
    ::MoveWindow(GetDlgItem(IDC_SETTINGS_TAB_SETTINGS), 0, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_SETTINGS_TAB_ADVANCED), 102, 33, 165, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_SETTINGS_TAB_ENCRYPTION), 219, 33, 120, 24, FALSE);
    ::MoveWindow(GetDlgItem(IDC_SETTINGS_TAB_FINGER), 351, 39, 138, 13, FALSE);
    // The parent's colour is taken over before the tab buttons below copy it from this page. If
    // the parent is not a PlumeDialog, the page keeps its own colour.
    if (m_parent)
        if (PlumeDialog* parent = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(m_parent)))
            SetBackgroundColor(parent->GetBackgroundColor());
    m_title.SubclassDlgItem(IDC_SETTINGS_TITLE, m_hwnd);
    m_title.SetFont(1, FALSE);
    m_title.SetTextColors(GetPlumeColorTable().GetColor(54), GetPlumeColorTable().GetColor(54));
    for (int i = 0; i < 4; ++i) {
        m_tabs[i].SubclassDlgItem(kTabs[i].buttonId, m_hwnd);
        m_tabs[i].SetBackColor(GetBackgroundColor());
        // All four start hidden; only the buttons TabsFor names are passed on to LayoutTabPages.
        m_tabs[i].ShowWindow(SW_HIDE);
    }
    Relabel();
    CreatePages();
    ShowPage(FirstPage(m_device));
    return false;
}

void CSettingsMain::CreatePages()
{
    HWND frame = GetDlgItem(IDC_SETTINGS_FRAME);
    std::vector<fw::Window*> pages;
    for (UINT pageId : PagesFor(m_device)) {
        PageDialog* page = nullptr;
        if (pageId == kPageEncryption && m_makeEncryptionPage)
            page = m_makeEncryptionPage(frame);
        else if (pageId != kPageEncryption && m_makeDevicePage)
            page = m_makeDevicePage(pageId, frame);
        if (!page)
            // A page of a controller device that is not built yet.
            page = new PlumeDialogTab(IDD_SECURITY_EMPTY_PAGE, frame);
        if (PageDialog* added = m_pages.AddPage(page, pageId))
            pages.push_back(added);
    }
    std::vector<PlumeButton*> buttons;
    for (UINT id : TabsFor(m_device))
        buttons.push_back(TabFor(id));
    LayoutTabPages(*this, static_cast<int>(buttons.size()), buttons.data(), static_cast<int>(pages.size()),
                   pages.data());
}

PlumeButton* CSettingsMain::TabFor(UINT buttonId)
{
    for (int i = 0; i < 4; ++i)
        if (kTabs[i].buttonId == buttonId)
            return &m_tabs[i];
    return nullptr;
}

// A page this device does not have changes nothing, so the checked button and the visible page
// stay in step. Otherwise all four buttons are set, which also clears the check of the previous
// tab.
void CSettingsMain::ShowPage(UINT pageId)
{
    if (!m_pages.FindPage(pageId))
        return;
    const UINT button = ButtonOf(pageId);
    for (int i = 0; i < 4; ++i)
        m_tabs[i].SendMessage(BM_SETCHECK, kTabs[i].buttonId == button ? BST_CHECKED : BST_UNCHECKED, 0);
    m_pages.ShowPage(static_cast<int>(pageId));
}

void CSettingsMain::OnTab(UINT buttonId)
{
    for (const Tab& tab : kTabs)
        if (tab.buttonId == buttonId)
            ShowPage(tab.pageId);
}

void CSettingsMain::Relabel()
{
    // The object listens from its constructor on, so a language change can come before the window
    // exists. OnInitDialog calls this method once it does.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_SETTINGS_TITLE, 113);
    language.SetItemText(IDC_SETTINGS_TAB_SETTINGS, (m_device.capabilities & kCapRepartition) ? 325 : 634);
    language.SetItemText(IDC_SETTINGS_TAB_ADVANCED, 326);
    language.SetItemText(IDC_SETTINGS_TAB_ENCRYPTION, 410);
    language.SetItemText(IDC_SETTINGS_TAB_FINGER, 633);
}

void CSettingsMain::OnDestroy()
{
    // Pages go with their windows before the host's window does.
    m_pages.RemoveAllPages();
    Default();
}
