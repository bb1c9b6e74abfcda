/*
 * Turns mouse messages on the notification-area icon into a context menu or a restored main
 * window, and carries out the menu's commands. OnTrayIcon sends single clicks to ShowTrayMenu and
 * double clicks to RestoreFromTray; the chosen item then comes back to the window as a command for
 * one of the OnTray handlers. Page commands and Exit first pass RunTrayCommand, which raises the
 * window and refuses while a popup is open; the commands that start the browser or open a folder
 * skip that step. UpdateTrayMenu greys page items to match the main window's buttons, so both must
 * agree on which page is reachable.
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

// Settings row of the minimise notice: 0 suppresses it, and a row that was never written reads as
// 1, so the notice appears by default.
constexpr int kRowMinimizeNotice = 8;

// The tray item that follows a page button's state.
struct TrayButton {
    // Menu item identifier, passed to EnableMenuItem by command and not by position.
    UINT command;
    UINT button;
};

// Several commands may share one button: the favourites, vault and no-trace items all follow
// IDC_MAIN_INTERNET. A new page item needs an entry here to be greyed with its button, and a case
// in OnTrayPage to do anything.
constexpr TrayButton kTrayButtons[] = {
    {ID_TRAY_FAVORITES, IDC_MAIN_INTERNET},  {ID_TRAY_VAULT, IDC_MAIN_INTERNET},
    {ID_TRAY_NO_TRACE_PAGE, IDC_MAIN_INTERNET}, {ID_TRAY_OUTLOOK, IDC_MAIN_OUTLOOK},
    {ID_TRAY_MAIL, IDC_MAIN_MAIL},           {ID_TRAY_DOCUMENTS_SYNC, IDC_MAIN_FILE_SYNC},
    {ID_TRAY_FOLDER_SYNC, IDC_MAIN_FILE_SYNC}, {ID_TRAY_SECURITY, IDC_MAIN_SECURITY},
    {ID_TRAY_DESK_BOLT, IDC_MAIN_DESK_BOLT}, {ID_TRAY_LOST_FOUND, IDC_MAIN_LOST_FOUND},
};

} // namespace

// --- tray

LRESULT CVelmoraDlg::OnTrayIcon(WPARAM id, LPARAM mouse)
{
    // A result of 1 tells the caller that the message belongs to another icon; messages of this
    // icon give 0, even those that cause no action.
    if (id != kTrayIconId)
        return 1;
    switch (static_cast<UINT>(mouse)) {
    case WM_CONTEXTMENU:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // The menu position is read from the cursor, because the mouse argument is used here only
        // as the message number.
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

// GW_ENABLEDPOPUP yields the window itself when it owns no enabled popup, so a non-null handle
// alone proves nothing and must also differ from m_hwnd.
bool CVelmoraDlg::HasEnabledPopup() const
{
    HWND popup = ::GetWindow(m_hwnd, GW_ENABLEDPOPUP);
    return popup && popup != m_hwnd;
}

// The window is brought to the foreground before the menu is tracked; otherwise Windows would
// leave the menu open when the user clicks elsewhere. No return-command flag is given, so the
// choice arrives at m_hwnd as an ordinary WM_COMMAND.
void CVelmoraDlg::ShowTrayMenu(POINT at)
{
    if (m_notBuilt)
        return;
    // With fewer pages than were built, the menu stays away unless an enabled popup exists. With
    // such a popup it still opens, and RunTrayCommand then turns page commands down with a beep.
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
        // A button that is missing from the dialog counts as disabled. The switch below can only
        // take the enabled state away, never grant it: with the Internet button enabled but no
        // usable Internet options page, the vault item ends up grey.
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

// A double click does nothing while the main window is disabled, as it is under a modal dialog, or
// while it is not yet built.
void CVelmoraDlg::RestoreFromTray()
{
    if (!::IsWindowEnabled(m_hwnd) || m_notBuilt)
        return;
    OpenFromTray();
    ::SetForegroundWindow(m_hwnd);
}

void CVelmoraDlg::OpenFromTray()
{
    // The window is raised before the popup test, so the user sees what is blocking even when the
    // page stays unchanged.
    RestoreTopLevel();
    if (HasEnabledPopup()) {
        ::MessageBeep(MB_OK);
        return;
    }
    // A missing start page setting reads as "0", which selects the welcome page; any other text
    // selects the settings page. Button 0 is selected in both cases.
    const std::wstring start = m_startup.GetConfiguration().ReadSettingString(kRowStartPage, L"0");
    if (start == L"0")
        m_pages.ShowPage(kPageWelcome);
    else
        ShowSettingsPage();
    SelectPageButton(0);
}

// Common gate of OnTrayPage and OnTrayExit. False means an open popup still needs an answer; the
// caller must then stop, since the beep has already been given.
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
        // The options page is opened first and its object looked up afterwards, because the
        // sub-page can only be chosen on an existing page. If the lookup gives null, the sub-page
        // choice is skipped.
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
    // Both items lead to the same page; neither selects a sub-page here.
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

// Works without RunTrayCommand, so the main window is not raised first. Without a no-trace page
// the command has no effect.
void CVelmoraDlg::OnTrayNoTraceStart()
{
    // Starts the browser of the running no-trace session.
    if (CInternetExplorerDlg* noTrace = NoTracePage())
        noTrace->OnLaunchBrowser();
}

void CVelmoraDlg::OnTrayViewDocuments()
{
    // The path is read at each click, so a change to the variable takes effect without rebuilding
    // the menu.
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
    // The setting is tested before any text is loaded. It is written only when the user ticks the
    // box's own "don't show again" choice, so a plain OK brings the notice back at the next
    // minimise.
    if (settings.ReadSettingInt(kRowMinimizeNotice, 1) == 0)
        return;
    const std::wstring text = m_startup.GetString(423);
    const std::wstring box = m_startup.GetString(208);
    const int result = ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation,
                                         m_vista ? IDB_BANNER_TRAY_VISTA : IDB_BANNER_TRAY, box.c_str(), 0);
    if (IsMsgBoxDontShowAgain(result))
        settings.WriteSetting(kRowMinimizeNotice, L"0");
}
