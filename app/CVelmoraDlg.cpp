#include "app/CVelmoraDlg.h"

#include "browser/pages/CFavoritesSyncDlg.h"
#include "browser/pages/CInternetExplorerDlg.h"
#include "browser/pages/CInternetOptionsMainDlg.h"
#include "browser/pages/VaultBrowser.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageGroups.h"
#include "app/CAppBlindWindow.h"
#include "app/CInfoMainDlg.h"
#include "app/CVelmoraApp.h"
#include "app/FolderSyncAllArea.h"
#include "app/InfoPages.h"
#include "device/facade/IUSBAdapter.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/portable/OutlookExpressProgressDlg.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/pages/CNoOlkDlg.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubActivateDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkAvailability.h"
#include "platform/framework/shell/TrayIcon.h"
#include "platform/framework/windows/WaitCursor.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "security/encryption/CDiskSize.h"
#include "security/encryption/CEncryptionSettingsDlg.h"
#include "security/encryption/CManageEncryptedData.h"
#include "security/encryption/PasswordVerifier.h"
#include "security/encryption/CSettingsMain.h"
#include "security/lock/DeskboltMainDlg.h"
#include "security/lostfound/CLostAndFoundMainDlg.h"
#include "security/vault/CPasswordVaultDlg.h"
#include "sync/engine/run/CSyncProfile.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr int kRowMinimizeNotice = 8;
constexpr int kRowStartPage = 11;
constexpr int kRowEncryption = 12;
constexpr UINT kPictureInformation = 332;
constexpr UINT kPictureWarning = 330;
constexpr int kGap = 6;
constexpr UINT kTrayIconId = 1;

// A restarted taskbar (Explorer ended and started again) forgets every icon.
const UINT g_taskbarCreated = fw::TrayIcon::TaskbarCreatedMessage();

struct PageButton {
    UINT id;
    UINT caption;
    UINT icon;
};

// Top to bottom; the mail button's caption and icon change from Vista on.
constexpr PageButton kPageButtonTable[CVelmoraDlg::kPageButtons] = {
    {IDC_MAIN_INTERNET, 647, IDB_ICON_INTERNET},      {IDC_MAIN_OUTLOOK, 730, IDB_ICON_OUTLOOK},
    {IDC_MAIN_MAIL, 11, IDB_ICON_OUTLOOK_EXPRESS},    {IDC_MAIN_FILE_SYNC, 405, IDB_ICON_FILE_SYNC},
    {IDC_MAIN_DESK_BOLT, 726, IDB_ICON_DESK_BOLT},    {IDC_MAIN_SECURITY, 9, IDB_ICON_SECURITY},
    {IDC_MAIN_SETTINGS, 500, IDB_ICON_SETTINGS},      {IDC_MAIN_LOST_FOUND, 16, IDB_ICON_LOST_FOUND},
    {IDC_MAIN_ABOUT, 65, IDB_ICON_ABOUT},
};

struct TrayText {
    UINT command;
    UINT text;
};

constexpr TrayText kTrayTexts[] = {
    {ID_TRAY_NO_TRACE_START, 192}, {ID_TRAY_VIEW_DOCUMENTS, 211}, {ID_TRAY_VIEW_FOLDERS, 408},
    {ID_TRAY_FAVORITES, 218},      {ID_TRAY_VAULT, 648},          {ID_TRAY_NO_TRACE_PAGE, 230},
    {ID_TRAY_MAIL, 219},           {ID_TRAY_DOCUMENTS_SYNC, 220}, {ID_TRAY_FOLDER_SYNC, 406},
    {ID_TRAY_SECURITY, 224},       {ID_TRAY_DESK_BOLT, 735},      {ID_TRAY_LOST_FOUND, 225},
    {ID_TRAY_OPEN, 227},           {ID_TRAY_EXIT, 221},
};

// The tray item that follows a page button's state.
struct TrayButton {
    UINT command;
    UINT button;
};

constexpr TrayButton kTrayButtons[] = {
    {ID_TRAY_FAVORITES, IDC_MAIN_INTERNET},  {ID_TRAY_VAULT, IDC_MAIN_INTERNET},
    {ID_TRAY_NO_TRACE_PAGE, IDC_MAIN_INTERNET}, {ID_TRAY_OUTLOOK, IDC_MAIN_OUTLOOK},
    {ID_TRAY_MAIL, IDC_MAIN_MAIL},           {ID_TRAY_DOCUMENTS_SYNC, IDC_MAIN_FILE_SYNC},
    {ID_TRAY_FOLDER_SYNC, IDC_MAIN_FILE_SYNC}, {ID_TRAY_SECURITY, IDC_MAIN_SECURITY},
    {ID_TRAY_DESK_BOLT, IDC_MAIN_DESK_BOLT}, {ID_TRAY_LOST_FOUND, IDC_MAIN_LOST_FOUND},
};

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return ::lstrcmpiW(a.c_str(), b) == 0;
}

bool IsPageUsable(PageDialog* page)
{
    return page && page->Hwnd() && ::IsWindowEnabled(page->Hwnd());
}

constexpr int kRowPasswordVerifier = 6;

} // namespace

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

namespace {

} // namespace

