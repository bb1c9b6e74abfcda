// The main window made modeless over a start-up window that ran no start-up:
// its pages, its answers to the private and the registered messages and its
// tray menu.
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/language/LanguageStartup.h"
#include "app/CAppBlindWindow.h"
#include "app/CInfoDlg.h"
#include "app/CInfoMainDlg.h"
#include "app/DeviceInfoSizes.h"
#include "app/CInfoSubGeneralDlg.h"
#include "app/CVelmoraDlg.h"
#include "app/CVelmoraDlgShared.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/StartupTestSupport.h"
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubActivateDlg.h"
#include "device/facade/SharedNotifier.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "platform/framework/windows/MessageLoop.h"
#include "resources/app/AppRes.h"
#include "security/encryption/CManageEncryptedData.h"
#include "security/encryption/PasswordVerifier.h"
#include "security/tests/ScriptedUsbAdapter.h"
#include "storage/filesystem/EncryptedFileSystem.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "sync/syncall/SyncAllRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct TickedSettings : ISyncAllSettingsPage {
    bool IsAreaChecked(SyncAllArea area) override { return area == SyncAllArea::kFolders; }
    void ShowSyncAllPage() override {}
    void UpdateSchedule() override {}
};

struct CountingArea : ISyncAllAreaPage {
    int runs = 0;
    bool CanSync() override { return true; }
    bool SyncForAll() override { return ++runs > 0; }
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        startup = OpenQuietStartup();
        ASSERT_NE(startup, nullptr);
        // Everything the window creates lies in the scratch folder.
        startup->SetEnvVariable(L"QVX_DEVICE_DATA_LETTER", scratch.Path().substr(0, 2));
        startup->SetEnvVariable(L"QVX_DEVICE_DATA_PATH", scratch / L"Personal Data");
        startup->SetEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH", scratch / L"ZentavoSettings");
        startup->SetEnvVariable(L"QVX_HOST_EXEC_PATH", scratch / L"Host");
        startup->SetEnvVariable(L"QVX_HOST_TEMP_PATH", scratch / L"Host\\Temp");
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text ? request.text : L"");
            return MB_RESULT_OK;
        });
        // Outlook as the test says: not registered unless a test registers it.
        PrepareOutlook();
        main = std::make_unique<CVelmoraDlg>(*startup);
        ASSERT_TRUE(main->Create());
    }
    virtual void PrepareOutlook() { outlook.Unregister(); }
    void TearDown() override
    {
        // Ended the way live update ends it: no exit clean-up in a test.
        if (main && main->Hwnd()) {
            main->SendMessage(kMsgRestart, 0, 0);
            main->DestroyWindow();
        }
        main.reset();
        MessageBoxService::Instance().SetRunner(nullptr);
        CloseQuietStartup(startup);
    }

    olkmanager::test::OutlookRegistration outlook;
    ScratchFolder scratch;
    std::unique_ptr<QuietStartup> startup;
    std::unique_ptr<CVelmoraDlg> main;
    std::vector<std::wstring> boxes;
};

struct MyDocumentsTicked : ISyncAllSettingsPage {
    bool IsAreaChecked(SyncAllArea area) override { return area == SyncAllArea::kMyDocuments; }
    void ShowSyncAllPage() override {}
    void UpdateSchedule() override {}
};

struct OutlookTicked : ISyncAllSettingsPage {
    bool IsAreaChecked(SyncAllArea area) override { return area == SyncAllArea::kOutlook; }
    void ShowSyncAllPage() override {}
    void UpdateSchedule() override {}
};

// The fake Outlook registered before the window is made.
// The Outlook pages read the device's paths from the program's
// environment, which the start-up installs.
class OutlookMainWindowTest : public MainWindowTest {
protected:
    void PrepareOutlook() override
    {
        SetAppEnvironment(&startup->GetEnvironment());
        // The device storage works in the host's temporary folder.
        ::CreateDirectoryW((scratch / L"Host").c_str(), nullptr);
        ::CreateDirectoryW((scratch / L"Host\\Temp").c_str(), nullptr);
        registered = outlook.Register(11);
    }
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(registered);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SetAppEnvironment(nullptr);
    }
    bool registered = false;
};

} // namespace

