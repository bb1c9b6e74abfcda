/*
 * Sets up the main window: it places and skins the controls, adds the tray icon, puts the texts in
 * the current language and gets the pages built. OnInitDialog runs these steps in a fixed order
 * and then builds all pages at once, or shows the welcome page alone and leaves the others to a
 * timer. In that second case m_waitingSteps holds one bit for each page step still to build, and
 * m_notBuilt stays true until the last one is done. The timer and a click on a page button both
 * take steps from that mask, and both ways of building end in FinishFirstBuild.
 */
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
#include "app/CVelmoraDlgShared.h"

#include <algorithm>
#include <cwctype>

using namespace velmora_dlg;

namespace {

constexpr int kGap = 6;

// The row number in the table is also the index into m_pageButtons, so reordering rows moves
// buttons and shifts the fixed index 2 used for the mail button.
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

// Relabel looks items up by command, so the order here is free. ID_TRAY_MAIL takes text 699
// instead of 219 when m_vista is set.
constexpr TrayText kTrayTexts[] = {
    {ID_TRAY_NO_TRACE_START, 192}, {ID_TRAY_VIEW_DOCUMENTS, 211}, {ID_TRAY_VIEW_FOLDERS, 408},
    {ID_TRAY_FAVORITES, 218},      {ID_TRAY_VAULT, 648},          {ID_TRAY_NO_TRACE_PAGE, 230},
    {ID_TRAY_MAIL, 219},           {ID_TRAY_DOCUMENTS_SYNC, 220}, {ID_TRAY_FOLDER_SYNC, 406},
    {ID_TRAY_SECURITY, 224},       {ID_TRAY_DESK_BOLT, 735},      {ID_TRAY_LOST_FOUND, 225},
    {ID_TRAY_OPEN, 227},           {ID_TRAY_EXIT, 221},
};

} // namespace

// The order matters: LayOut creates the buttons that SetUpButtons skins, DetectWindowsVersion then
// replaces one icon set there, and Relabel needs m_vista, the filled language combo and the loaded
// tray menu.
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
    // On this path OnInitDialog returns with only the welcome page built; FinishFirstBuild is then
    // reached through FinishBuildAfterShow.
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
    // Posted, not sent, so the sync request is handled from the message loop after the current
    // build code has returned.
    if (m_startup.IsSyncAllMode())
        PostMessage(AppUiHost().GetAppRegisteredMessage(), 2, 0);
    if (m_openSecurityPage && m_pages.FindPage(kPageSecurity)) {
        SelectPageButton(IDC_MAIN_SECURITY);
        m_pages.ShowPage(kPageSecurity);
    }
}

bool CVelmoraDlg::StartsOnWelcomePage() const
{
    // Compared as text, so only exactly "0" counts; "00" or an empty setting would not.
    return std::wstring(m_startup.GetConfiguration().ReadSettingString(kRowStartPage, L"0")) == L"0";
}

// The window shows with its page buttons and the welcome page; the other
// pages (three hundred windows) are built one page at a time once it has
// painted, from a timer: the clicks, paints and messages that came meanwhile
// are handled between two pages, and a page button whose page is not built
// yet builds it at once (BuildPageNow). Until the last page the tray menu
// stays blocked as while any build runs.
void CVelmoraDlg::ShowWelcomePageOnly()
{
    m_pages.SetHostWindow(&m_pageArea);
    AddPage(new CWelcomeDlg(m_pageArea.Hwnd()), kPageWelcome);
    SelectPageButton(0);
    m_pages.ShowPage(kPageWelcome);
    if (!m_startup.IsDeskboltStarted())
        ::EnableWindow(GetDlgItem(IDC_MAIN_DESK_BOLT), FALSE);
    // One bit per page step, less the welcome step just built. With four steps and welcome as step
    // 0, 15 & ~1 leaves 14, so steps 1 to 3 wait. The shift needs fewer than 32 steps.
    m_waitingSteps = ((1u << kPageSteps) - 1) & ~(1u << kStepWelcome);
    m_startup.HideSplash();
}

// Works as a one-shot timer: it is stopped before a page is built and set again only if pages
// remain, so its own ticks don't arrive while it is building one.
void CVelmoraDlg::OnTimer(UINT_PTR id)
{
    if (id != kBuildPagesTimer) {
        Default();
        return;
    }
    ::KillTimer(m_hwnd, id);
    // Returning without setting the timer again ends the background build once the window is
    // closing.
    if (m_closing)
        return;
    if (m_notBuilt && m_waitingSteps != 0) {
        // Builds one step. If that was the last, m_notBuilt is already false on return and the
        // timer stays off.
        BuildWaitingPages(false);
        if (m_notBuilt)
            ::SetTimer(m_hwnd, kBuildPagesTimer, USER_TIMER_MINIMUM, nullptr);
        return;
    }
    if (m_notBuilt)
        FinishBuildAfterShow();
}