FW_BEGIN_MESSAGE_MAP(CVelmoraDlg, PlumeDialog)
    FW_COMMAND(IDC_MAIN_INTERNET, OnInternetOptions)
    FW_COMMAND(IDC_MAIN_DESK_BOLT, OnDeskbolt)
    FW_COMMAND(IDC_MAIN_MAIL, OnMail)
    FW_COMMAND(IDC_MAIN_FILE_SYNC, OnFileSync)
    FW_COMMAND(IDC_MAIN_SECURITY, OnSecurity)
    FW_COMMAND(IDC_MAIN_SETTINGS, OnSettings)
    FW_COMMAND(IDC_MAIN_LOST_FOUND, OnLostAndFound)
    FW_COMMAND(IDC_MAIN_ABOUT, OnAbout)
    FW_COMMAND(IDC_MAIN_OUTLOOK, OnOutlook)
    FW_COMMAND(ID_TRAY_NO_TRACE_START, OnTrayNoTraceStart)
    FW_COMMAND(ID_TRAY_VIEW_DOCUMENTS, OnTrayViewDocuments)
    FW_COMMAND(ID_TRAY_VIEW_FOLDERS, OnTrayViewFolders)
    FW_COMMAND_RANGE(ID_TRAY_NO_TRACE_PAGE, ID_TRAY_NO_TRACE_PAGE, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_FAVORITES, ID_TRAY_MAIL, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_SECURITY, ID_TRAY_LOST_FOUND, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_FOLDER_SYNC, ID_TRAY_FOLDER_SYNC, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_OUTLOOK, ID_TRAY_OUTLOOK, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_VAULT, ID_TRAY_VAULT, OnTrayPage)
    FW_COMMAND_RANGE(ID_TRAY_DESK_BOLT, ID_TRAY_DESK_BOLT, OnTrayPage)
    FW_COMMAND(ID_TRAY_OPEN, OnTrayOpen)
    FW_COMMAND(ID_TRAY_EXIT, OnTrayExit)
    FW_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
    FW_COMMAND_CODE(IDC_MAIN_LANGUAGE, CBN_SELCHANGE, OnLanguageChange)
    FW_MESSAGE(kMsgTrayIcon, OnTrayIcon)
    FW_REGISTERED_MESSAGE(g_taskbarCreated, OnTaskbarCreated)
    FW_COMMAND(IDC_MAIN_EXIT, OnExitButton)
    FW_COMMAND(IDC_MAIN_SYNC_ALL, OnSyncAllButton)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_ON(WM_CLOSE, OnClose)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_TIMER, OnTimer)
FW_END_MESSAGE_MAP()

CVelmoraDlg::CVelmoraDlg(CAppBlindWindow& startup, HWND parent) : PlumeDialog(IDD_MAIN_WINDOW, parent), m_startup(startup)
{
    AddDialogStyle(0x7F);
    DialogLayout::ApplyDefaultMargins(this);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
    CMultilangSupport::Instance().AddListener(this);
    m_syncRun = std::make_unique<CSyncProfile>();
}

CVelmoraDlg::~CVelmoraDlg()
{
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
    m_syncRun->SetDiskSize(nullptr);
    m_diskSize.reset();
    m_tray.Remove();
    m_trayMenu.Reset();
    m_languages.reset();
    CMultilangSupport::Instance().RemoveListener(this);
    m_pages.RemoveAllPages();
}

bool CVelmoraDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    m_startup.PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    LayOut();
    SetUpButtons();
    DetectWindowsVersion();
    AddTrayIcon();
    m_languages = std::make_unique<ComboLangManager>(CMultilangSupport::Instance(), m_language.Hwnd(),
                                                     [](WORD primary, WORD sub) { return IsLanguageGroupInstalled(primary, sub); });
    m_languages->FillLanguageCombo();
    Relabel();
    if (m_buildPagesAfterShow && StartsOnWelcomePage()) {
        PrepareDeviceData();
        ShowWelcomePageOnly();
        ::SetTimer(m_hwnd, kBuildPagesTimer, USER_TIMER_MINIMUM, nullptr);
        return true;
    }
    BuildPages(0);
    FinishFirstBuild();
    return true;
}

void CVelmoraDlg::FinishFirstBuild()
{
    UpdateTrayMenu();
    if (m_startup.IsSyncAllMode())
        PostMessage(AppUiHost().GetAppRegisteredMessage(), 2, 0);
    if (m_openSecurityPage && m_pages.FindPage(kPageSecurity)) {
        SelectPageButton(IDC_MAIN_SECURITY);
        m_pages.ShowPage(kPageSecurity);
    }
}

bool CVelmoraDlg::StartsOnWelcomePage() const
{
    return std::wstring(m_startup.GetConfiguration().ReadSettingString(kRowStartPage, L"0")) == L"0";
}

// The window shows with its page buttons and the welcome page; building the
// other pages (three hundred windows, most of a second under Wine) waits for
// its first paint. Until then the tray menu stays blocked as while any
// build runs, and clicks wait in the queue.
void CVelmoraDlg::ShowWelcomePageOnly()
{
    m_pages.SetHostWindow(&m_pageArea);
    AddPage(new CWelcomeDlg(m_pageArea.Hwnd()), kPageWelcome);
    SelectPageButton(0);
    m_pages.ShowPage(kPageWelcome);
    m_startup.HideSplash();
}

void CVelmoraDlg::OnTimer(UINT_PTR id)
{
    if (id != kBuildPagesTimer) {
        Default();
        return;
    }
    ::KillTimer(m_hwnd, id);
    if (m_closing)
        return;
    if (m_notBuilt) {
        m_buildingAfterShow = true;
        BuildPageSet(0);
        m_buildingAfterShow = false;
        // The pages built now take the language the first showing applied.
        if (!m_firstShowing && m_languages && ::SendMessageW(m_language.Hwnd(), CB_GETCURSEL, 0, 0) != CB_ERR)
            m_languages->OnLanguageSelected(true);
    }
    FinishFirstBuild();
}