TEST_F(MainWindowTest, BuildsThePagesThatExistAndTheDataFolders)
{
    PageContainer& pages = main->Pages();
    EXPECT_EQ(pages.GetPageCount(), 10);
    // Wine reports Windows 7: the mail button's page is Windows Mail's.
    // Outlook is not registered: its page is the not-available page.
    for (UINT id : {kPageWelcome, kPageAbout, kPageLostAndFound, kPageSecurity, kPageFileSync, kPageDeskbolt,
                    kPageSettings, kPageInternetOptions, kPageWindowsMail, kPageNoOutlook})
        EXPECT_NE(pages.FindPage(id), nullptr) << id;
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageWelcome));
    // The Lost & Found host sits in the page area.
    EXPECT_EQ(::GetParent(pages.FindPage(kPageLostAndFound)->Hwnd()), main->GetDlgItem(IDC_MAIN_PAGE_AREA));
    for (const wchar_t* folder : {L"Personal Data\\My Documents", L"Personal Data\\My Folders",
                                  L"ZentavoSettings\\My Favorites", L"ZentavoSettings\\My Folders\\Profiles"})
        EXPECT_NE(::GetFileAttributesW((scratch / folder).c_str()), INVALID_FILE_ATTRIBUTES) << folder;
    EXPECT_TRUE(::GetFileAttributesW((scratch / L"ZentavoSettings").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(main->HasTrayMenu());
    ASSERT_NE(main->GetDiskSize(), nullptr);
    EXPECT_GT(main->CapacityBar().GetMax(), 0.0f);

    EXPECT_EQ(pages.FindPage(kPageOutlook), nullptr);
    // The Outlook button shows the not-available page; the Internet Options
    // and about buttons show their pages.
    main->SendMessage(WM_COMMAND, IDC_MAIN_OUTLOOK, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageNoOutlook));
    main->SendMessage(WM_COMMAND, IDC_MAIN_INTERNET, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageInternetOptions));
    main->SendMessage(WM_COMMAND, IDC_MAIN_ABOUT, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageAbout));
    EXPECT_EQ(::SendMessageW(main->GetDlgItem(IDC_MAIN_ABOUT), BM_GETCHECK, 0, 0), BST_CHECKED);
    main->SendMessage(WM_COMMAND, IDC_MAIN_LOST_FOUND, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageLostAndFound));
    EXPECT_EQ(::SendMessageW(main->GetDlgItem(IDC_MAIN_ABOUT), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // File Synchronization: its host opens on My Documents; the Folder
    // Synchronization tab shows the folder pairs, synchronised by the
    // window's own run.
    main->SendMessage(WM_COMMAND, IDC_MAIN_FILE_SYNC, 0);
    ASSERT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageFileSync));
    auto* files = dynamic_cast<CFolderMainDlg*>(pages.FindPage(kPageFileSync));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(::GetParent(files->Hwnd()), main->GetDlgItem(IDC_MAIN_PAGE_AREA));
    auto* documents = dynamic_cast<CMyDocumentsDlg*>(files->GetPage(CFolderMainDlg::kMyDocumentsPage));
    ASSERT_NE(documents, nullptr);
    EXPECT_FALSE(documents->IsStale()) << "showing the page did not load the My Documents tree";
    files->SendMessage(WM_COMMAND, IDC_FILESYNC_FOLDERS_TAB, 0);
    CFolderSyncDlg* folders = files->FolderSyncPage();
    ASSERT_NE(folders, nullptr);
    // The window itself is not shown here: the pages' own visible flags.
    const auto shown = [](HWND window) { return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(folders->Hwnd()));
    EXPECT_FALSE(shown(files->GetPage(CFolderMainDlg::kMyDocumentsPage)->Hwnd()));
    EXPECT_EQ(::SendMessageW(files->GetDlgItem(IDC_FILESYNC_FOLDERS_TAB), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(main->GetSyncRun(), nullptr);

    // Tray items follow their pages: Favorites with the Internet Options
    // page; Desk-Bolt is greyed here (the lock is not started), Lost & Found
    // is not.
    HMENU tray = ::GetSubMenu(main->GetTrayMenu(), 0);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_FAVORITES, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(tray, ID_TRAY_DESK_BOLT, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_LOST_FOUND, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_EXIT, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(MainWindowTest, TheStartUpsWindowShowsTheWelcomePageFirstAndBuildsTheOthersRightAfter)
{
    main->SendMessage(kMsgRestart, 0, 0);
    main->DestroyWindow();
    main = std::make_unique<CVelmoraDlg>(*startup);
    main->BuildPagesAfterShow();
    ASSERT_TRUE(main->Create());
    PageContainer& pages = main->Pages();
    EXPECT_EQ(pages.GetPageCount(), 1);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageWelcome));
    EXPECT_FALSE(main->ArePagesBuilt());
    // The data folders and the capacity bar come before the window shows.
    ASSERT_NE(main->GetDiskSize(), nullptr);
    EXPECT_GT(main->CapacityBar().GetMax(), 0.0f);
    EXPECT_NE(::GetFileAttributesW((scratch / L"Personal Data\\My Documents").c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(PumpWhile([](void* window) { return !static_cast<CVelmoraDlg*>(window)->ArePagesBuilt(); },
                          main.get(), 30000));
    EXPECT_EQ(pages.GetPageCount(), 10);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageWelcome));
    // The window itself is not shown here: the pages' own visible flags.
    EXPECT_TRUE(::GetWindowLongPtrW(pages.FindPage(kPageWelcome)->Hwnd(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(::GetWindowLongPtrW(pages.FindPage(kPageSettings)->Hwnd(), GWL_STYLE) & WS_VISIBLE);
    main->SendMessage(WM_COMMAND, IDC_MAIN_ABOUT, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageAbout));
}

// A button clicked before the pages are all built: its page (the last of the
// build's order, or one picked by what the computer has) is built and shown
// at once, once only, and stays when the others follow. Sync All asked for
// meanwhile builds the rest first and finds its areas.
TEST_F(MainWindowTest, AButtonClickedWhileThePagesAreBuiltShowsItsPageAtOnce)
{
    struct Case {
        UINT button;
        UINT page;
    };
    // Mail: 0, the page of this Windows version.
    for (Case c : {Case{IDC_MAIN_MAIL, 0}, Case{IDC_MAIN_OUTLOOK, kPageNoOutlook},
                   Case{IDC_MAIN_SETTINGS, kPageSettings}, Case{IDC_MAIN_FILE_SYNC, kPageFileSync}}) {
        SCOPED_TRACE(c.button);
        main->SendMessage(kMsgRestart, 0, 0);
        main->DestroyWindow();
        main = std::make_unique<CVelmoraDlg>(*startup);
        main->BuildPagesAfterShow();
        ASSERT_TRUE(main->Create());
        if (c.page == 0)
            c.page = main->IsVistaOrLater() ? kPageWindowsMail : kPageNoOutlookExpress;
        PageContainer& pages = main->Pages();
        ASSERT_EQ(pages.GetPageCount(), 1);
        ASSERT_EQ(pages.FindPage(c.page), nullptr);
        // (File Synchronization loads its tree under a progress dialog,
        // whose loop builds further pages meanwhile.)
        main->SendMessage(WM_COMMAND, c.button, 0);
        EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(c.page));
        PageDialog* shown = pages.FindPage(c.page);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(::SendMessageW(main->GetDlgItem(c.button), BM_GETCHECK, 0, 0), BST_CHECKED);

        EXPECT_TRUE(PumpWhile([](void* window) { return !static_cast<CVelmoraDlg*>(window)->ArePagesBuilt(); },
                              main.get(), 30000));
        EXPECT_EQ(pages.GetPageCount(), 10);
        EXPECT_EQ(pages.FindPage(c.page), shown) << "the page was built twice";
        EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(c.page));
        EXPECT_TRUE(::GetWindowLongPtrW(shown->Hwnd(), GWL_STYLE) & WS_VISIBLE);
        EXPECT_FALSE(::GetWindowLongPtrW(pages.FindPage(kPageWelcome)->Hwnd(), GWL_STYLE) & WS_VISIBLE);
    }

    main->SendMessage(kMsgRestart, 0, 0);
    main->DestroyWindow();
    main = std::make_unique<CVelmoraDlg>(*startup);
    main->BuildPagesAfterShow();
    ASSERT_TRUE(main->Create());
    main->RunSyncAll(true);
    EXPECT_TRUE(main->ArePagesBuilt());
    EXPECT_EQ(main->Pages().GetPageCount(), 10);
    EXPECT_EQ(main->GetSyncAllSettings(), dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings)));
    EXPECT_EQ(boxes, std::vector<std::wstring>{CMultilangSupport::Instance().GetString(544)});
}