void CVelmoraDlg::BuildWaitingStep(PageStep step)
{
    const unsigned bit = 1u << step;
    if ((m_waitingSteps & bit) == 0)
        return;
    // Cleared before the page is built, because building may run a message loop; a click or tick
    // handled there then finds the bit gone and cannot build the same page twice.
    m_waitingSteps &= ~bit;
    m_buildingAfterShow = true;
    AddPageStep(m_pageArea.Hwnd(), step);
    m_buildingAfterShow = false;
}

// With all false it builds just the lowest waiting step: a mask of binary 10100 builds step 2 and
// leaves 10000. With all true it goes on until none wait or the window is closing.
void CVelmoraDlg::BuildWaitingPages(bool all)
{
    if (m_waitingSteps == 0)
        return;
    // The mask and m_closing are read again on each round, since messages handled while a page is
    // built can change both.
    for (int step = 0; step < kPageSteps && m_waitingSteps != 0 && !m_closing; ++step) {
        if ((m_waitingSteps & (1u << step)) == 0)
            continue;
        BuildWaitingStep(static_cast<PageStep>(step));
        if (!all)
            break;
    }
    if (m_waitingSteps == 0 && m_notBuilt && !m_closing)
        FinishBuildAfterShow();
}

// Does nothing for a page that is already built, as its bit is clear. If this was the last waiting
// page the build is finished here, and a tick still to come finds m_notBuilt false and does
// nothing.
void CVelmoraDlg::BuildPageNow(UINT pageId)
{
    if (!m_notBuilt || m_waitingSteps == 0 || m_closing)
        return;
    // The page labels itself in the current language when it is made.
    BuildWaitingStep(StepOfPage(pageId));
    if (m_waitingSteps == 0)
        FinishBuildAfterShow();
}

void CVelmoraDlg::FinishBuildAfterShow()
{
    // Once: the last page may come from a loop that runs inside the building
    // of another (a page's progress dialog).
    if (!m_notBuilt)
        return;
    m_builtPageCount = m_pages.GetPageCount();
    // Cleared before the language change and FinishFirstBuild, so a nested call during either one
    // stops at the check above.
    m_notBuilt = false;
    // The pages built now take the language the first showing applied.
    if (!m_firstShowing && m_languages && ::SendMessageW(m_language.Hwnd(), CB_GETCURSEL, 0, 0) != CB_ERR)
        m_languages->OnLanguageSelected(true);
    FinishFirstBuild();
}