void CVelmoraDlg::LayOut()
{
    const SIZE button = GetBitmapSize(IDB_PAGE_NORMAL);
    const SIZE above = GetBitmapSize(IDB_PAGES_TOP);
    const SIZE below = GetBitmapSize(IDB_PAGES_BOTTOM);
    const SIZE strip = GetBitmapSize(IDB_MAIN_STRIP);
    const SIZE bar = GetBitmapSize(IDB_CAPACITY_EMPTY);
    const PlumeCaptionMetrics* caption = GetCaptionMetrics();
    const int top = caption->captionHeight + caption->topMargin + 12;

    RECT r{kGap, top, kGap + above.cx, top + above.cy};
    m_pictureTop.Create(L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, r, m_hwnd, IDC_MAIN_PICTURE_TOP);
    m_pictureTop.SetBitmapId(IDB_PAGES_TOP);
    int y = top + above.cy;
    for (int i = 0; i < kPageButtons; ++i) {
        const RECT b{kGap, y, kGap + button.cx, y + button.cy};
        m_pageButtons[i].Create(L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX | BS_PUSHLIKE, b, m_hwnd,
                                kPageButtonTable[i].id);
        y += button.cy;
    }
    r = RECT{kGap, y, kGap + below.cx, y + below.cy};
    m_pictureBottom.Create(L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, r, m_hwnd, IDC_MAIN_PICTURE_BOTTOM);
    m_pictureBottom.SetBitmapId(IDB_PAGES_BOTTOM);
    y += below.cy;

    // The page area keeps the pages' size, right of the buttons.
    const int areaX = button.cx + 2 * kGap;
    m_pageArea.SubclassDlgItem(IDC_MAIN_PAGE_AREA, m_hwnd);
    ::MoveWindow(m_pageArea.Hwnd(), areaX, top, 513, 676, FALSE);
    const int areaBottom = std::max(y, top + 676);

    const int barY = areaBottom + kGap;
    m_capacity.SubclassWindow(::CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, kGap, barY,
                                                areaX + 513 - kGap, bar.cy, m_hwnd,
                                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_MAIN_CAPACITY)),
                                                ::GetModuleHandleW(nullptr), nullptr));
    m_capacity.SetBitmaps(IDB_CAPACITY_EMPTY, IDB_CAPACITY_FILLED);
    m_capacity.AddProgressStyle(PlumeProgressBar::kStyleScale | PlumeProgressBar::kStyleBorder);
    m_capacity.SetBorderColor(GetPlumeColorTable().GetColor(55));

    const int stripY = barY + bar.cy + kGap;
    const int width = strip.cx;
    const int height = stripY + strip.cy;
    SetWindowRect(0, 0, width, height, TRUE);
    r = RECT{0, stripY, strip.cx, stripY + strip.cy};
    m_strip.Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r, m_hwnd, IDC_MAIN_STRIP);
    m_strip.SetBitmapId(IDB_MAIN_STRIP);
    ::SetWindowPos(m_strip.Hwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    // On the strip, from the left: language combo, help, Sync All, Exit.
    const int rowY = stripY + (strip.cy - 24) / 2;
    PlumeRect combo{kGap, rowY, 160, 24};
    m_language.CreateControl(&combo, m_hwnd, IDB_COMBO_BUTTON, IDC_MAIN_LANGUAGE);
    ::SendMessageW(m_language.Hwnd(), CB_SETDROPPEDWIDTH, 160, 0);
    RECT comboRect{};
    ::GetWindowRect(m_language.Hwnd(), &comboRect);
    ::MoveWindow(m_language.Hwnd(), kGap, rowY, 160, 700, FALSE);
    int x = kGap + 160 + kGap;
    for (auto [id, w] : {std::pair{IDC_MAIN_HELP, 39}, std::pair{IDC_MAIN_SYNC_ALL, 108}, std::pair{IDC_MAIN_EXIT, 108}}) {
        HWND control = GetDlgItem(id);
        ::MoveWindow(control, x, rowY, w, 24, FALSE);
        ::SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        x += w + kGap;
    }
    ::SetWindowPos(m_language.Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CVelmoraDlg::SetUpButtons()
{
    const UINT faces[8] = {IDB_PAGE_NORMAL,  IDB_PAGE_HOVER,      IDB_PAGE_CHECKED,         IDB_PAGE_CHECKED_HOVER,
                           IDB_PAGE_DEFAULT, IDB_PAGE_DEFAULT_HOVER, IDB_PAGE_DEFAULT_CHECKED, IDB_PAGE_DEFAULT_CHECKED_HOVER};
    for (UINT state = 0; state < 8; ++state)
        m_pageSkin.SetStateBitmap(state, faces[state]);
    m_pageSkin.SetStateImage(8, 0);
    const PlumeColorTable& colours = GetPlumeColorTable();
    for (int i = 0; i < kPageButtons; ++i) {
        PlumeButton& button = m_pageButtons[i];
        button.SetSkin(&m_pageSkin, FALSE);
        button.SetIconBitmap(kPageButtonTable[i].icon);
        button.SetTextColor(colours.GetColor(51));
        button.SetPressedTextColor(colours.GetColor(52));
        button.SetDisabledTextColor(colours.GetColor(53));
    }
    m_exit.SubclassDlgItem(IDC_MAIN_EXIT, m_hwnd);
    m_syncAll.SubclassDlgItem(IDC_MAIN_SYNC_ALL, m_hwnd);
    m_help.SubclassDlgItem(IDC_MAIN_HELP, m_hwnd);
    SetButtonSkin(&m_exit, 0);
    SetButtonSkin(&m_syncAll, 0);
    m_syncAll.SetIconBitmap(IDB_ICON_SYNC);
    m_syncAll.SetIconTextGap(5);
    const UINT helpFaces[][2] = {{0, IDB_HELP_NORMAL}, {1, IDB_HELP_HOVER}, {2, IDB_HELP_PRESSED}, {8, IDB_HELP_DISABLED}};
    for (const auto& face : helpFaces)
        m_help.SetStateBitmap(face[0], face[1]);
    const UINT helpImages[][2] = {{3, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 2}};
    for (const auto& image : helpImages)
        m_help.SetStateImage(image[0], image[1]);
}

void CVelmoraDlg::DetectWindowsVersion()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    m_vista = ::GetVersionExW(&version) && version.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
    if (m_vista) {
        m_pageButtons[2].SetIconBitmap(IDB_ICON_WINDOWS_MAIL);
        m_pageButtons[2].RedrawFace();
    }
}

void CVelmoraDlg::AddTrayIcon()
{
    m_tray.Add(m_hwnd, kTrayIconId, kMsgTrayIcon, m_smallIcon, GetWindowText());
    m_trayMenu.Load(IDR_TRAY_MENU);
}

LRESULT CVelmoraDlg::OnTaskbarCreated(WPARAM, LPARAM)
{
    m_tray.Restore();
    return 0;
}

// --- texts

void CVelmoraDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const PageButton& button : kPageButtonTable)
        language.SetItemText(button.id, button.caption);
    if (m_vista)
        language.SetItemText(IDC_MAIN_MAIL, 688);
    language.SetItemText(IDC_MAIN_DEVICE_LABEL, 4);
    language.SetItemText(IDC_MAIN_EXIT, 2);
    language.SetItemText(IDC_MAIN_SYNC_ALL, 703);
    ::SetDlgItemTextW(m_hwnd, IDC_MAIN_OUTLOOK, L"Microsoft\nOutlook");
    language.SetItemText(IDC_MAIN_SETTINGS, 500);
    SetWindowText(L"Zentavo");
    // The combo draws the text of the item it was last told to select.
    if (m_language.Hwnd())
        m_language.SelectItem(static_cast<int>(::SendMessageW(m_language.Hwnd(), CB_GETCURSEL, 0, 0)));
    HMENU popup = m_trayMenu.SubMenu(0);
    if (!popup)
        return;
    for (const TrayText& item : kTrayTexts) {
        UINT text = item.text;
        if (item.command == ID_TRAY_MAIL && m_vista)
            text = 699;
        const UINT state = ::GetMenuState(popup, item.command, MF_BYCOMMAND);
        if (state == UINT(-1))
            continue;
        const std::wstring caption = language.GetString(text);
        ::ModifyMenuW(popup, item.command, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                      item.command, caption.c_str());
    }
    for (auto [position, text] : {std::pair{0, 228u}, std::pair{1, 229u}}) {
        const std::wstring caption = language.GetString(text);
        HMENU sub = ::GetSubMenu(popup, position);
        ::ModifyMenuW(popup, position, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                      caption.c_str());
    }
}