TEST_F(MainWindowTest, PagesAskTheWindowBeforeAndAfterAChange)
{
    // Security and encryption changes: the window says yes, disables itself
    // and keeps only the security page.
    for (auto [before, after, page] : {std::tuple{kMsgBeforeSecurityChange, kMsgAfterSecurityChange, 122u},
                                       std::tuple{kMsgBeforeEncryptionChange, kMsgAfterEncryptionChange, 150u}}) {
        EXPECT_EQ(main->SendMessage(before, page, 0), 1);
        EXPECT_FALSE(main->IsWindowEnabled());
        EXPECT_EQ(main->Pages().GetPageCount(), 1);
        EXPECT_NE(main->Pages().FindPage(kPageSecurity), nullptr);
        EXPECT_EQ(main->SendMessage(after, page, 0), 0);
        EXPECT_TRUE(main->IsWindowEnabled());
        EXPECT_EQ(main->Pages().GetPageCount(), 10);
    }
    // Live update: yes, and only the about page stays. Sync All stops
    // asking the settings page that went and asks the rebuilt one.
    EXPECT_EQ(main->SendMessage(kMsgBeforeUpdate, 0, 0), 1);
    EXPECT_EQ(main->Pages().GetPageCount(), 1);
    EXPECT_NE(main->Pages().FindPage(kPageAbout), nullptr);
    EXPECT_EQ(main->GetSyncAllSettings(), nullptr);
    EXPECT_EQ(main->SendMessage(kMsgRebuildPages, 0, 0), 0);
    EXPECT_EQ(main->Pages().GetPageCount(), 10);
    EXPECT_EQ(main->GetSyncAllSettings(), dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings)));
}

