/*
 * Sets up and tears down the main window and routes its messages. The message map sends buttons,
 * tray items and window events to handlers, while WindowProc answers the private messages that
 * pages, live update and a second instance send. Those messages follow a protocol: a "before"
 * message checks whether the change may go on and strips the pages, and the matching "after"
 * message or a rebuild puts them back and enables the window again. Ending always goes through
 * Exit or EndWith, which share the m_closing flag.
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

// A restarted taskbar (Explorer ended and started again) forgets every icon.
const UINT g_taskbarCreated = fw::TrayIcon::TaskbarCreatedMessage();

} // namespace

// The range entries hand the command id to OnTrayPage, so one handler serves several page items;
// items that stand alone use a range whose two ends are equal for the same reason. The taskbar
// message needs the registered form because its number is known only at run time.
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
    // Loaded without LR_SHARED, so this 16 by 16 icon belongs to the window and the destructor
    // destroys it. The big icon from LoadIconW is shared and must not be destroyed.
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
    CMultilangSupport::Instance().AddListener(this);
    // The run has to exist before any page is built: pages receive a plain pointer to it, and
    // PrepareDeviceData uses it without a null check.
    m_syncRun = std::make_unique<CSyncProfile>();
}

CVelmoraDlg::~CVelmoraDlg()
{
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
    // The run keeps no pointer to the disk size object past this line, which is why it is detached
    // before that object is freed.
    m_syncRun->SetDiskSize(nullptr);
    m_diskSize.reset();
    m_tray.Remove();
    m_trayMenu.Reset();
    m_languages.reset();
    CMultilangSupport::Instance().RemoveListener(this);
    m_pages.RemoveAllPages();
}

// --- window messages

LRESULT CVelmoraDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case kMsgRebuildPages:
        EndPortableOutlookExpress();
        // wParam is the page id handed to BuildPages, where 0 means a full rebuild that ends on
        // the start page. The window is enabled afterwards because a "before" message may have
        // left it disabled.
        BuildPages(static_cast<UINT>(wParam));
        EnableWindow(true);
        return 0;
    case kMsgBeforeSecurityChange:
    case kMsgBeforeEncryptionChange:
        EndPortableOutlookExpress();
        // The sender reads the result: 0 means the change must not start, 1 means the pages are
        // gone and it may. After a 1 the window stays disabled until the "after" message or
        // kMsgRebuildPages arrives, so a sender that got 1 has to send one of them.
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
        // Other values of wParam are answered with 0 and leave the window running.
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
    // The number of a registered message is not a compile-time constant, so it cannot be a case
    // label above. A wParam of 1 ends the program, 2 runs Sync All with its report, and anything
    // else brings the window to the front.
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
    // EndDialog leads here as well; m_closing is set by then and Exit returns at once. Exit does
    // its full work here only when the window is destroyed some other way.
    Exit();
    m_pages.RemoveAllPages();
    Default();
}

void CVelmoraDlg::OnClose()
{
    // The default handling is left out on purpose: Exit may be refused by CanClose, and the window
    // then has to stay open.
    Exit();
}

void CVelmoraDlg::OnActivate(UINT state, HWND other, bool minimized)
{
    m_pages.ForwardActivate(state, other, minimized);
    Default();
}

void CVelmoraDlg::OnShowWindow(bool show, UINT)
{
    // Runs for the first showing only, so hiding the window to the tray and showing it again does
    // not apply the language a second time.
    if (show && m_firstShowing) {
        // CB_ERR means that no entry of the combo is selected, and then there is no language to
        // apply.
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