// --- pages

PageDialog* CVelmoraDlg::AddPage(PageDialog* page, UINT pageId)
{
    PageDialog* added = m_pages.AddPage(page, pageId);
    // Built after the window shows, the pages take a second or more: the
    // messages other programs send meanwhile are answered between two pages
    // (a removed stick's WM_DEVICECHANGE broadcast is dropped after a few
    // seconds without an answer). Posted messages and input keep waiting.
    if (m_buildingAfterShow) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return added;
}

void CVelmoraDlg::AddPages(HWND area)
{
    // The pages of the page area. A feature's page joins this list when the
    // feature is built; until then its button finds no page and does nothing.
    AddPage(new CLostAndFoundMainDlg(area, &m_startup.GetConfiguration()), kPageLostAndFound);
    AddPage(new CWinAboutDlg(area), kPageAbout);
    AddPage(new DeskboltMainDlg(area, m_startup.GetDeskboltController(), &m_startup.GetConfiguration()), kPageDeskbolt);
    AddPage(new CWelcomeDlg(area), kPageWelcome);
    auto* options = new CInternetOptionsMainDlg(area, BrowserHooks());
    const bool vista = m_vista;
    options->SetVaultPage([this, vista](HWND frame) -> PageDialog* {
        return new CPasswordVaultDlg(frame, &m_startup.GetConfiguration(), vista, InternetExplorerVaultBrowser());
    });
    AddPage(options, kPageInternetOptions);
    if (!m_favoritesArea)
        m_favoritesArea = std::make_unique<FavoritesSyncArea>(*this);
    SetSyncAllArea(SyncAllArea::kFavorites, m_favoritesArea.get());
    const bool encryption = m_startup.GetConfiguration().ReadSettingString(kRowEncryption, L"0") == std::wstring(L"1");
    // A controller device is one whose controller type is known (not 1).
    IUSBAdapter* adapter = m_startup.GetUsbAdapter();
    const bool controller = adapter && adapter->GetDeviceIndex(0) != 1;
    auto* files = new CFolderMainDlg(m_syncRun.get(), area, controller, [encryption] { return encryption; });
    files->SetBusyHandler([this](bool busy) { SetBusy(busy); });
    files->SetEncryptedDataPage([this](HWND frame) -> PageDialog* {
        auto* page = new CManageEncryptedData(frame, m_startup.GetConfiguration());
        page->SetBusyHandler([this](bool busy) { SetBusy(busy); });
        return page;
    });
    AddPage(files, kPageFileSync);
    if (!m_folderArea)
        m_folderArea = std::make_unique<FolderSyncAllArea>(m_pages);
    SetSyncAllArea(SyncAllArea::kFolders, m_folderArea.get());
    if (!m_documentsArea)
        m_documentsArea = std::make_unique<MyDocumentsSyncAllArea>(m_pages);
    SetSyncAllArea(SyncAllArea::kMyDocuments, m_documentsArea.get());
    AddSecurityPage(area);
    auto* settings = new CInfoMainDlg(*this, &m_startup.GetConfiguration(), area);
    if (AddPage(settings, kPageSettings))
        SetSyncAllSettings(settings);
    if (IsOutlookUsable())
        AddPage(new COlkMainDlg(area, &m_startup.GetConfiguration(), m_diskSize.get(),
                                [this](bool busy) { SetBusy(busy); }),
                kPageOutlook);
    else
        AddPage(new CNoOlkDlg(area), kPageNoOutlook);
    if (!m_outlookArea)
        m_outlookArea = std::make_unique<OutlookSyncAllArea>(m_pages);
    SetSyncAllArea(SyncAllArea::kOutlook, m_outlookArea.get());
    if (!m_vista && IsOutlookExpressUsable()) {
        auto* mail = new COutlookExpressMain(area, &m_startup.GetConfiguration(), m_diskSize.get(),
                                             [this](bool busy) { SetBusy(busy); });
        AddPage(mail, kPageOutlookExpress);
    } else if (!m_vista) {
        AddPage(new CNoOutlookExpress(area), kPageNoOutlookExpress);
    }
    if (m_vista) {
        auto* mail = new CWinMailMainDlg(area, &m_startup.GetConfiguration(), m_diskSize.get(),
                                         [this](bool busy) { SetBusy(busy); });
        AddPage(mail, kPageWindowsMail);
    }
}

