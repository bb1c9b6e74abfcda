// The main window on Windows XP (the check sets that version for this
// program in the prefix) where Outlook Express is in use: the mail button
// shows the Virudavo Rododir Express page, whose create sub-page lists the
// current identity. Run by oe_main_window_checks only.
#include "app/CVelmoraDlg.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/StartupTestSupport.h"
#include "mailbackup/pages/OutlookExpressMain.h"
#include "mailbackup/pages/OutlookExpressSubCreate.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "resources/app/AppRes.h"
#include "ui/messagebox/MessageBoxService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

constexpr const wchar_t* kProgramKey = L"SOFTWARE\\Microsoft\\Outlook Express";

// The structure size must be set or the call fails, and a failure counts as older than Vista.
// Vista reports major version 6 and XP reports 5.
bool IsVistaOrLater()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return ::GetVersionExW(&version) && version.dwMajorVersion >= 6;
#pragma GCC diagnostic pop
}

} // namespace

TEST(MainWindowXp, MailButtonShowsTheOutlookExpressPage)
{
    // Comes before any change to the registry, so a run under the wrong version leaves the prefix
    // as it was.
    ASSERT_FALSE(IsVistaOrLater()) << "the check sets Windows XP for this program";
    ScratchFolder scratch;
    // The process id makes the identity's key differ from those of other test programs running at
    // the same time.
    const std::wstring id = L"{0E0E0E0E-1111-2222-3333-" + std::to_wstring(::GetCurrentProcessId()) + L"}";
    // The two values overwritten below, kept in the order in which the end of the test writes them
    // back.
    const std::wstring saved[] = {RegReadString(HKEY_CURRENT_USER, L"Identities", L"Default User ID"),
                                  RegReadString(HKEY_CURRENT_USER, L"Identities", L"Last Username")};
    HKEY program = nullptr;
    // Remembered so that the end of the test deletes the program key only if it was missing
    // before.
    const bool hadProgram = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_READ, &program) == ERROR_SUCCESS;
    if (program)
        ::RegCloseKey(program);
    RegCreateSubKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Outlook Express");
    RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Default User ID", id);
    RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Last Username", L"Main Identity");
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + id, L"Username", L"Main Identity");
    RegWriteString(HKEY_CURRENT_USER, L"Identities\\" + id + L"\\Software\\Microsoft\\Outlook Express\\5.0",
                   L"Store Root", scratch / L"store");
    ::CreateDirectoryW((scratch / L"store").c_str(), nullptr);
    std::ofstream((scratch / L"store\\Inbox.dbx").c_str()) << "mail";

    std::unique_ptr<QuietStartup> startup = OpenQuietStartup();
    ASSERT_NE(startup, nullptr);
    // Takes the drive from the scratch path, so C:\x gives "C:". These variables are set before
    // the window is built, because it makes the backups folder from them during creation.
    startup->SetEnvVariable(L"QVX_DEVICE_DATA_LETTER", scratch.Path().substr(0, 2));
    startup->SetEnvVariable(L"QVX_DEVICE_DATA_PATH", scratch / L"Personal Data");
    startup->SetEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH", scratch / L"ZentavoSettings");
    startup->SetEnvVariable(L"QVX_HOST_EXEC_PATH", scratch / L"Host");
    startup->SetEnvVariable(L"QVX_HOST_TEMP_PATH", scratch / L"Host\\Temp");
    startup->SetEnvVariable(L"g_szOutlookExpressBackupsPath", scratch / L"Personal Data\\Outlook Express");
    // Answers message boxes with OK, as nobody is there to press a button; the runner is removed
    // again after the window is gone.
    MessageBoxService::Instance().SetRunner([](const MessageBoxRequest&) { return MB_RESULT_OK; });
    {
        // Lives in an inner block so that the window is destroyed before the runner is removed and
        // the startup object it refers to is closed.
        auto main = std::make_unique<CVelmoraDlg>(*startup);
        ASSERT_TRUE(main->Create());
        EXPECT_FALSE(main->IsVistaOrLater());
        // The backups folder of the device is made with the pages.
        EXPECT_NE(::GetFileAttributesW((scratch / L"Personal Data\\Outlook Express").c_str()), INVALID_FILE_ATTRIBUTES);
        // The same command message that a click on the mail button sends.
        main->SendMessage(WM_COMMAND, IDC_MAIN_MAIL, 0);
        EXPECT_EQ(main->Pages().GetCurrentPageId(), static_cast<int>(kPageOutlookExpress));
        // The cast gives null for a page of another type, so the assertion below checks the kind
        // of page as well as its presence.
        auto* page = dynamic_cast<COutlookExpressMain*>(main->Pages().FindPage(kPageOutlookExpress));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->CreatePage(), nullptr);
        bool listed = false;
        // Searches for the id instead of comparing the whole list, since the prefix may hold
        // identities of its own.
        for (const _IDENTITYINFO* identity : page->CreatePage()->Identities())
            listed = listed || identity->id == id;
        EXPECT_TRUE(listed);
        main->SendMessage(kMsgRestart, 0, 0);
        main->DestroyWindow();
    }
    MessageBoxService::Instance().SetRunner(nullptr);
    CloseQuietStartup(startup);
    RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", id);
    RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Default User ID", saved[0]);
    RegWriteString(HKEY_CURRENT_USER, L"Identities", L"Last Username", saved[1]);
    if (!hadProgram)
        RegDeleteSubTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", L"Outlook Express");
}