TEST_F(MainWindowTest, SyncAllReadsTheSettingsPageAndOpensItWhenNothingIsTicked)
{
    auto* settings = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings));
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(main->GetSyncAllSettings(), settings);
    CInfoSubSyncallDlg* page = settings->SyncAllPage();
    ASSERT_NE(page, nullptr);
    CountingArea folders, documents;
    main->SetSyncAllArea(SyncAllArea::kFolders, &folders);
    main->SetSyncAllArea(SyncAllArea::kMyDocuments, &documents);

    // Nothing ticked: the box, then the settings page on its Sync All tab.
    main->RunSyncAll(true);
    EXPECT_EQ(boxes, std::vector<std::wstring>{CMultilangSupport::Instance().GetString(544)});
    EXPECT_EQ(main->Pages().GetCurrentPageId(), static_cast<int>(kPageSettings));
    EXPECT_EQ(settings->CurrentPage(), static_cast<int>(CInfoMainDlg::kSyncAllPage));

    // The ticked box runs its area, the other does not.
    ::SendMessageW(::GetDlgItem(page->Hwnd(), IDC_SYNCALL_FOLDERS), BM_CLICK, 0, 0);
    boxes.clear();
    main->RunSyncAll(true);
    EXPECT_EQ(folders.runs, 1);
    EXPECT_EQ(documents.runs, 0);
    EXPECT_EQ(boxes, std::vector<std::wstring>{CMultilangSupport::Instance().GetString(292)});

    // The Settings button opens the General Settings tab; the tabs switch.
    main->SendMessage(WM_COMMAND, IDC_MAIN_ABOUT, 0);
    EXPECT_EQ(settings->CurrentPage(), -1);
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    EXPECT_EQ(main->Pages().GetCurrentPageId(), static_cast<int>(kPageSettings));
    EXPECT_EQ(settings->CurrentPage(), static_cast<int>(CInfoMainDlg::kGeneralPage));
    settings->SendMessage(WM_COMMAND, IDC_DRIVE_TAB_DEVICE, 0);
    EXPECT_EQ(settings->CurrentPage(), static_cast<int>(CInfoMainDlg::kDeviceInformationPage));
    EXPECT_EQ(::SendMessageW(::GetDlgItem(settings->Hwnd(), IDC_DRIVE_TAB_DEVICE), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(::SendMessageW(::GetDlgItem(settings->Hwnd(), IDC_DRIVE_TAB_GENERAL), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
}

// My Documents is a Sync All area of its own: with only it ticked, Sync All
// loads its tree, runs it (nothing ticked in the tree: an empty run) and
// reports success; a ticked area without a page would not.
TEST_F(MainWindowTest, SyncAllRunsMyDocumentsWhenItIsTicked)
{
    MyDocumentsTicked ticked;
    main->SetSyncAllSettings(&ticked);
    boxes.clear();
    main->RunSyncAll(true);
    main->SetSyncAllSettings(nullptr);
    EXPECT_EQ(boxes, std::vector<std::wstring>{CMultilangSupport::Instance().GetString(292)});
}

TEST_F(MainWindowTest, RegisteredMessageRunsSyncAllOrComesToTheFront)
{
    const UINT registered = AppUiHost().GetAppRegisteredMessage();
    TickedSettings settings;
    CountingArea folders;
    main->SetSyncAllSettings(&settings);
    main->SetSyncAllArea(SyncAllArea::kFolders, &folders);
    main->SendMessage(registered, 2, 0);
    EXPECT_EQ(folders.runs, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], CMultilangSupport::Instance().GetString(292));

    main->MinimizeTopLevel();
    main->SendMessage(registered, 0, 0);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_FALSE(::IsIconic(main->Hwnd()));
    EXPECT_EQ(folders.runs, 1);
}

TEST_F(MainWindowTest, SyncAllRunsTheTickedFolderPairs)
{
    // A ticked pair of the profiles folder, over a computer folder of one file.
    const std::wstring computer = scratch / L"computer";
    ASSERT_TRUE(::CreateDirectoryW(computer.c_str(), nullptr));
    {
        const HANDLE file = ::CreateFileW((computer + L"\\note.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, "note", 4, &written, nullptr);
        ::CloseHandle(file);
    }
    const std::wstring ini = scratch / L"ZentavoSettings\\My Folders\\Profiles\\Notes.ini";
    const std::wstring user = startup->GetEnvVariable(L"QVX_UNIQUE_USER_ID");
    ASSERT_FALSE(user.empty());
    ::WritePrivateProfileStringW(L"Settings", L"Checked", L"1", ini.c_str());
    ::WritePrivateProfileStringW(user.c_str(), L"Path", computer.c_str(), ini.c_str());
    ::WritePrivateProfileStringW(user.c_str(), L"SyncRule", L"2", ini.c_str());
    // The pages read their folders from the environment the start-up
    // installs, and the profiles when they are built.
    SetAppEnvironment(&startup->GetEnvironment());
    main->SendMessage(kMsgRebuildPages, 0, 0);

    // Sync All with the folder pairs ticked runs them through the Folder
    // Synchronization page (its progress dialog closes by itself) and
    // reports success.
    TickedSettings settings;
    main->SetSyncAllSettings(&settings);
    main->RunSyncAll(true);
    EXPECT_NE(::GetFileAttributesW((scratch / L"Personal Data\\My Folders\\Notes\\note.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], CMultilangSupport::Instance().GetString(292));
    EXPECT_FALSE(main->IsBusy());
    main->SetSyncAllSettings(nullptr);
    main->Pages().RemoveAllPages();
    SetAppEnvironment(nullptr);
}

TEST_F(MainWindowTest, TrayIconCallbackOpensTheTrayMenu)
{
    EXPECT_EQ(main->SendMessage(kMsgTrayIcon, 2, WM_RBUTTONDOWN), 1) << "another icon id is not ours";
    std::atomic<HWND> menu{nullptr};
    std::thread closer([&] {
        for (int i = 0; i < 200 && !menu; ++i) {
            HWND found = ::FindWindowW(L"#32768", nullptr);
            if (found && ::IsWindowVisible(found))
                menu = found;
            else
                ::Sleep(25);
        }
        if (menu) {
            ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    });
    // Escape from the closer; the menu is modal until then.
    ::SetTimer(main->Hwnd(), 77, 5000, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
    EXPECT_EQ(main->SendMessage(kMsgTrayIcon, 1, WM_RBUTTONDOWN), 0);
    ::KillTimer(main->Hwnd(), 77);
    closer.join();
    EXPECT_NE(menu.load(), nullptr) << "no tray menu opened";
}

// A restarted taskbar forgets every icon and announces itself with
// "TaskbarCreated": the window adds its icon again, or a window minimised to
// the tray could never be brought back. The shell's own answer tells whether
// the icon is there (a change of an unknown icon fails).
TEST_F(MainWindowTest, TheTrayIconComesBackWhenTheTaskbarIsCreatedAgain)
{
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof(probe);
    probe.hWnd = main->Hwnd();
    probe.uID = 1;
    auto present = [](void* data) {
        return ::Shell_NotifyIconW(NIM_MODIFY, static_cast<NOTIFYICONDATAW*>(data)) != FALSE;
    };
    ASSERT_TRUE(present(&probe)) << "no tray icon after the start";
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &probe));
    ASSERT_FALSE(present(&probe));
    ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(PumpWhile([](void* data) { return !::Shell_NotifyIconW(NIM_MODIFY, static_cast<NOTIFYICONDATAW*>(data)); },
                          &probe, 10000));
}

// Live update's end: 0 leaves the window; 1 ends it (exit code 900) without
// the exit clean-up: the pages go and the window is ended (hidden here).
TEST_F(MainWindowTest, LiveUpdateEndClosesWithoutTheExitCleanUp)
{
    ASSERT_TRUE(::CreateDirectoryW((scratch / L"Host").c_str(), nullptr));
    main->ShowWindow(SW_SHOW);
    EXPECT_EQ(main->SendMessage(kMsgEndForUpdate, 0, 0), 0);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(main->Pages().GetPageCount(), 10);
    EXPECT_EQ(main->SendMessage(kMsgEndForUpdate, 1, 0), 0);
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(main->Pages().GetPageCount(), 0);
    EXPECT_NE(::GetFileAttributesW((scratch / L"Host").c_str()), INVALID_FILE_ATTRIBUTES)
        << "no clean-up of the host working folder";
    // A second end is refused once the window is closing.
    main->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(startup->IsQuitRequested());
}

TEST_F(MainWindowTest, ManageEncryptedDataIsFilledOnFileSyncAndAskedAboutAtExit)
{
    // Data encryption on under a verified password; one working copy in My
    // Documents next to an encrypted file.
    AppConfiguration& settings = startup->GetConfiguration();
    settings.SetIndependentFile((scratch / L"independent.ini").c_str());
    settings.SetDependentFile((scratch / L"dependent.ini").c_str());
    settings.WriteSetting(6, MakePasswordVerifier(L"Secret-1").c_str());
    settings.WriteSetting(12, L"1");
    SetDataEncryptionPassword(L"Secret-1");
    startup->SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    SetAppEnvironment(&startup->GetEnvironment());
    const std::wstring documents = startup->GetEnvVariable(L"g_szDocumentsPath");
    ASSERT_FALSE(documents.empty());
    ASSERT_TRUE(WriteBytes(documents + L"\\draft.txt", "working copy"));
    ASSERT_TRUE(WriteBytes(documents + L"\\kept.txt", "stays encrypted"));
    {
        EncryptedFileSystem store;
        ASSERT_EQ(store.Open(documents.c_str(), (scratch / L"Host\\Temp\\").c_str(), L"Secret-1"), S_OK);
        ASSERT_EQ(store.EncryptInPlace((documents + L"\\kept.txt").c_str()), S_OK);
    }

    main->SendMessage(WM_COMMAND, IDC_MAIN_FILE_SYNC, 0);
    auto* files = dynamic_cast<CFolderMainDlg*>(main->Pages().FindPage(kPageFileSync));
    ASSERT_NE(files, nullptr);
    auto* encrypted = dynamic_cast<CManageEncryptedData*>(files->GetPage(CFolderMainDlg::kEncryptedDataPage));
    ASSERT_NE(encrypted, nullptr);
    EXPECT_TRUE(encrypted->HasDecryptedFiles());
    ASSERT_EQ(encrypted->EncryptedList().GetItemCount(), 1);
    EXPECT_EQ(encrypted->EncryptedList().GetItemText(0, 0), L"kept.txt");

    // At exit: Cancel keeps the program, No leaves the copy, Yes encrypts it.
    int answer = MB_RESULT_CANCEL;
    MessageBoxService::Instance().SetRunner([&](const MessageBoxRequest& request) {
        boxes.push_back(request.text ? request.text : L"");
        return answer;
    });
    const std::wstring question = CMultilangSupport::Instance().GetString(411);
    EXPECT_FALSE(main->CanClose(false));
    answer = MB_RESULT_NO;
    EXPECT_TRUE(main->CanClose(false));
    EXPECT_EQ(ReadBytes(documents + L"\\draft.txt"), "working copy");
    EXPECT_TRUE(main->CanClose(true)) << "a quiet close asks nothing";
    answer = MB_RESULT_YES;
    EXPECT_TRUE(main->CanClose(false));
    EXPECT_FALSE(encrypted->HasDecryptedFiles());
    EXPECT_EQ(boxes, std::vector<std::wstring>(3, question));
    {
        EncryptedFileSystem store;
        ASSERT_EQ(store.Open(documents.c_str(), (scratch / L"Host\\Temp\\").c_str(), L"Secret-1"), S_OK);
        EXPECT_TRUE(store.IsEncrypted((documents + L"\\draft.txt").c_str()));
    }
    SetAppEnvironment(nullptr);
    ClearDataEncryptionPassword();
}

TEST_F(MainWindowTest, APortableOutlookExpressUseEndsBeforeThePagesAreRebuilt)
{
    // A portable use as Virudavo Rododir Express leaves it: its temporary
    // identity made, the PC's values kept in the state.
    const std::wstring identities = L"Identities";
    const std::wstring wabKey = L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name";
    PortableOeState& state = CSafeOutlookExpress::State();
    state.stateFile = scratch / L"OExpress.ini";
    state.lastUserName = RegReadString(HKEY_CURRENT_USER, identities, L"Last Username");
    state.lastUserId = RegReadString(HKEY_CURRENT_USER, identities, L"Last User ID");
    state.defaultUserId = RegReadString(HKEY_CURRENT_USER, identities, L"Default User ID");
    state.startAs = RegReadString(HKEY_CURRENT_USER, identities, L"Start As");
    state.ordinal = RegReadDword(HKEY_CURRENT_USER, identities, L"Identity Ordinal");
    state.wabPath = RegReadExpandedString(HKEY_CURRENT_USER, wabKey, L"");
    state.newId = L"{0E0E0E0E-AAAA-BBBB-CCCC-" + std::to_wstring(::GetCurrentProcessId()) + L"}";
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, identities + L"\\" + state.newId, L"Username", L"USB Drive"));
    state.active = 1;
    ASSERT_TRUE(IsPortableOutlookExpressActive());

    EXPECT_EQ(main->SendMessage(kMsgRebuildPages, 0, 0), 0);
    EXPECT_FALSE(IsPortableOutlookExpressActive()) << "the identity-settings operation did not run";
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, identities + L"\\" + state.newId, L"Username").empty());
    EXPECT_EQ(main->Pages().GetPageCount(), 10);
    RegDeleteSubTree(HKEY_CURRENT_USER, identities, state.newId);
    state.newId.clear();
}

// With Outlook registered the Outlook button shows the Virudavo Rododir
// page, whose session opens when it is first shown; Sync All with only
// Outlook ticked whose run synchronised nothing reports no success; the
// end stops MAPI once.
TEST_F(OutlookMainWindowTest, OutlookPageOpensItsSessionAndMapiStopsOnceAtTheEnd)
{
    auto* page = dynamic_cast<COlkMainDlg*>(main->Pages().FindPage(kPageOutlook));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(main->Pages().FindPage(kPageNoOutlook), nullptr);
    EXPECT_EQ(page->GetSession(), nullptr);
    main->SendMessage(WM_COMMAND, IDC_MAIN_OUTLOOK, 0);
    EXPECT_EQ(main->Pages().GetCurrentPageId(), static_cast<int>(kPageOutlook));
    ASSERT_NE(page->GetSession(), nullptr) << "the first showing did not open the session";

    OutlookTicked ticked;
    main->SetSyncAllSettings(&ticked);
    boxes.clear();
    main->RunSyncAll(true);
    for (const std::wstring& box : boxes)
        EXPECT_NE(box, startup->GetString(292));
    main->SetSyncAllSettings(nullptr);

    using CallCount = ULONG(WINAPI*)(const char*);
    const auto count = olkmanager::test::MapiControl<CallCount>("HostSimMapi_CallCount");
    ASSERT_NE(count, nullptr);
    const ULONG before = count("MAPIUninitialize");
    EXPECT_EQ(main->SendMessage(kMsgEndForUpdate, 1, 0), 0);
    EXPECT_EQ(main->Pages().GetPageCount(), 0);
    EXPECT_EQ(count("MAPIUninitialize"), before + 1);
}

// A device profile that Outlook runs on at the end: Cancel at question 497
// keeps the program, the profile and the session; Yes while Outlook still
// runs is refused at the deactivation's own Cancel; Yes with Outlook closed
// deactivates the profile and closes the session.
TEST_F(OutlookMainWindowTest, EndingWithARunningProfileAsksToDeactivateIt)
{
    const wchar_t user[] = L"Zentavo Window User";
    const wchar_t backup[] = L"Backup of (PC)Zentavo Window User";
    ASSERT_EQ(GetMapi32Proxy()->MAPIInitialize(nullptr), S_OK);
    IProfAdmin* admin = nullptr;
    ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &admin), S_OK);
    const auto dropProfiles = [&] {
        for (const wchar_t* name : {user, backup})
            admin->DeleteProfile(const_cast<LPTSTR>(name), MAPI_UNICODE);
    };
    dropProfiles();
    ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>(user), nullptr, 0, MAPI_UNICODE), S_OK);
    AddPstStore(admin, user, L"Window Folders", scratch / L"user.pst");
    ASSERT_EQ(admin->SetDefaultProfile(const_cast<LPTSTR>(user), MAPI_UNICODE), S_OK);
    ASSERT_TRUE(olkmanager::test::MakeDeviceBackup(startup->GetEnvVariable(L"g_szOlkPath"), backup));

    // Answers by text: 497 and Outlook's Retry/Cancel as the test sets them.
    int at497 = MB_RESULT_CANCEL;
    bool closeAndRetry = false;
    MessageBoxService::Instance().SetRunner([&](const MessageBoxRequest& request) {
        const std::wstring text = request.text ? request.text : L"";
        boxes.push_back(text);
        if (text == startup->GetString(497))
            return at497;
        if (text == startup->GetString(469))
            return closeAndRetry && olkmanager::test::CloseOutlook() ? static_cast<int>(MB_RESULT_RETRY)
                                                                     : static_cast<int>(MB_RESULT_CANCEL);
        return static_cast<int>(MB_RESULT_OK);
    });
    main->SendMessage(WM_COMMAND, IDC_MAIN_OUTLOOK, 0);
    auto* page = dynamic_cast<COlkMainDlg*>(main->Pages().FindPage(kPageOutlook));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetSession(), nullptr);
    COlkSubActivateDlg* activate = page->ActivatePage();
    page->OnRunBackupTab();
    ASSERT_EQ(ListView_GetItemCount(activate->List().Hwnd()), 1);
    ListView_SetSelectionMark(activate->List().Hwnd(), 0);
    activate->OnRunBackup();
    ASSERT_TRUE(activate->IsProfileActivated());
    for (int i = 0; i < 300 && !olkmanager::test::OutlookRuns(); ++i)
        ::Sleep(100);
    ASSERT_TRUE(olkmanager::test::OutlookRuns()) << "activation starts Outlook";

    boxes.clear();
    EXPECT_FALSE(main->CanClose(true));
    EXPECT_EQ(boxes, std::vector<std::wstring>{startup->GetString(497)});
    EXPECT_TRUE(activate->IsProfileActivated());
    EXPECT_NE(page->GetSession(), nullptr);

    at497 = MB_RESULT_YES;
    boxes.clear();
    EXPECT_FALSE(main->CanClose(true));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{startup->GetString(497), startup->GetString(469)}));
    EXPECT_TRUE(activate->IsProfileActivated());
    EXPECT_NE(page->GetSession(), nullptr);

    closeAndRetry = true;
    boxes.clear();
    EXPECT_TRUE(main->CanClose(true));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{startup->GetString(497), startup->GetString(469),
                                                startup->GetString(470)}));
    EXPECT_FALSE(activate->IsProfileActivated());
    EXPECT_EQ(page->GetSession(), nullptr);

    if (olkmanager::test::OutlookRuns())
        olkmanager::test::CloseOutlook();
    dropProfiles();
    admin->Release();
    ShutdownMapi();
    GetMapi32Proxy()->MAPIUninitialize();
}