bool CVelmoraDlg::IsOutlookExpressUsable() const
{
    // Outlook Express is in use when its current identity has a store with
    // something in it.
    const auto read = [](HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& value) {
        wchar_t buffer[16384 / sizeof(wchar_t)] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                           buffer, &size) != ERROR_SUCCESS)
            return false;
        value = buffer;
        return true;
    };
    HKEY program = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\MICROSOFT\\Outlook Express", 0, KEY_READ, &program) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(program);
    std::wstring lastUser, id, userName, store;
    if (!read(HKEY_CURRENT_USER, L"Identities", L"Last Username", lastUser) ||
        !read(HKEY_CURRENT_USER, L"Identities", L"Default User ID", id) || id.empty() || id[0] != L'{')
        return false;
    const std::wstring identity = L"Identities\\" + id;
    if (!read(HKEY_CURRENT_USER, identity, L"Username", userName) ||
        !read(HKEY_CURRENT_USER, identity + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root", store))
        return false;
    wchar_t expanded[16384 / sizeof(wchar_t)] = {};
    if (::ExpandEnvironmentStringsW(store.c_str(), expanded, ARRAYSIZE(expanded)) == 0)
        return false;
    std::uint64_t size = 0;
    return GetFolderSize(expanded, size) && size > 0;
}

BrowserPageHooks CVelmoraDlg::BrowserHooks()
{
    BrowserPageHooks hooks;
    hooks.setBusy = [this](bool busy) { SetBusy(busy); };
    AppConfiguration& settings = m_startup.GetConfiguration();
    hooks.encryptionOn = [&settings] { return settings.ReadSettingInt(kRowEncryption, 0) != 0; };
    hooks.makeCryptEngine = [&settings] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                             [&settings](const wchar_t* password) {
                                                 std::wstring stored = settings.ReadSettingString(kRowPasswordVerifier, L"");
                                                 const bool ok = password && *password && PasswordMatchesStored(password, stored);
                                                 WipeText(stored);
                                                 return ok;
                                             },
                                             EncFileExtensionSetting::Get());
    };
    hooks.syncAllMode = [this] { return m_startup.IsSyncAllMode(); };
    hooks.enableNoTraceTray = [this](bool enabled) {
        if (HMENU popup = m_trayMenu.SubMenu(0))
            ::EnableMenuItem(popup, ID_TRAY_NO_TRACE_START,
                             MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
    };
    return hooks;
}

CInternetOptionsMainDlg* CVelmoraDlg::InternetOptionsPage() const
{
    auto* page = dynamic_cast<CInternetOptionsMainDlg*>(m_pages.FindPage(kPageInternetOptions));
    return page && page->Hwnd() ? page : nullptr;
}

CFavoritesSyncDlg* CVelmoraDlg::FavoritesPage() const
{
    CInternetOptionsMainDlg* options = InternetOptionsPage();
    CFavoritesSyncDlg* page = options ? options->FavoritesPage() : nullptr;
    return page && page->Hwnd() ? page : nullptr;
}

CInternetExplorerDlg* CVelmoraDlg::NoTracePage() const
{
    CInternetOptionsMainDlg* options = InternetOptionsPage();
    CInternetExplorerDlg* page = options ? options->NoTracePage() : nullptr;
    return page && page->Hwnd() ? page : nullptr;
}

void CVelmoraDlg::AddSecurityPage(HWND area)
{
    // Kept across a rebuild that keeps the security page (its change is
    // still running).
    if (m_pages.FindPage(kPageSecurity))
        return;
    // A controller device is one whose controller type is known (not 1),
    // the start-up's own rule.
    CSettingsMain::Device device;
    if (IUSBAdapter* adapter = m_startup.GetUsbAdapter()) {
        device.controller = adapter->GetDeviceIndex(0) != 1;
        device.capabilities = adapter->GetCapabilities();
    }
    HWND mainWindow = m_hwnd;
    AddPage(new CSettingsMain(area, device,
                              [this, mainWindow](HWND frame) -> PageDialog* {
                                  return new CEncryptionSettingsDlg(
                                      frame, m_startup.GetConfiguration(), mainWindow,
                                      [this] { m_startup.LoadEncFileExtensionSetting(); },
                                      [this](bool busy) { SetBusy(busy); });
                              }),
            kPageSecurity);
}

void CVelmoraDlg::BuildPages(UINT pageId)
{
    PrepareDeviceData();
    BuildPageSet(pageId);
}

void CVelmoraDlg::PrepareDeviceData()
{
    // The device's data paths.
    const bool vista = m_vista;
    const std::pair<const wchar_t*, bool> paths[] = {
        {L"QVX_DEVICE_DATA_PATH", false},        {L"g_szDocumentsPath", false},
        {L"g_szFolderSyncPath", false},          {L"g_szFavoritesIniFile", true},
        {L"g_szFavoritesArchiveFile", true},     {L"g_szSafeBrowsingOutputPath", false},
        {L"g_szFolderIniFile", true},            {L"g_szFolderSyncIniPath", false},
        {L"g_szDocumentsIniFile", true},
        {vista ? L"g_szWinMailBackupsPath" : L"g_szOutlookExpressBackupsPath", false},
        {L"g_szOlkPath", false},                 {L"g_szOlkIniFile", true},
    };
    for (const auto& [name, isFile] : paths) {
        const std::wstring path = m_startup.GetEnvVariable(name);
        if (!path.empty())
            CreateDirectoryTree(path.c_str(), isFile);
    }
    const std::wstring dataLetter = m_startup.GetEnvVariable(L"QVX_DEVICE_DATA_LETTER");
    const wchar_t letter = dataLetter.empty() ? 0 : dataLetter[0];
    const std::wstring settingsPath = m_startup.GetEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH");
    if (!settingsPath.empty())
        ::SetFileAttributesW(settingsPath.c_str(), FILE_ATTRIBUTE_HIDDEN);

    m_syncRun->SetDiskSize(nullptr);
    m_diskSize.reset();
    if (letter) {
        m_diskSize = std::make_unique<CDiskSize>(letter);
        m_diskSize->AttachGauge(&m_capacity);
    }
    m_syncRun->SetDiskSize(m_diskSize.get());
}