// Sizes come from the bitmaps, so a new bitmap moves everything below or beside it. The running y
// stacks top picture, page buttons and bottom picture; capacity bar and strip follow under the
// taller of that column and the page area.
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
    // WS_DISABLED keeps the picture from taking mouse or keyboard input.
    m_pictureTop.Create(L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, r, m_hwnd, IDC_MAIN_PICTURE_TOP);
    m_pictureTop.SetBitmapId(IDB_PAGES_TOP);
    int y = top + above.cy;
    for (int i = 0; i < kPageButtons; ++i) {
        const RECT b{kGap, y, kGap + button.cx, y + button.cy};
        // BS_CHECKBOX, unlike BS_AUTOCHECKBOX, does not change its check mark on a click; the
        // selected page button has to be set by code.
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
    // With top at 40 the page area ends at 716; a button column ending at 700 gives 716, one
    // ending at 750 gives 750.
    const int areaBottom = std::max(y, top + 676);

    const int barY = areaBottom + kGap;
    // The bar starts at kGap, so taking kGap off the width makes it end level with the page area:
    // for areaX 112 it is 619 wide and runs from 6 to 625, which is 112 + 513.
    m_capacity.SubclassWindow(::CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, kGap, barY,
                                                areaX + 513 - kGap, bar.cy, m_hwnd,
                                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_MAIN_CAPACITY)),
                                                ::GetModuleHandleW(nullptr), nullptr));
    m_capacity.SetBitmaps(IDB_CAPACITY_EMPTY, IDB_CAPACITY_FILLED);
    m_capacity.AddProgressStyle(PlumeProgressBar::kStyleScale | PlumeProgressBar::kStyleBorder);
    m_capacity.SetBorderColor(GetPlumeColorTable().GetColor(55));

    const int stripY = barY + bar.cy + kGap;
    // The strip bitmap alone sets the window width, so it must be at least as wide as the page
    // area's right edge.
    const int width = strip.cx;
    const int height = stripY + strip.cy;
    SetWindowRect(0, 0, width, height, TRUE);
    r = RECT{0, stripY, strip.cx, stripY + strip.cy};
    // The strip lies under the combo and buttons placed on it: it goes to the bottom of the
    // z-order, and WS_CLIPSIBLINGS keeps its painting off them.
    m_strip.Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r, m_hwnd, IDC_MAIN_STRIP);
    m_strip.SetBitmapId(IDB_MAIN_STRIP);
    ::SetWindowPos(m_strip.Hwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    // On the strip, from the left: language combo, help, Sync All, Exit.
    const int rowY = stripY + (strip.cy - 24) / 2;
    // PlumeRect takes left, top, width and height, unlike the RECTs above with their right and
    // bottom edges.
    PlumeRect combo{kGap, rowY, 160, 24};
    // Created 24 high, then moved with a height of 700, because the height given to a drop-down
    // combo box includes its open list.
    m_language.CreateControl(&combo, m_hwnd, IDB_COMBO_BUTTON, IDC_MAIN_LANGUAGE);
    ::SendMessageW(m_language.Hwnd(), CB_SETDROPPEDWIDTH, 160, 0);
    RECT comboRect{};
    ::GetWindowRect(m_language.Hwnd(), &comboRect);
    ::MoveWindow(m_language.Hwnd(), kGap, rowY, 160, 700, FALSE);
    // Starts at 172, so help is at 172, Sync All at 172 + 39 + 6 = 217 and Exit at 217 + 108 + 6 =
    // 331.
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
    // The position in this array is the state number, so the order must be kept.
    const UINT faces[8] = {IDB_PAGE_NORMAL,  IDB_PAGE_HOVER,      IDB_PAGE_CHECKED,         IDB_PAGE_CHECKED_HOVER,
                           IDB_PAGE_DEFAULT, IDB_PAGE_DEFAULT_HOVER, IDB_PAGE_DEFAULT_CHECKED, IDB_PAGE_DEFAULT_CHECKED_HOVER};
    for (UINT state = 0; state < 8; ++state)
        m_pageSkin.SetStateBitmap(state, faces[state]);
    // State 8 has no bitmap of its own here and uses that of state 0.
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
    // These three controls already exist in the dialog, so they are subclassed rather than created
    // like the page buttons.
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
    // States without their own bitmap borrow one of those above, for example state 3 uses 2 and
    // state 5 uses 1; together the two tables cover states 0 to 8.
    const UINT helpImages[][2] = {{3, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 2}};
    for (const auto& image : helpImages)
        m_help.SetStateImage(image[0], image[1]);
}

void CVelmoraDlg::DetectWindowsVersion()
{
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the size is set first; a failure leaves m_vista false.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Newer Windows may report 6.2 to a program whose manifest does not name it, which still
    // passes this test.
    m_vista = ::GetVersionExW(&version) && version.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
    if (m_vista) {
        // Index 2 is the mail row of kPageButtonTable.
        m_pageButtons[2].SetIconBitmap(IDB_ICON_WINDOWS_MAIL);
        m_pageButtons[2].RedrawFace();
    }
}

void CVelmoraDlg::AddTrayIcon()
{
    m_tray.Add(m_hwnd, kTrayIconId, kMsgTrayIcon, m_smallIcon, GetWindowText());
    // Must be loaded before Relabel, which writes the menu's texts.
    m_trayMenu.Load(IDR_TRAY_MENU);
}

LRESULT CVelmoraDlg::OnTaskbarCreated(WPARAM, LPARAM)
{
    // Explorer broadcasts this message when it creates the taskbar anew, for instance after a
    // restart, and the icons added before are then gone.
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
    // Some of these captions are replaced just below: the mail button's from Vista on, and the
    // Outlook button's by a fixed two-line text.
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
    // Without a loaded tray menu only the window's own texts are updated.
    if (!popup)
        return;
    for (const TrayText& item : kTrayTexts) {
        UINT text = item.text;
        if (item.command == ID_TRAY_MAIL && m_vista)
            text = 699;
        // ModifyMenuW replaces an item's flags together with its text, so the grayed, disabled and
        // checked bits are read first and passed back; otherwise a language change would enable
        // and uncheck items. A result of -1 means the menu has no such command.
        const UINT state = ::GetMenuState(popup, item.command, MF_BYCOMMAND);
        if (state == UINT(-1))
            continue;
        const std::wstring caption = language.GetString(text);
        ::ModifyMenuW(popup, item.command, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                      item.command, caption.c_str());
    }
    // These two entries open submenus and are reached by position, so they must stay first in the
    // menu. The same submenu handle is passed back so that only the caption changes.
    for (auto [position, text] : {std::pair{0, 228u}, std::pair{1, 229u}}) {
        const std::wstring caption = language.GetString(text);
        HMENU sub = ::GetSubMenu(popup, position);
        ::ModifyMenuW(popup, position, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                      caption.c_str());
    }
}