namespace {

// The main window with the launcher's folder in the scratch folder (and the
// program's environment installed, as the start-up does).
class GeneralPageTest : public MainWindowTest {
protected:
    void PrepareOutlook() override
    {
        MainWindowTest::PrepareOutlook();
        SetAppEnvironment(&startup->GetEnvironment());
        wchar_t given[MAX_PATH] = {};
        const DWORD length = ::GetEnvironmentVariableW(L"GENERAL_PAGE_APPDATA", given, MAX_PATH);
        appData = length && length < MAX_PATH ? std::wstring(given, length) : scratch / L"AppData";
        startup->SetEnvVariable(L"QVX_HOST_APPDATA_PATH", appData);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SetAppEnvironment(nullptr);
    }
    void SetOneTouchSync(bool on)
    {
        ::WritePrivateProfileStringW(L"Service", L"OneTouchSync", on ? L"1" : L"0",
                                     (appData + L"\\ZentavoLaunch.ini").c_str());
    }
    CInfoSubGeneralDlg* GeneralPage()
    {
        auto* settings = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings));
        return settings ? dynamic_cast<CInfoSubGeneralDlg*>(settings->GetPage(CInfoMainDlg::kGeneralPage)) : nullptr;
    }
    // Whether another window can take Ctrl+F11 (it can once the page let it go).
    bool HotKeyFree()
    {
        if (!::RegisterHotKey(main->Hwnd(), 7, MOD_CONTROL, VK_F11))
            return false;
        ::UnregisterHotKey(main->Hwnd(), 7);
        return true;
    }

    std::wstring appData;
};