void CVelmoraDlg::BuildPageSet(UINT pageId)
{
    m_pages.SetHostWindow(&m_pageArea);
    if (pageId == 0 || !m_pages.FindPage(kPageSecurity)) {
        m_pages.RemoveAllPages();
        AddPages(m_pageArea.Hwnd());
    } else {
        m_pages.RemoveAllPagesExcept(kPageSecurity);
        AddPages(m_pageArea.Hwnd());
    }
    if (!m_startup.IsDeskboltStarted())
        ::EnableWindow(GetDlgItem(IDC_MAIN_DESK_BOLT), FALSE);
    m_builtPageCount = m_pages.GetPageCount();

    if (pageId == 0) {
        SelectPageButton(0);
        if (StartsOnWelcomePage())
            m_pages.ShowPage(kPageWelcome);
        else
            ShowSettingsPage();
    } else if ((pageId == 122 || pageId == 148 || pageId == 150 || pageId == 465) && m_pages.FindPage(kPageSecurity)) {
        SelectPageButton(IDC_MAIN_SECURITY);
        m_pages.ShowPage(kPageSecurity);
    }
    m_startup.HideSplash();
    m_notBuilt = false;
}

void CVelmoraDlg::SelectPageButton(UINT buttonId)
{
    for (PlumeButton& button : m_pageButtons)
        button.SendMessage(BM_SETCHECK, button.GetDlgCtrlID() == int(buttonId) ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CVelmoraDlg::ShowPageFor(UINT buttonId, UINT pageId)
{
    if (!m_pages.FindPage(pageId))
        return;
    SelectPageButton(buttonId);
    m_pages.ShowPage(static_cast<int>(pageId));
}

void CVelmoraDlg::ShowSettingsPage()
{
    ShowPageFor(IDC_MAIN_SETTINGS, kPageSettings);
}

void CVelmoraDlg::OnMail()
{
    ShowPageFor(IDC_MAIN_MAIL, m_vista ? kPageWindowsMail
                               : m_pages.FindPage(kPageOutlookExpress) ? kPageOutlookExpress
                                                                      : kPageNoOutlookExpress);
}

void CVelmoraDlg::OnOutlook()
{
    // The create-and-sync page loads its pairs (and opens the session)
    // before it is first shown.
    if (COlkSubCreateDlg* create = m_outlookArea ? m_outlookArea->Page() : nullptr)
        create->EnsureLoaded();
    ShowPageFor(IDC_MAIN_OUTLOOK, m_pages.FindPage(kPageOutlook) ? kPageOutlook : kPageNoOutlook);
}

COlkMainDlg* CVelmoraDlg::OutlookPage() const
{
    auto* page = dynamic_cast<COlkMainDlg*>(m_pages.FindPage(kPageOutlook));
    return page && page->Hwnd() ? page : nullptr;
}

bool CVelmoraDlg::IsOutlookUsable()
{
    if (m_outlookState == 1)
        return false;
    if (m_outlookState >= 2)
        return true;
    const OutlookAvailability availability = ProbeOutlookAvailability();
    m_outlookState = availability.state;
    return availability.usable;
}

// --- Sync All

void CVelmoraDlg::RunSyncAll(bool report)
{
    if (m_busy)
        return;
    m_busy = true;
    ISyncAllSettingsPage* settings = m_syncAllSettings;
    if (!settings) {
        m_busy = false;
        return;
    }
    m_startup.SetSyncAllMode(true);
    int ran = 0;
    bool allSucceeded = true;
    for (int i = 0; i < kSyncAllAreas; ++i) {
        if (!settings->IsAreaChecked(static_cast<SyncAllArea>(i)))
            continue;
        ISyncAllAreaPage* area = m_syncAreas[i];
        if (!area || !area->CanSync()) {
            // A ticked area that could not run: the run is not a full success.
            allSucceeded = false;
            continue;
        }
        ++ran;
        if (!area->SyncForAll())
            allSucceeded = false;
    }
    const bool nothingTicked = ran == 0 && allSucceeded;
    if (nothingTicked) {
        const std::wstring text = m_startup.GetString(544);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
        settings->ShowSyncAllPage();
    } else if (report && allSucceeded) {
        const std::wstring text = m_startup.GetString(292);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
    }
    settings->UpdateSchedule();
    m_startup.SetSyncAllMode(false);
    m_busy = false;
}

// --- closing

CManageEncryptedData* CVelmoraDlg::EncryptedDataPage() const
{
    auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync));
    auto* page = files ? dynamic_cast<CManageEncryptedData*>(files->GetPage(CFolderMainDlg::kEncryptedDataPage))
                       : nullptr;
    return page && page->Hwnd() ? page : nullptr;
}

void CVelmoraDlg::OnFileSync()
{
    if (IsPageUsable(m_pages.FindPage(kPageFileSync)))
        if (CManageEncryptedData* encrypted = EncryptedDataPage(); encrypted && ::IsWindowEnabled(encrypted->Hwnd()))
            encrypted->RefreshIfDirty();
    ShowPageFor(1122, kPageFileSync);
    // My Documents is the page shown first; its tree loads the first time.
    if (auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync)))
        if (auto* documents = dynamic_cast<CMyDocumentsDlg*>(files->GetPage(CFolderMainDlg::kMyDocumentsPage)))
            documents->RefreshListIfNeeded();
}

