// The main window made modeless over a start-up window that ran no start-up:
// its pages, its answers to the private and the registered messages and its
// tray menu.
#include "core/AppEnvironment.h"
#include "core/CMultilangSupport.h"
#include "core/DataEncryptionPassword.h"
#include "core/LanguageStartup.h"
#include "core/app/CAppBlindWindow.h"
#include "core/app/CVelmoraDlg.h"
#include "core/app/tests/AppTestSupport.h"
#include "core/app/tests/StartupTestSupport.h"
#include "device/facade/SharedNotifier.h"
#include "platform/framework/MessageLoop.h"
#include "resources/app/AppRes.h"
#include "security/encryption/CManageEncryptedData.h"
#include "security/encryption/PasswordVerifier.h"
#include "storage/filesystem/EncryptedFileSystem.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/MessageBoxService.h"
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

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
        main = std::make_unique<CVelmoraDlg>(*startup);
        ASSERT_TRUE(main->Create());
    }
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

    ScratchFolder scratch;
    std::unique_ptr<QuietStartup> startup;
    std::unique_ptr<CVelmoraDlg> main;
    std::vector<std::wstring> boxes;
};

} // namespace

TEST_F(MainWindowTest, BuildsThePagesThatExistAndTheDataFolders)
{
    PageContainer& pages = main->Pages();
    EXPECT_EQ(pages.GetPageCount(), 7);
    for (UINT id : {kPageWelcome, kPageAbout, kPageLostAndFound, kPageSecurity, kPageFileSync, kPageDeskbolt,
                    kPageInternetOptions})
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

    // A button without its page does nothing; the Internet Options and about
    // buttons show their pages.
    main->SendMessage(WM_COMMAND, IDC_MAIN_OUTLOOK, 0);
    EXPECT_EQ(pages.GetCurrentPageId(), static_cast<int>(kPageWelcome));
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
    files->SendMessage(WM_COMMAND, IDC_FILESYNC_FOLDERS_TAB, 0);
    CFolderSyncDlg* folders = files->FolderSyncPage();
    ASSERT_NE(folders, nullptr);
    // The window itself is not shown here: the pages' own visible flags.
    const auto shown = [](HWND window) { return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(folders->Hwnd()));
    EXPECT_FALSE(shown(files->GetPage(CFolderMainDlg::kMyDocumentsPage)->Hwnd()));
    EXPECT_EQ(::SendMessageW(files->GetDlgItem(IDC_FILESYNC_FOLDERS_TAB), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(main->GetSyncRun(), nullptr);

    // Tray items of pages that are not built are greyed; Lost & Found is not.
    HMENU tray = ::GetSubMenu(main->GetTrayMenu(), 0);
    EXPECT_TRUE(::GetMenuState(tray, ID_TRAY_FAVORITES, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(tray, ID_TRAY_DESK_BOLT, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_LOST_FOUND, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(tray, ID_TRAY_EXIT, MF_BYCOMMAND) & MF_GRAYED);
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
        EXPECT_EQ(main->Pages().GetPageCount(), 7);
    }
    // Live update: yes, and only the about page stays.
    EXPECT_EQ(main->SendMessage(kMsgBeforeUpdate, 0, 0), 1);
    EXPECT_EQ(main->Pages().GetPageCount(), 1);
    EXPECT_NE(main->Pages().FindPage(kPageAbout), nullptr);
    EXPECT_EQ(main->SendMessage(kMsgRebuildPages, 0, 0), 0);
    EXPECT_EQ(main->Pages().GetPageCount(), 7);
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

// Live update's end: 0 leaves the window; 1 ends it (exit code 900) without
// the exit clean-up: the pages go and the window is ended (hidden here).
TEST_F(MainWindowTest, LiveUpdateEndClosesWithoutTheExitCleanUp)
{
    ASSERT_TRUE(::CreateDirectoryW((scratch / L"Host").c_str(), nullptr));
    main->ShowWindow(SW_SHOW);
    EXPECT_EQ(main->SendMessage(kMsgEndForUpdate, 0, 0), 0);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(main->Pages().GetPageCount(), 7);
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