// Ctrl+F11 belongs to the page while the launcher's One Touch Sync option is
// on: it runs Sync All; after the option is off and the page is activated
// again, or once the page is gone, the key is free.
TEST_F(GeneralPageTest, HotKeyFollowsTheLaunchersOneTouchSyncOption)
{
    SetOneTouchSync(true);
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    CInfoSubGeneralDlg* general = GeneralPage();
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->IsHotKeyRegistered());
    EXPECT_FALSE(HotKeyFree());

    TickedSettings settings;
    CountingArea folders;
    main->SetSyncAllSettings(&settings);
    main->SetSyncAllArea(SyncAllArea::kFolders, &folders);
    general->SendMessage(WM_HOTKEY, 2, 0);
    EXPECT_EQ(folders.runs, 0);
    general->SendMessage(WM_HOTKEY, CInfoSubGeneralDlg::kHotKeyId, MAKELPARAM(MOD_CONTROL, VK_F11));
    EXPECT_EQ(folders.runs, 1);
    EXPECT_EQ(boxes, std::vector<std::wstring>{CMultilangSupport::Instance().GetString(292)});
    main->SetSyncAllArea(SyncAllArea::kFolders, nullptr);
    main->SetSyncAllSettings(nullptr);

    SetOneTouchSync(false);
    general->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(general->IsHotKeyRegistered());
    EXPECT_TRUE(HotKeyFree());

    SetOneTouchSync(true);
    general->SendMessage(WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(general->IsHotKeyRegistered());
    EXPECT_FALSE(HotKeyFree());
    general->DestroyWindow();
    EXPECT_TRUE(HotKeyFree());
}