bool CVelmoraDlg::CanClose(bool quiet)
{
    // Decrypted working copies left on the device: offered to be encrypted
    // again before the program ends.
    const bool encryption = m_startup.GetConfiguration().ReadSettingInt(kRowEncryption, 0) != 0;
    if (encryption && !quiet && EqualsNoCase(m_startup.GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true"))
        if (CManageEncryptedData* encrypted = EncryptedDataPage()) {
            encrypted->RefreshIfDirty();
            if (encrypted->HasDecryptedFiles()) {
                const std::wstring caption = m_startup.GetString(95);
                const std::wstring text = m_startup.GetString(411);
                const int answer = ShowAppMessageBox(caption.c_str(), text.c_str(),
                                                     MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, kPictureWarning, 0,
                                                     nullptr, 0);
                if (answer == MB_RESULT_CANCEL)
                    return false;
                if (answer == MB_RESULT_YES)
                    encrypted->EncryptAllDecrypted();
            }
        }
    // A running no-trace session ends here; the user may keep the browser
    // windows open, which keeps the program running too.
    if (CInternetExplorerDlg* noTrace = NoTracePage())
        if (!noTrace->DisableNoTraceBrowsing(quiet))
            return false;
    // A portable use of Outlook Express ends before the program does. The
    // checks of the Outlook pages run here as those pages are built.
    if (!m_vista)
        EndPortableOutlookExpress();
    else if (auto* mail = dynamic_cast<CWinMailMainDlg*>(m_pages.FindPage(kPageWindowsMail)))
        mail->RefreshBackups();
    // A device profile that Outlook runs on is deactivated first; the
    // session closes only when the program may go on to end (closing it
    // would deactivate the profile the user chose to keep).
    if (COlkMainDlg* outlook = OutlookPage()) {
        if (COlkSubActivateDlg* activate = outlook->ActivatePage(); activate && activate->IsProfileActivated()) {
            const std::wstring caption = m_startup.GetString(95);
            const std::wstring text = m_startup.GetString(497);
            const int answer = ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_YES | MB_BTN_CANCEL,
                                                 kPictureWarning, 0, nullptr, 0);
            if (answer != MB_RESULT_YES)
                return false;
            if (activate->DeactivateProfile() == -6)
                return false;
        }
        outlook->CloseSession();
    }
    return true;
}

void CVelmoraDlg::EndPortableOutlookExpress()
{
    if (!IsPortableOutlookExpressActive())
        return;
    COutlookExpressProgressDlg dialog(&m_startup.GetConfiguration());
    dialog.SetOperation(OE_OPERATION_RESTORE_IDENTITY_SETTINGS);
    dialog.RunModal();
}

void CVelmoraDlg::Exit()
{
    fw::WaitCursor wait;
    if (m_closing)
        return;
    m_closing = true;
    if (!CanClose(m_startup.IsQuitRequested())) {
        m_closing = false;
        return;
    }
    if (EqualsNoCase(m_startup.GetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE"), L"true")) {
        const std::wstring caption = m_startup.GetString(277);
        const std::wstring text = m_startup.GetString(217);
        ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, kPictureInformation,
                          m_vista ? IDB_BANNER_LOGOUT_VISTA : IDB_BANNER_LOGOUT, nullptr, 0);
    }
    ShowWindow(SW_HIDE);
    m_startup.ShowSplash();
    m_pages.RemoveAllPages();
    m_startup.RemoveDialog(m_hwnd);
    m_startup.ShutDown(true);
    m_startup.FinishExit();
    ShutdownMapi();
    m_startup.HideSplash();
    EndDialog(IDCANCEL);
}

void CVelmoraDlg::EndWith(int code)
{
    fw::WaitCursor wait;
    if (m_closing)
        return;
    m_closing = true;
    m_pages.RemoveAllPages();
    ShutdownMapi();
    EndDialog(code);
}

bool CVelmoraDlg::PrepareForChange(UINT)
{
    if (!CanClose(true))
        return false;
    m_pages.RemoveAllPagesExcept(kPageSecurity);
    return true;
}

void CVelmoraDlg::AfterChange(UINT pageId)
{
    m_startup.InitDriveLetters(true);
    EndPortableOutlookExpress();
    BuildPages(pageId);
    EnableWindow(true);
}

LRESULT CVelmoraDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case kMsgRebuildPages:
        EndPortableOutlookExpress();
        BuildPages(static_cast<UINT>(wParam));
        EnableWindow(true);
        return 0;
    case kMsgBeforeSecurityChange:
    case kMsgBeforeEncryptionChange:
        EndPortableOutlookExpress();
        if (!PrepareForChange(static_cast<UINT>(wParam)))
            return 0;
        EnableWindow(false);
        return 1;
    case kMsgAfterSecurityChange:
    case kMsgAfterEncryptionChange:
        AfterChange(static_cast<UINT>(wParam));
        return 0;
    case kMsgBeforeUpdate:
        if (!CanClose(true))
            return 0;
        m_pages.RemoveAllPagesExcept(kPageAbout);
        return 1;
    case kMsgEndForUpdate:
        if (wParam == 1)
            EndWith(kExitLiveUpdate);
        else if (wParam == 2)
            EndWith(kExitOpenLink);
        return 0;
    case kMsgRestart:
        EndWith(kExitRestart);
        return 0;
    default:
        break;
    }
    if (msg == AppUiHost().GetAppRegisteredMessage()) {
        if (wParam == 1) {
            Exit();
        } else if (wParam == 2) {
            RunSyncAll(true);
        } else {
            RestoreTopLevel();
            ::SetForegroundWindow(m_hwnd);
        }
        return 0;
    }
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}

void CVelmoraDlg::OnDestroy()
{
    Exit();
    m_pages.RemoveAllPages();
    Default();
}

void CVelmoraDlg::OnClose()
{
    Exit();
}

void CVelmoraDlg::OnActivate(UINT state, HWND other, bool minimized)
{
    m_pages.ForwardActivate(state, other, minimized);
    Default();
}

void CVelmoraDlg::OnShowWindow(bool show, UINT)
{
    if (show && m_firstShowing) {
        if (m_languages && ::SendMessageW(m_language.Hwnd(), CB_GETCURSEL, 0, 0) != CB_ERR) {
            m_pages.PaintTopStrip();
            m_languages->OnLanguageSelected(true);
        }
        m_firstShowing = false;
    }
    Default();
}

