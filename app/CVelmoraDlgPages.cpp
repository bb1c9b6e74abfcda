/*
 * Builds the pages of the main window, finds them again, shows them and runs Sync All over them.
 * BuildPages first prepares the device's folders and capacity gauge, then builds the page set step
 * by step; after a delayed start the steps still waiting are tracked in m_waitingSteps, and a
 * clicked button builds its own step first. Lookups go through the page container each time, so no
 * page pointer is kept across a rebuild, apart from the Sync All settings page, which is
 * registered anew. Sync All reaches its areas through small adapter objects that are created once
 * and outlive the pages.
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
#include "app/CInfoDlg.h"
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
#include "security/device/CSecuritySettingsDlg.h"
#include "security/device/CSettingsAdvanceDlg.h"
#include "security/device/SecurityPagesRes.h"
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

// The settings row that holds the stored password verifier, read by the password check in
// BrowserHooks.
constexpr int kRowPasswordVerifier = 6;

} // namespace

// --- pages

PageDialog* CVelmoraDlg::AddPage(PageDialog* page, UINT pageId)
{
    PageDialog* added = m_pages.AddPage(page, pageId);
    // Built after the window shows, the pages take a second or more: the
    // messages other programs send meanwhile are answered between two pages
    // (a removed stick's WM_DEVICECHANGE broadcast is dropped after a few
    // seconds without an answer). Posted messages and input keep waiting.
    if (m_buildingAfterShow) {
        // The message and the result are ignored: the call itself delivers the waiting sent
        // messages to their window procedures. Handlers can therefore run between two pages, while
        // the page set is still incomplete.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return added;
}

void CVelmoraDlg::AddPages(HWND area)
{
    // The steps run in the order of the enum, from Lost and Found to mail; kPageSteps is their
    // count and not a step of its own.
    for (int step = 0; step < kPageSteps; ++step)
        AddPageStep(area, static_cast<PageStep>(step));
}

CVelmoraDlg::PageStep CVelmoraDlg::StepOfPage(UINT pageId)
{
    switch (pageId) {
    case kPageLostAndFound:
        return kStepLostAndFound;
    case kPageAbout:
        return kStepAbout;
    case kPageDeskbolt:
        return kStepDeskbolt;
    case kPageWelcome:
        return kStepWelcome;
    case kPageInternetOptions:
        return kStepInternetOptions;
    case kPageFileSync:
        return kStepFileSync;
    case kPageSecurity:
        return kStepSecurity;
    case kPageSettings:
        return kStepSettings;
    // Both ids share one step because that step builds one page or the other, depending on whether
    // Outlook is usable.
    case kPageOutlook:
    case kPageNoOutlook:
        return kStepOutlook;
    // The three mail pages (528, 130 and 135) end up here, and so does any id that has no case
    // above.
    default:
        return kStepMail;
    }
}

void CVelmoraDlg::AddPageStep(HWND area, PageStep step)
{
    // The pages of the page area, one step each with the Sync All areas that
    // go with it. A feature's page joins this list when the feature is
    // built; until then its button finds no page and does nothing.
    switch (step) {
    case kStepLostAndFound:
        AddPage(new CLostAndFoundMainDlg(area, &m_startup.GetConfiguration()), kPageLostAndFound);
        break;
    case kStepAbout:
        AddPage(new CWinAboutDlg(area), kPageAbout);
        break;
    case kStepDeskbolt:
        AddPage(new DeskboltMainDlg(area, m_startup.GetDeskboltController(), &m_startup.GetConfiguration()),
                kPageDeskbolt);
        break;
    case kStepWelcome:
        AddPage(new CWelcomeDlg(area), kPageWelcome);
        break;
    case kStepInternetOptions: {
        auto* options = new CInternetOptionsMainDlg(area, BrowserHooks());
        // The page factory below can run after this method has returned, so it takes a copy of the
        // flag and no reference to a local.
        const bool vista = m_vista;
        options->SetVaultPage([this, vista](HWND frame) -> PageDialog* {
            return new CPasswordVaultDlg(frame, &m_startup.GetConfiguration(), vista, InternetExplorerVaultBrowser());
        });
        AddPage(options, kPageInternetOptions);
        // The area object is made once and kept. It is given the dialog and not the page, so it
        // stays valid when a rebuild replaces the page; the folder, My Documents and Outlook areas
        // do the same with the page container.
        if (!m_favoritesArea)
            m_favoritesArea = std::make_unique<FavoritesSyncArea>(*this);
        SetSyncAllArea(SyncAllArea::kFavorites, m_favoritesArea.get());
        break;
    }
    case kStepFileSync: {
        // Read once and captured by value, so the page keeps this answer until the next rebuild,
        // even if the setting changes meanwhile.
        const bool encryption =
            m_startup.GetConfiguration().ReadSettingString(kRowEncryption, L"0") == std::wstring(L"1");
        // A controller device is one whose controller type is known (not 1).
        IUSBAdapter* adapter = m_startup.GetUsbAdapter();
        // Without an adapter the page is told that there is no controller. An index of 1 gives
        // false as well, while 2 gives true.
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
        break;
    }
    case kStepSecurity:
        AddSecurityPage(area);
        break;
    case kStepSettings: {
        auto* settings = new CInfoMainDlg(*this, &m_startup.GetConfiguration(), area);
        // Registered only when the container gives a page back. RunSyncAll does nothing without
        // this pointer, so a failed page also turns Sync All off.
        if (AddPage(settings, kPageSettings))
            SetSyncAllSettings(settings);
        break;
    }
    case kStepOutlook:
        // One of the two pages is built, and OnOutlook later finds out which by asking the
        // container. The disk size passed along is null when the device has no data letter.
        if (IsOutlookUsable())
            AddPage(new COlkMainDlg(area, &m_startup.GetConfiguration(), m_diskSize.get(),
                                    [this](bool busy) { SetBusy(busy); }),
                    kPageOutlook);
        else
            AddPage(new CNoOlkDlg(area), kPageNoOutlook);
        // Registered even when the page without Outlook was built; Sync All then relies on CanSync
        // to learn that this area cannot run.
        if (!m_outlookArea)
            m_outlookArea = std::make_unique<OutlookSyncAllArea>(m_pages);
        SetSyncAllArea(SyncAllArea::kOutlook, m_outlookArea.get());
        break;
    case kStepMail:
        // From Vista on the step builds the Windows Mail page. On older systems it builds the
        // Outlook Express page, or the page without it when no store is in use.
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
        break;
    case kPageSteps:
        break;
    }
}

bool CVelmoraDlg::IsOutlookExpressUsable() const
{
    // Outlook Express is in use when its current identity has a store with
    // something in it.
    const auto read = [](HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& value) {
        // The buffer holds 16384 bytes, which is 8192 characters of two bytes.
        wchar_t buffer[16384 / sizeof(wchar_t)] = {};
        // One character is held back: 16384 - 2 = 16382 bytes are offered, so the last character
        // stays zero and ends the text. A longer value makes the call fail, which counts as not
        // readable.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                           buffer, &size) != ERROR_SUCCESS)
            return false;
        value = buffer;
        return true;
    };
    // Only the existence of the key matters, so the handle is closed again without reading
    // anything from it.
    HKEY program = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\MICROSOFT\\Outlook Express", 0, KEY_READ, &program) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(program);
    std::wstring lastUser, id, userName, store;
    // The id becomes part of a key name below, so an empty one or one that does not start with a
    // brace is refused here. An id of {A1} leads to Identities\{A1}. The user names only have to
    // be readable; their text does not matter.
    if (!read(HKEY_CURRENT_USER, L"Identities", L"Last Username", lastUser) ||
        !read(HKEY_CURRENT_USER, L"Identities", L"Default User ID", id) || id.empty() || id[0] != L'{')
        return false;
    const std::wstring identity = L"Identities\\" + id;
    if (!read(HKEY_CURRENT_USER, identity, L"Username", userName) ||
        !read(HKEY_CURRENT_USER, identity + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root", store))
        return false;
    wchar_t expanded[16384 / sizeof(wchar_t)] = {};
    // The store path was read unexpanded and may contain variables such as %UserProfile%, which
    // have to be replaced before the folder can be measured.
    if (::ExpandEnvironmentStringsW(store.c_str(), expanded, ARRAYSIZE(expanded)) == 0)
        return false;
    std::uint64_t size = 0;
    // A folder that cannot be measured or that holds 0 bytes counts as not in use, so an identity
    // that was only set up gets the page without Outlook Express.
    return GetFolderSize(expanded, size) && size > 0;
}

BrowserPageHooks CVelmoraDlg::BrowserHooks()
{
    BrowserPageHooks hooks;
    // The hooks are called long after this method returns. They capture the dialog and a reference
    // to the start-up's configuration, so both must outlive the pages that hold the hooks.
    hooks.setBusy = [this](bool busy) { SetBusy(busy); };
    AppConfiguration& settings = m_startup.GetConfiguration();
    // Read on each call, so a changed setting is seen without rebuilding the page.
    hooks.encryptionOn = [&settings] { return settings.ReadSettingInt(kRowEncryption, 0) != 0; };
    hooks.makeCryptEngine = [&settings] {
        // Each call makes a new engine, which gets a way to create its own progress dialog and a
        // way to check a password.
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                             [&settings](const wchar_t* password) {
                                                 std::wstring stored = settings.ReadSettingString(kRowPasswordVerifier, L"");
                                                 // A null or empty password is refused before the
                                                 // comparison, so it can never match, whatever is
                                                 // stored. The local copy of the verifier is wiped
                                                 // afterwards on both outcomes.
                                                 const bool ok = password && *password && PasswordMatchesStored(password, stored);
                                                 WipeText(stored);
                                                 return ok;
                                             },
                                             EncFileExtensionSetting::Get());
    };
    hooks.syncAllMode = [this] { return m_startup.IsSyncAllMode(); };
    hooks.enableNoTraceTray = [this](bool enabled) {
        // There is no submenu until the tray menu has been loaded, and the request is dropped
        // then.
        if (HMENU popup = m_trayMenu.SubMenu(0))
            ::EnableMenuItem(popup, ID_TRAY_NO_TRACE_START,
                             MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
    };
    return hooks;
}

CInternetOptionsMainDlg* CVelmoraDlg::InternetOptionsPage() const
{
    // The cast gives null for a page that is not there, and a page object whose window does not
    // exist is treated the same way. Callers such as NoTracePage therefore need to test one
    // pointer only.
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
    // Without an adapter the device description keeps the defaults of its type.
    if (IUSBAdapter* adapter = m_startup.GetUsbAdapter()) {
        device.controller = adapter->GetDeviceIndex(0) != 1;
        device.capabilities = adapter->GetCapabilities();
    }
    // A copy for the two factories below, which hand the main window to the sub-pages as a plain
    // handle.
    HWND mainWindow = m_hwnd;
    AddPage(new CSettingsMain(area, device,
                              [this, mainWindow](HWND frame) -> PageDialog* {
                                  return new CEncryptionSettingsDlg(
                                      frame, m_startup.GetConfiguration(), mainWindow,
                                      [this] { m_startup.LoadEncFileExtensionSetting(); },
                                      [this](bool busy) { SetBusy(busy); });
                              },
                              [this, mainWindow](UINT pageId, HWND frame) -> PageDialog* {
                                  // An id that is neither of the two pages known here gets null.
                                  if (pageId == IDD_SECURITY_PASSWORD_PAGE)
                                      return new CSecuritySettingsDlg(frame, mainWindow,
                                                                      [this](bool busy) { SetBusy(busy); });
                                  if (pageId == IDD_SECURITY_PARTITION_PAGE)
                                      return new CSettingsAdvanceDlg(frame, mainWindow,
                                                                     [this](bool busy) { SetBusy(busy); });
                                  return nullptr;
                              }),
            kPageSecurity);
}

void CVelmoraDlg::BuildPages(UINT pageId)
{
    // The device data comes first because the Outlook and mail pages are given the disk size
    // object when they are built.
    PrepareDeviceData();
    BuildPageSet(pageId);
}

void CVelmoraDlg::PrepareDeviceData()
{
    // The device's data paths.
    const bool vista = m_vista;
    // The flag beside each name says whether the path names a file; CreateDirectoryTree is told
    // so, to tell a file name at the end from a folder. The mail entry depends on the Windows
    // version, as the mail page does.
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
        // A variable that gives no path is skipped, so nothing is created for it.
        const std::wstring path = m_startup.GetEnvVariable(name);
        if (!path.empty())
            CreateDirectoryTree(path.c_str(), isFile);
    }
    const std::wstring dataLetter = m_startup.GetEnvVariable(L"QVX_DEVICE_DATA_LETTER");
    // Only the first character counts: "F:" gives F, and an empty value gives 0, which means no
    // capacity gauge.
    const wchar_t letter = dataLetter.empty() ? 0 : dataLetter[0];
    const std::wstring settingsPath = m_startup.GetEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH");
    if (!settingsPath.empty())
        ::SetFileAttributesW(settingsPath.c_str(), FILE_ATTRIBUTE_HIDDEN);

    // The run lets go of the old disk size object before that is freed, and gets the new one at
    // the end, or null when there is no data letter.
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
    // A rebuild while the pages of the start were still being built builds
    // them all now.
    const bool endsBuildAfterShow = m_waitingSteps != 0;
    // Cleared before the pages are added: the full set is built below, and a step still marked as
    // waiting would be built a second time.
    m_waitingSteps = 0;
    m_pages.SetHostWindow(&m_pageArea);
    // Page id 0 asks for everything anew. Any other id comes from a change that is still running
    // in the security page, so that page is kept if it exists, and AddSecurityPage then skips its
    // step.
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

    // After a full build all buttons are released first, because the welcome page has no button;
    // ShowSettingsPage checks its own.
    if (pageId == 0) {
        SelectPageButton(0);
        if (StartsOnWelcomePage())
            m_pages.ShowPage(kPageWelcome);
        else
            ShowSettingsPage();
    } else if ((pageId == 122 || pageId == 148 || pageId == 150 || pageId == 465) && m_pages.FindPage(kPageSecurity)) {
        // For these four ids the user returns to the security page, where the change was started.
        // Other ids leave the buttons and the shown page alone.
        SelectPageButton(IDC_MAIN_SECURITY);
        m_pages.ShowPage(kPageSecurity);
    }
    m_startup.HideSplash();
    m_notBuilt = false;
    // Steps were still waiting on entry, so the closing work of the delayed build has not been
    // done yet and is done here.
    if (endsBuildAfterShow)
        FinishFirstBuild();
}

void CVelmoraDlg::SelectPageButton(UINT buttonId)
{
    // Setting every button anew keeps at most one of them checked. An id of 0 matches none and
    // releases them all.
    for (PlumeButton& button : m_pageButtons)
        button.SendMessage(BM_SETCHECK, button.GetDlgCtrlID() == int(buttonId) ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CVelmoraDlg::ShowPageFor(UINT buttonId, UINT pageId)
{
    // Building comes before the lookup, so a button clicked early still finds its page. If there
    // is no such page even then, the current page and the checked button stay as they are.
    BuildPageNow(pageId);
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
    // The id stands for the whole mail step, whichever page that builds. It has to be built here
    // because the choice in the next statement depends on which page exists.
    BuildPageNow(kPageOutlookExpress);
    ShowPageFor(IDC_MAIN_MAIL, m_vista ? kPageWindowsMail
                               : m_pages.FindPage(kPageOutlookExpress) ? kPageOutlookExpress
                                                                      : kPageNoOutlookExpress);
}

void CVelmoraDlg::OnOutlook()
{
    // Built before the lookups below for the same reason as in OnMail.
    BuildPageNow(kPageOutlook);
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
    // The probe runs while the state is 0 and its answer is kept for the life of the window. If it
    // reports state 4, this call returns its usable flag, and later calls return true without
    // probing. An Outlook installed meanwhile goes unnoticed until the next start.
    if (m_outlookState == 1)
        return false;
    if (m_outlookState >= 2)
        return true;
    const OutlookAvailability availability = ProbeOutlookAvailability();
    m_outlookState = availability.state;
    return availability.usable;
}

CManageEncryptedData* CVelmoraDlg::EncryptedDataPage() const
{
    // The encrypted data page sits inside the file sync page, so it takes two lookups, and either
    // one may come back empty.
    auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync));
    auto* page = files ? dynamic_cast<CManageEncryptedData*>(files->GetPage(CFolderMainDlg::kEncryptedDataPage))
                       : nullptr;
    return page && page->Hwnd() ? page : nullptr;
}

void CVelmoraDlg::OnFileSync()
{
    // The page must exist before the encrypted data list inside it can be refreshed, and the
    // refresh is done before the page is shown so that it does not appear with old contents.
    BuildPageNow(kPageFileSync);
    if (IsPageUsable(m_pages.FindPage(kPageFileSync)))
        if (CManageEncryptedData* encrypted = EncryptedDataPage(); encrypted && ::IsWindowEnabled(encrypted->Hwnd()))
            encrypted->RefreshIfDirty();
    ShowPageFor(1122, kPageFileSync);
    // My Documents is the page shown first; its tree loads the first time.
    if (auto* files = dynamic_cast<CFolderMainDlg*>(m_pages.FindPage(kPageFileSync)))
        if (auto* documents = dynamic_cast<CMyDocumentsDlg*>(files->GetPage(CFolderMainDlg::kMyDocumentsPage)))
            documents->RefreshListIfNeeded();
}

// --- Sync All

void CVelmoraDlg::RunSyncAll(bool report)
{
    // Pages set the same flag through their busy handlers, so Sync All is also refused while a
    // page is at work, and a second request during a run is ignored.
    if (m_busy)
        return;
    // Sync All asked for before every page is built: its areas first.
    BuildWaitingPages(true);
    m_busy = true;
    ISyncAllSettingsPage* settings = m_syncAllSettings;
    // Without the settings page there is no way to know which areas are ticked, so nothing runs
    // and the flag is released.
    if (!settings) {
        m_busy = false;
        return;
    }
    // The browser pages can ask for this mode through their syncAllMode hook while the areas run.
    // It is switched off again at the end, once the results have been shown.
    m_startup.SetSyncAllMode(true);
    int ran = 0;
    bool allSucceeded = true;
    // The index is the value of SyncAllArea, so the areas run as Favorites, Outlook, My Documents,
    // Folders. A failed area does not stop the ones after it.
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
    // Zero runs alone do not prove that nothing was ticked. With only Outlook ticked and unable to
    // run, ran is 0 but allSucceeded is false, so neither message below appears; with no tick at
    // all, ran is 0 and allSucceeded is still true.
    const bool nothingTicked = ran == 0 && allSucceeded;
    if (nothingTicked) {
        const std::wstring text = m_startup.GetString(544);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
        // The user is taken to the place where areas can be ticked. This happens without regard to
        // report.
        settings->ShowSyncAllPage();
    } else if (report && allSucceeded) {
        // The success message needs both a caller that wants a report and a run without failures;
        // for areas that failed, their own pages have already shown the error.
        const std::wstring text = m_startup.GetString(292);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kPictureInformation, 0, nullptr, 0);
    }
    // Done after each run that gets this far, including one that failed or had nothing to do.
    settings->UpdateSchedule();
    // The Device Information page shows the sizes and dates the run changed.
    if (auto* drive = dynamic_cast<CInfoMainDlg*>(m_pages.FindPage(kPageSettings)))
        if (auto* information = dynamic_cast<CInfoDlg*>(drive->GetPage(CInfoMainDlg::kDeviceInformationPage)))
            information->UpdateInfo();
    m_startup.SetSyncAllMode(false);
    m_busy = false;
}