// No launcher runs and none can be installed (the host working folder has
// none): the click reports 529 and the button stays off, reading "Activate".
TEST_F(GeneralPageTest, RefusedAutorunSwitchLeavesTheButtonOff)
{
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    CInfoSubGeneralDlg* general = GeneralPage();
    ASSERT_NE(general, nullptr);
    const HWND button = ::GetDlgItem(general->Hwnd(), IDC_LAUNCH_AUTORUN);
    ASSERT_EQ(::SendMessageW(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    boxes.clear();
    // A click as the page hears it: the button ticks itself on the
    // reflected notification, then the page's handler runs.
    general->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LAUNCH_AUTORUN, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(L"Failed to install", 0), 0u) << boxes[0];
    EXPECT_EQ(::SendMessageW(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    wchar_t text[64] = {};
    ::GetWindowTextW(button, text, 64);
    EXPECT_EQ(std::wstring(text), CMultilangSupport::Instance().GetString(502));
}

// Ctrl+F11 from the X keyboard (general_settings_checks.py drives it): the
// main window shows the Settings page over GENERAL_PAGE_APPDATA; the report
// GENERAL_PAGE_REPORT holds the window's place, whether the key is the
// page's and how many Sync All runs the key made; the script's command file
// GENERAL_PAGE_COMMAND says "reactivate" (the page reads the launcher's file
// again), "device" (the Device Information tab) or "end".
TEST_F(GeneralPageTest, DISABLED_HotKeyFromTheKeyboard)
{
    auto setting = [](const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
        return length < MAX_PATH ? std::wstring(value, length) : std::wstring();
    };
    const std::wstring report = setting(L"GENERAL_PAGE_REPORT");
    const std::wstring command = setting(L"GENERAL_PAGE_COMMAND");
    ASSERT_FALSE(report.empty());
    main->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(main->Hwnd());
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    CInfoSubGeneralDlg* general = GeneralPage();
    ASSERT_NE(general, nullptr);
    TickedSettings settings;
    CountingArea folders;
    main->SetSyncAllSettings(&settings);
    main->SetSyncAllArea(SyncAllArea::kFolders, &folders);

    int reactivated = 0;
    int device = 0;
    std::string written;
    // Where the screen must show the pages, in screen pixels: each tab's
    // rectangle with the text colour its face draws (the chosen tab's 40,
    // the others' 41), and for the Device Information page a point in
    // every name box (colour 56, by its square right end), every value box
    // (colour 57, by its square left end) and the rounded outer corner of
    // each, which the box colour must not fill.
    auto colour = [](COLORREF c) {
        return " " + std::to_string(GetRValue(c)) + " " + std::to_string(GetGValue(c)) + " " +
               std::to_string(GetBValue(c));
    };
    auto screenRect = [](HWND window) {
        RECT r{};
        ::GetWindowRect(window, &r);
        return r;
    };
    auto tabProbes = [&](CInfoMainDlg& drive) {
        std::string lines;
        const UINT tabs[3] = {IDC_DRIVE_TAB_GENERAL, IDC_DRIVE_TAB_SYNCALL, IDC_DRIVE_TAB_DEVICE};
        for (int i = 0; i < 3; ++i) {
            const HWND tab = drive.GetDlgItem(tabs[i]);
            const RECT r = screenRect(tab);
            const bool chosen = ::SendMessageW(tab, BM_GETCHECK, 0, 0) == BST_CHECKED;
            lines += "tab" + std::to_string(i) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                     std::to_string(r.right) + " " + std::to_string(r.bottom) +
                     colour(GetPlumeColorTable().GetColor(chosen ? 40 : 41)) + "\n";
        }
        return lines;
    };
    auto boxProbes = [&](CInfoDlg& information) {
        std::string lines;
        int n = 0;
        auto add = [&](const char* what, int x, int y, COLORREF c) {
            lines += std::string(what) + std::to_string(n) + " " + std::to_string(x) + " " + std::to_string(y) +
                     colour(c) + "\n";
        };
        for (HWND child = ::GetWindow(information.Hwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            auto* label = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(child));
            if (!label || !::IsWindowVisible(child) || (label->GetLabelStyle() & PlumeLabel::kTransparent))
                continue;
            const RECT r = screenRect(child);
            const int middle = (r.top + r.bottom) / 2;
            if (label->GetLabelStyle() & PlumeLabel::kRoundLeft) {
                add("name", r.right - 2, middle, GetPlumeColorTable().GetColor(56));
                add("namecorner", r.left, r.top, GetPlumeColorTable().GetColor(56));
            } else if (label->GetLabelStyle() & PlumeLabel::kRoundRight) {
                add("value", r.left + 1, middle, GetPlumeColorTable().GetColor(57));
                add("valuecorner", r.right - 1, r.top, GetPlumeColorTable().GetColor(57));
            }
            ++n;
        }
        return lines;
    };
    std::string probes;
    if (auto* drive = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings)))
        probes = tabProbes(*drive);
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < 300000) {
        RECT r{};
        ::GetWindowRect(main->Hwnd(), &r);
        const std::string state = "window " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                                  std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) +
                                  "\nregistered " + std::to_string(general->IsHotKeyRegistered() ? 1 : 0) +
                                  "\nreactivated " + std::to_string(reactivated) + "\nruns " +
                                  std::to_string(folders.runs) + "\ndevice " + std::to_string(device) + "\n" +
                                  probes;
        if (state != written) {
            const std::wstring part = report + L".part";
            ASSERT_TRUE(WriteBytes(part, state));
            ASSERT_TRUE(::MoveFileExW(part.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING));
            written = state;
        }
        const std::string order = ReadBytes(command);
        if (order.rfind("end", 0) == 0)
            break;
        if (order.rfind("device", 0) == 0) {
            ::DeleteFileW(command.c_str());
            if (auto* drive = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings))) {
                drive->SelectPage(CInfoMainDlg::kDeviceInformationPage);
                if (auto* information =
                        dynamic_cast<CInfoDlg*>(drive->GetPage(CInfoMainDlg::kDeviceInformationPage)))
                    probes = tabProbes(*drive) + boxProbes(*information);
            }
            device = 1;
        }
        if (order.rfind("reactivate", 0) == 0) {
            ::DeleteFileW(command.c_str());
            general->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
            general->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
            ++reactivated;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    main->SetSyncAllArea(SyncAllArea::kFolders, nullptr);
    main->SetSyncAllSettings(nullptr);
}

} // namespace