void CVelmoraDlg::OnLanguageChange()
{
    if (m_languages && ::SendMessageW(m_language.Hwnd(), CB_GETCURSEL, 0, 0) != CB_ERR) {
        m_pages.PaintTopStrip();
        m_languages->OnLanguageSelected(false);
    }
}

LRESULT CVelmoraDlg::OnQueryDragIcon(WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(m_bigIcon);
}

// --- tray

LRESULT CVelmoraDlg::OnTrayIcon(WPARAM id, LPARAM mouse)
{
    if (id != kTrayIconId)
        return 1;
    switch (static_cast<UINT>(mouse)) {
    case WM_CONTEXTMENU:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        POINT at{};
        ::GetCursorPos(&at);
        ShowTrayMenu(at);
        break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        RestoreFromTray();
        break;
    default:
        break;
    }
    return 0;
}

bool CVelmoraDlg::HasEnabledPopup() const
{
    HWND popup = ::GetWindow(m_hwnd, GW_ENABLEDPOPUP);
    return popup && popup != m_hwnd;
}

void CVelmoraDlg::ShowTrayMenu(POINT at)
{
    if (m_notBuilt)
        return;
    if (m_pages.GetPageCount() < m_builtPageCount && !HasEnabledPopup())
        return;
    HMENU popup = m_trayMenu.SubMenu(0);
    if (!popup)
        return;
    ::SetForegroundWindow(m_hwnd);
    ::TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hwnd, nullptr);
}

void CVelmoraDlg::UpdateTrayMenu()
{
    HMENU popup = m_trayMenu.SubMenu(0);
    if (!popup)
        return;
    for (const TrayButton& item : kTrayButtons) {
        HWND button = GetDlgItem(item.button);
        bool enabled = button && ::IsWindowEnabled(button);
        // Items that open a sub-page need that page; none of those pages
        // exists yet, so they follow their page's presence.
        switch (item.command) {
        case ID_TRAY_FAVORITES:
        case ID_TRAY_VAULT:
        case ID_TRAY_NO_TRACE_PAGE:
            enabled = enabled && IsPageUsable(m_pages.FindPage(kPageInternetOptions));
            break;
        case ID_TRAY_DOCUMENTS_SYNC:
        case ID_TRAY_FOLDER_SYNC:
            enabled = enabled && IsPageUsable(m_pages.FindPage(kPageFileSync));
            break;
        default:
            break;
        }
        ::EnableMenuItem(popup, item.command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
    }
}

void CVelmoraDlg::RestoreFromTray()
{
    if (!::IsWindowEnabled(m_hwnd) || m_notBuilt)
        return;
    OpenFromTray();
    ::SetForegroundWindow(m_hwnd);
}

void CVelmoraDlg::OpenFromTray()
{
    RestoreTopLevel();
    if (HasEnabledPopup()) {
        ::MessageBeep(MB_OK);
        return;
    }
    const std::wstring start = m_startup.GetConfiguration().ReadSettingString(kRowStartPage, L"0");
    if (start == L"0")
        m_pages.ShowPage(kPageWelcome);
    else
        ShowSettingsPage();
    SelectPageButton(0);
}

bool CVelmoraDlg::RunTrayCommand()
{
    RestoreTopLevel();
    if (HasEnabledPopup()) {
        ::MessageBeep(MB_OK);
        return false;
    }
    return true;
}

void CVelmoraDlg::OnTrayPage(UINT id)
{
    if (!RunTrayCommand())
        return;
    switch (id) {
    case ID_TRAY_FAVORITES:
    case ID_TRAY_VAULT:
    case ID_TRAY_NO_TRACE_PAGE:
        OnInternetOptions();
        if (CInternetOptionsMainDlg* options = InternetOptionsPage())
            options->ShowPage(id == ID_TRAY_FAVORITES ? CInternetOptionsMainDlg::kFavoritesPage
                              : id == ID_TRAY_VAULT   ? CInternetOptionsMainDlg::kVaultPage
                                                      : CInternetOptionsMainDlg::kNoTracePage);
        break;
    case ID_TRAY_OUTLOOK:
        OnOutlook();
        break;
    case ID_TRAY_MAIL:
        OnMail();
        break;
    case ID_TRAY_DOCUMENTS_SYNC:
    case ID_TRAY_FOLDER_SYNC:
        OnFileSync();
        break;
    case ID_TRAY_SECURITY:
        OnSecurity();
        break;
    case ID_TRAY_DESK_BOLT:
        OnDeskbolt();
        break;
    case ID_TRAY_LOST_FOUND:
        OnLostAndFound();
        break;
    default:
        break;
    }
}

void CVelmoraDlg::OnTrayExit()
{
    if (!RunTrayCommand())
        return;
    Exit();
}

void CVelmoraDlg::OnTrayNoTraceStart()
{
    // Starts the browser of the running no-trace session.
    if (CInternetExplorerDlg* noTrace = NoTracePage())
        noTrace->OnLaunchBrowser();
}

void CVelmoraDlg::OnTrayViewDocuments()
{
    const std::wstring path = m_startup.GetEnvVariable(L"g_szDocumentsPath");
    ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CVelmoraDlg::OnTrayViewFolders()
{
    const std::wstring path = m_startup.GetEnvVariable(L"g_szFolderSyncPath");
    ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CVelmoraDlg::OnMinimizeToTray(BOOL minimizing)
{
    if (!minimizing)
        return;
    AppConfiguration& settings = m_startup.GetConfiguration();
    if (settings.ReadSettingInt(kRowMinimizeNotice, 1) == 0)
        return;
    const std::wstring text = m_startup.GetString(423);
    const std::wstring box = m_startup.GetString(208);
    const int result = ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation,
                                         m_vista ? IDB_BANNER_TRAY_VISTA : IDB_BANNER_TRAY, box.c_str(), 0);
    if (IsMsgBoxDontShowAgain(result))
        settings.WriteSetting(kRowMinimizeNotice, L"0");
}