namespace {

// The Device Information page over the program's environment: an empty My
// Folders with no "LastFolderSync" shows a zero size and "Not synchronized";
// a stored date and time is shown in the long form.
TEST_F(GeneralPageTest, DeviceInformationShowsMyFoldersSizeAndLastSync)
{
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    auto* settings = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings));
    ASSERT_NE(settings, nullptr);
    const std::wstring folders = GetAppEnvVariable(L"g_szFolderSyncPath");
    const std::wstring ini = GetAppEnvVariable(L"g_szFolderIniFile");
    ASSERT_FALSE(folders.empty());
    ::WritePrivateProfileStringW(L"LastFolderSync", nullptr, nullptr, ini.c_str());
    settings->SendMessage(WM_COMMAND, IDC_DRIVE_TAB_DEVICE, 0);
    auto* information = dynamic_cast<CInfoDlg*>(settings->GetPage(CInfoMainDlg::kDeviceInformationPage));
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->ValueText(1177), L"0.00 MB");
    EXPECT_EQ(information->ValueText(1190), CMultilangSupport::Instance().GetString(122));
    // What the label draws.
    auto* label = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(::GetDlgItem(information->Hwnd(), 1190)));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), CMultilangSupport::Instance().GetString(122));

    // 3 MiB in My Folders and a stored date and time.
    ::CreateDirectoryW(folders.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(folders + L"\\big.bin", std::string(3 * 1024 * 1024, 'x')));
    ::WritePrivateProfileStringW(L"LastFolderSync", L"Date", L"03-Sep-2004", ini.c_str());
    ::WritePrivateProfileStringW(L"LastFolderSync", L"Time", L"12:34:56", ini.c_str());
    information->UpdateInfo();
    EXPECT_EQ(information->ValueText(1177), L"3.00 MB");
    EXPECT_EQ(information->ValueText(1190), FormatStoredDate(L"03-Sep-2004 12:34:56"));
    EXPECT_NE(information->ValueText(1190), L"03-Sep-2004 12:34:56");
    EXPECT_EQ(label->GetText(), information->ValueText(1190));
}

} // namespace

namespace {

// Protection and public area as the device reports them: a password-protected
// device's 15 MiB public area is all reserve (0.00 MB); a flag set outside
// 1, 3 and 7 leaves both rows as they were; data encryption reads "Password
// protected" whatever the device said.
TEST_F(GeneralPageTest, DeviceInformationProtectionAndPublicAreaFollowTheDevice)
{
    main->SendMessage(WM_COMMAND, IDC_MAIN_SETTINGS, 0);
    auto* settings = dynamic_cast<CInfoMainDlg*>(main->Pages().FindPage(kPageSettings));
    ASSERT_NE(settings, nullptr);
    auto* information = dynamic_cast<CInfoDlg*>(settings->GetPage(CInfoMainDlg::kDeviceInformationPage));
    ASSERT_NE(information, nullptr);
    ScriptedUsbAdapter adapter;
    adapter.capacity = 1024ull * 1024 * 1024;
    adapter.serial = L"SN-0042";
    adapter.deviceName = L"Test Stick";
    information->UseAdapter(&adapter);
    startup->SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"TRUE");
    CMultilangSupport& language = CMultilangSupport::Instance();
    const std::uint64_t mib = 1024 * 1024;
    const struct {
        uint32_t flags;
        std::uint64_t publicArea;
        std::wstring protection;
        std::wstring shownPublic;
    } cases[] = {
        {1, 15 * mib, language.GetString(124), L"15.00 MB"},
        {3, 15 * mib, language.GetString(125), L"0.00 MB"},
        {3, 40 * mib, language.GetString(125), L"20.00 MB"},
        {7, 15 * mib, language.GetString(126), L"15.00 MB"},
        // Another value: the rows keep what the last one showed.
        {5, 99 * mib, language.GetString(126), L"15.00 MB"},
    };
    for (const auto& c : cases) {
        adapter.securityFlags = c.flags;
        adapter.publicAreaSize = c.publicArea;
        information->UpdateInfo();
        EXPECT_EQ(information->ValueText(1195), c.protection) << c.flags;
        EXPECT_EQ(information->ValueText(1307), c.shownPublic) << c.flags;
    }
    EXPECT_EQ(information->ValueText(1169), L"1024.00 MB");
    EXPECT_EQ(information->ValueText(1202), L"SN-0042");
    EXPECT_EQ(information->ValueText(1199), L"Test Stick");

    adapter.securityFlags = 1;
    AppConfiguration& configuration = startup->GetConfiguration();
    configuration.SetIndependentFile((scratch / L"independent.ini").c_str());
    configuration.SetDependentFile((scratch / L"dependent.ini").c_str());
    ASSERT_TRUE(configuration.WriteSetting(velmora_dlg::kRowEncryption, L"1"));
    information->UpdateInfo();
    EXPECT_EQ(information->ValueText(1195), language.GetString(125));
    configuration.WriteSetting(velmora_dlg::kRowEncryption, L"0");
    information->UpdateInfo();
    EXPECT_EQ(information->ValueText(1195), language.GetString(124));

    // Without the device, its rows are not asked.
    startup->SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"false");
    adapter.serial = L"changed";
    information->UpdateInfo();
    EXPECT_EQ(information->ValueText(1202), L"SN-0042");
    information->UseAdapter(nullptr);
}

} // namespace
