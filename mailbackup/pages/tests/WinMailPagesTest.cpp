// The Portable Windows Mail page under a display, on Windows Mail data of
// the prefix's user (store, contacts, calendar and the settings key): the
// create sub-page's one identity with its Calendar row and reservation, a
// real backup through the page's engine, the backup lists' empty texts,
// and the error report with one line per engine error, read from the
// report dialog on screen. A thread answers the dialogs.
#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/pages/OePagesRes.h"
#include "mailbackup/pages/WinMailMain.h"
#include "mailbackup/pages/WinMailSubCreate.h"
#include "mailbackup/pages/WinMailSubLists.h"
#include "mailbackup/pages/tests/MailPageScene.h"
#include "mailbackup/portable/SafeOutlookExpress.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "mailbackup/tests/MailTestSupport.h"
#include "security/encryption/IDiskSizeManager.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace mailtest;
using namespace mailpagetest;

namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows Mail";
// Set by the screenshot check (wmpages_checks.py).
constexpr const wchar_t* kShots = L"ZENTAVO_WMPAGES_SHOT";

std::wstring Expand(const wchar_t* text)
{
    wchar_t buffer[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(text, buffer, MAX_PATH);
    return buffer;
}

void SetStoreRoot(const std::wstring& value)
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ::RegSetValueExW(key, L"Store Root", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

std::wstring RawStoreRoot()
{
    return RegReadString(HKEY_CURRENT_USER, kKey, L"Store Root");
}

std::vector<std::wstring> BackupFolders(const std::wstring& area)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((area + L"\\WinMail *").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return names;
}

class WinMailPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectEnglish();
        root = MakeScratch(L"wmpages");
        area = root + L"\\device\\Windows Mail";
        for (const std::wstring& folder : {root + L"\\hostappdata", root + L"\\device", area})
            ::CreateDirectoryW(folder.c_str(), nullptr);
        map.Set(L"QVX_HOST_APPDATA_PATH", root + L"\\hostappdata");
        map.Set(L"g_szWinMailBackupsPath", area);
        SetAppEnvironment(&map);
        store = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail");
        contacts = Expand(L"%USERPROFILE%\\Contacts");
        calendar = Expand(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Calendar");
        CleanPc();
        WriteBytes(store + L"\\Local Folders\\Inbox\\one.eml", std::string(3000, 'm'));
        WriteBytes(contacts + L"\\Anna Berg.contact", "<contact>Anna</contact>");
        WriteBytes(calendar + L"\\Calendars\\Home.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        SetStoreRoot(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\");

        window = MakeHostWindow(L"Windows Mail pages");
        settingsFile = root + L"\\Zentavo.ini";
        settings.SetDependentFile(settingsFile.c_str());
        settings.SetIndependentFile(settingsFile.c_str());
        page = new CWinMailMainDlg(window, &settings, &gauge);
        ASSERT_TRUE(page->Create(IDD_WM_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(200);
    }

    void TearDown() override
    {
        g_dataEncryptionPassword[0] = 0;
        if (programInstalled) {
            page->GetProcessControl().KillProcess(CSafeOutlookExpress::GetMailProgramPath().c_str());
            RegDeleteSubTree(HKEY_LOCAL_MACHINE, kAppPaths, L"msimn.exe");
        }
        if (page)
            fw::Window::DestroyAndDelete(page);
        if (window)
            ::DestroyWindow(window);
        SetAppEnvironment(nullptr);
        CleanPc();
        RemoveScratch(root);
    }

    void CleanPc()
    {
        for (const std::wstring& folder : {store, contacts, calendar})
            DeleteDirectoryTree(folder.c_str(), nullptr, false);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }

    bool Checked(UINT id) { return ::SendMessageW(page->GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    // Our stand-in as the mail program of App Paths; TearDown ends it and
    // removes the entry. Empty when it could not be placed.
    std::wstring InstallMailProgram()
    {
        const std::wstring program = root + L"\\prog\\msimn.exe";
        ::CreateDirectoryW((root + L"\\prog").c_str(), nullptr);
        if (!::CopyFileW((BinFolder() + L"\\hostsim_mailprog.exe").c_str(), program.c_str(), FALSE))
            return {};
        RegWriteString(HKEY_LOCAL_MACHINE, kAppPaths + std::wstring(L"\\msimn.exe"), L"", program);
        programInstalled = true;
        return program;
    }

    // Backs the PC's Windows Mail up through the create sub-page.
    void CreateBackupOnPage()
    {
        CWinMailSubCreateDlg* create = page->CreatePage();
        create->Tree().SetCheck(create->IdentityRow(), TRUE);
        create->OnCreateBackup();
    }

    void EncryptionOn()
    {
        settings.WriteSetting(12, L"1");
        wcscpy_s(g_dataEncryptionPassword, L"page secret");
    }

    // The portable flag as the settings file holds it.
    std::wstring Flag()
    {
        wchar_t value[16] = {};
        ::GetPrivateProfileStringW(L"WinMail", L"DeskboltCurrentState", L"", value, 16, settingsFile.c_str());
        return value;
    }

    static constexpr const wchar_t* kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    bool programInstalled = false;
    LanguageHost host;
    EnvironmentMap map;
    AppConfiguration settings;
    std::wstring settingsFile;
    CountingGauge gauge;
    std::wstring root, area, store, contacts, calendar;
    HWND window = nullptr;
    CWinMailMainDlg* page = nullptr;
};

TEST_F(WinMailPagesTest, CreateListsMainIdentityReservesItsStoreAndBacksUpToTheRunTab)
{
    CWinMailSubCreateDlg* create = page->CreatePage();
    CTreeListCtrl& tree = create->Tree();
    CTreeListItem* row = create->IdentityRow();
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(tree.GetItemText(row, 0), L"Main Identity");
    std::vector<std::wstring> children;
    for (CTreeListItem* child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
        children.push_back(tree.GetItemText(child, 0));
    ASSERT_EQ(children.size(), 8u);
    EXPECT_EQ(children.back(), L"Calendar");
    EXPECT_FALSE(::IsWindowEnabled(create->GetDlgItem(IDC_OE_CREATE_BUTTON)));

    tree.SetCheck(row, TRUE);
    EXPECT_EQ(gauge.reserved[1], 3000);
    EXPECT_TRUE(::IsWindowEnabled(create->GetDlgItem(IDC_OE_CREATE_BUTTON)));

    create->OnCreateBackup();
    EXPECT_EQ(gauge.reserved[1], 0);
    EXPECT_TRUE(Checked(IDC_WM_VIEW_TAB));
    const std::vector<std::wstring> made = BackupFolders(area);
    ASSERT_EQ(made.size(), 1u);
    const std::wstring folder = area + L"\\" + made[0];
    EXPECT_EQ(ReadBytes(folder + L"\\mail\\Local Folders\\Inbox\\one.eml").size(), 3000u);
    std::time_t created = 0;
    EXPECT_TRUE(ParseBackupDate(ReadDescriptorString(folder, L"BACKUP INFO", L"Date"), created));
    EXPECT_EQ(L"WinMail " + ReadDescriptorString(folder, L"BACKUP INFO", L"Date"), made[0]);
    ASSERT_EQ(page->ViewPage()->RowCount(), 1);
    EXPECT_EQ(page->ViewPage()->EntryAt(0)->folder, folder);
    EXPECT_FALSE(ReadDescriptorString(area, L"BACKUP INFO", L"Last used").empty());
}

TEST_F(WinMailPagesTest, EngineErrorsShowOneReportLineEachAndRemoveTheHalfBackup)
{
    // A store setting that names nothing: the engine reports it and the
    // page lists no identity.
    SetStoreRoot(L"");
    page->SelectTab(CWinMailMainDlg::kViewTab);
    page->SelectTab(CWinMailMainDlg::kCreateTab);
    EXPECT_EQ(page->CreatePage()->IdentityRow(), nullptr);
    const int errors = page->GetEngine().GetErrorCount();
    ASSERT_GE(errors, 1);
    const std::wstring report = page->GetErrorReport();
    EXPECT_EQ(report.rfind(L"Errors occured:\r\n", 0), 0u) << report;
    // After the heading, one "[operation][message]" line per error.
    int lines = 0;
    for (std::size_t at = report.find(L"\r\n") + 2, end; (end = report.find(L"\r\n", at)) != std::wstring::npos;
         at = end + 2) {
        const std::wstring line = report.substr(at, end - at);
        EXPECT_TRUE(line.size() > 4 && line.front() == L'[' && line.back() == L']') << line;
        ++lines;
    }
    EXPECT_EQ(lines, errors) << report;

    // The report dialog on screen holds that text.
    std::wstring shown;
    {
        BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [&shown](HWND dialog) {
            shown = WindowText(::GetDlgItem(dialog, IDC_WM_REPORT_TEXT));
        });
        EXPECT_TRUE(page->ShowErrorReport());
    }
    EXPECT_EQ(shown, report);

    // A backup that the engine fails (a device without room) is reported
    // and leaves no backup folder behind.
    SetStoreRoot(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\");
    page->SelectTab(CWinMailMainDlg::kViewTab);
    page->SelectTab(CWinMailMainDlg::kCreateTab);
    CWinMailSubCreateDlg* create = page->CreatePage();
    ASSERT_NE(create->IdentityRow(), nullptr);
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    WinMail::SetFreeSpaceQuery([](const wchar_t*, ULARGE_INTEGER* free) -> BOOL {
        free->QuadPart = 10;
        return TRUE;
    });
    std::wstring failed;
    {
        BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [&failed](HWND dialog) {
            failed = WindowText(::GetDlgItem(dialog, IDC_WM_REPORT_TEXT));
        });
        create->OnCreateBackup();
    }
    WinMail::SetFreeSpaceQuery(nullptr);
    EXPECT_EQ(failed.rfind(L"Errors occured:\r\n[", 0), 0u) << failed;
    EXPECT_TRUE(BackupFolders(area).empty());
    EXPECT_TRUE(Checked(IDC_WM_CREATE_TAB));
}

TEST_F(WinMailPagesTest, EmptyAreaShowsTheCreateFirstTexts)
{
    page->SelectTab(CWinMailMainDlg::kManageTab);
    PumpFor(100);
    EXPECT_EQ(page->ManagePage()->InfoText(), CMultilangSupport::Instance().GetString(151));
    page->SelectTab(CWinMailMainDlg::kViewTab);
    PumpFor(100);
    EXPECT_EQ(page->ViewPage()->InfoText(), CMultilangSupport::Instance().GetString(173));
    EXPECT_EQ(page->ViewPage()->RunButtonText(), L"Run Windows Mail");
}

TEST_F(WinMailPagesTest, RunAndStopOnABackupAskBeforeClosingTheMailProgramAndAFailedLaunchEndsTheRun)
{
    const std::wstring program = InstallMailProgram();
    ASSERT_FALSE(program.empty());

    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    create->OnCreateBackup();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring folder = view->EntryAt(0)->folder;
    const std::wstring pcRoot = RawStoreRoot();
    const std::wstring before = root + L"\\before.reg", after = root + L"\\after.reg";
    ASSERT_EQ(RunReg(L"export \"HKCU\\" + std::wstring(kKey) + L"\" " + before + L" /y"), 0u);

    // Run: the flag, the button, the store setting on the backup.
    view->OnRunOrStop();
    EXPECT_EQ(Flag(), L"1");
    EXPECT_EQ(view->RunButtonText(), L"Stop Windows Mail");
    EXPECT_EQ(page->GetCurrentBackup(), folder);
    EXPECT_NE(RawStoreRoot().find(folder), std::wstring::npos) << RawStoreRoot();
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));

    // Stop asks before it closes the running program; Cancel changes nothing.
    {
        Boxes boxes(VK_ESCAPE);
        view->OnRunOrStop();
        EXPECT_EQ(boxes.count(), 1);
    }
    EXPECT_TRUE(MailProgramRuns());
    EXPECT_EQ(Flag(), L"1");
    EXPECT_TRUE(view->IsRunning());
    {
        Boxes boxes(VK_RETURN);
        view->OnRunOrStop();
        EXPECT_EQ(boxes.count(), 1);
    }
    EXPECT_TRUE(PumpUntil([] { return !MailProgramRuns(); }, 30000));
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(view->RunButtonText(), L"Run Windows Mail");
    EXPECT_EQ(RawStoreRoot(), pcRoot);
    EXPECT_TRUE(page->GetCurrentBackup().empty());
    // The whole Windows Mail key is as before the run, as Wine's reg.exe
    // exports it.
    ASSERT_EQ(RunReg(L"export \"HKCU\\" + std::wstring(kKey) + L"\" " + after + L" /y"), 0u);
    EXPECT_EQ(ReadWideText(after), ReadWideText(before));
    EXPECT_NE(ReadWideText(before).find(L"Store Root"), std::wstring::npos);

    // A launch that fails ends the run it began and keeps offering a start.
    ASSERT_TRUE(::DeleteFileW(program.c_str()));
    view->OnRunOrStop();
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(view->RunButtonText(), L"Run Windows Mail");
    EXPECT_FALSE(view->IsRunning());
    EXPECT_EQ(RawStoreRoot(), pcRoot);
}

TEST_F(WinMailPagesTest, ALeftOverRunEndsWithoutAProgramAndAsksBeforeClosingOne)
{
    const std::wstring pcRoot = RawStoreRoot();
    settings.WriteSetting(31, L"1");
    page->RefreshBackups();
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(RawStoreRoot(), pcRoot);

    // With the mail program running, the question comes first; Cancel keeps
    // the program and the run recorded.
    const std::wstring program = InstallMailProgram();
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(page->GetProcessControl().LaunchProcess(program.c_str(), nullptr, false, false));
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    settings.WriteSetting(31, L"1");
    {
        Boxes boxes(VK_ESCAPE);
        page->RefreshBackups();
        EXPECT_EQ(boxes.count(), 1);
    }
    EXPECT_EQ(Flag(), L"1");
    PumpFor(300);
    EXPECT_TRUE(MailProgramRuns());
}

TEST_F(WinMailPagesTest, RestoreAsksBeforeClosingTheMailProgramAndRemovingTheBackupInUseEndsTheRun)
{
    const std::wstring program = InstallMailProgram();
    ASSERT_FALSE(program.empty());
    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    create->OnCreateBackup();
    const std::wstring pcRoot = RawStoreRoot();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring folder = view->EntryAt(0)->folder;
    view->OnRunOrStop();
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    const std::wstring runRoot = RawStoreRoot();

    page->SelectTab(CWinMailMainDlg::kManageTab);
    CWinMailSubManageDlg* manage = page->ManagePage();
    ASSERT_EQ(manage->RowCount(), 1);
    manage->SelectRow(0);
    {
        Boxes boxes(VK_ESCAPE);
        manage->OnRestore();
        EXPECT_EQ(boxes.count(), 1);
    }
    PumpFor(300);
    EXPECT_TRUE(MailProgramRuns());
    EXPECT_EQ(Flag(), L"1");
    EXPECT_EQ(RawStoreRoot(), runRoot);

    // The backup in use: question 692, then the program ends, the run ends
    // and the folder goes.
    {
        Boxes boxes(VK_RETURN);
        manage->OnRemove();
        EXPECT_EQ(boxes.count(), 1);
    }
    EXPECT_TRUE(PumpUntil([] { return !MailProgramRuns(); }, 30000));
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(RawStoreRoot(), pcRoot);
    EXPECT_EQ(::GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(manage->RowCount(), 0);
    EXPECT_TRUE(page->GetCurrentBackup().empty());
    // The run tab offers a start again.
    EXPECT_FALSE(view->IsRunning());
    EXPECT_EQ(view->RunButtonText(), L"Run Windows Mail");
}

TEST_F(WinMailPagesTest, ABackupThatCannotBeDeletedWholeIsTold)
{
    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    create->OnCreateBackup();
    page->SelectTab(CWinMailMainDlg::kManageTab);
    CWinMailSubManageDlg* manage = page->ManagePage();
    ASSERT_EQ(manage->RowCount(), 1);
    const BackupListEntry entry = *manage->EntryAt(0);
    // The mail file held open without sharing: it cannot go.
    const std::wstring held = entry.folder + L"\\mail\\Local Folders\\Inbox\\one.eml";
    const HANDLE file = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        Boxes boxes(VK_RETURN);
        EXPECT_FALSE(page->DeleteBackup(entry));
        EXPECT_EQ(boxes.count(), 1) << "the failure is told";
    }
    ::CloseHandle(file);
    EXPECT_TRUE(Exists(held));
    {
        Boxes boxes(VK_RETURN);
        EXPECT_TRUE(page->DeleteBackup(entry));
        EXPECT_EQ(boxes.count(), 0);
    }
    EXPECT_FALSE(Exists(entry.folder));
}

TEST_F(WinMailPagesTest, WithEncryptionABackupIsEncryptedButItsDescriptorsAndARunDecryptsItUntilTheStop)
{
    EncryptionOn();
    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    create->OnCreateBackup();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1) << "the descriptor stays readable";
    const std::wstring folder = view->EntryAt(0)->folder;
    std::vector<std::wstring> encrypted, plain;
    SplitByHeader(folder, L"", encrypted, plain);
    EXPECT_EQ(plain, (std::vector<std::wstring>{L"backup.dsc2"}));
    EXPECT_GE(encrypted.size(), 4u);   // the mail, mail.rgs, the contact, the calendar

    // A launch that fails (no mail program) leaves the backup encrypted.
    view->OnRunOrStop();
    EXPECT_FALSE(view->IsRunning());
    std::vector<std::wstring> after, plainAfter;
    SplitByHeader(folder, L"", after, plainAfter);
    EXPECT_EQ(after, encrypted);
    EXPECT_EQ(plainAfter, plain);

    // A run decrypts the backup for the mail program; the stop encrypts it
    // again, every file that was encrypted before.
    ASSERT_FALSE(InstallMailProgram().empty());
    view->OnRunOrStop();
    ASSERT_TRUE(view->IsRunning());
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    std::vector<std::wstring> running, plainRunning;
    SplitByHeader(folder, L"", running, plainRunning);
    EXPECT_TRUE(running.empty());
    EXPECT_EQ(plainRunning.size(), encrypted.size() + plain.size());
    {
        Boxes boxes(VK_RETURN);
        view->OnRunOrStop();
        EXPECT_EQ(boxes.count(), 1);
    }
    EXPECT_FALSE(view->IsRunning());
    EXPECT_EQ(Flag(), L"0");
    std::vector<std::wstring> stopped, plainStopped;
    SplitByHeader(folder, L"", stopped, plainStopped);
    EXPECT_EQ(stopped, encrypted);
    EXPECT_EQ(plainStopped, plain);
}

// Waits until the descriptors' clock shows another second than stamp, so
// that a second backup gets a folder of its own.
void WaitForNextSecond(const std::wstring& stamp)
{
    ASSERT_TRUE(PumpUntil([&] { return DescriptorTimeNow() != stamp; }, 10000));
}

TEST_F(WinMailPagesTest, AStartEndsTheRecordedRunBeforeItTouchesTheChosenBackup)
{
    const std::wstring program = InstallMailProgram();
    ASSERT_FALSE(program.empty());
    const std::wstring first = DescriptorTimeNow();
    CreateBackupOnPage();
    WaitForNextSecond(first);
    WriteBytes(contacts + L"\\Anna Berg.contact", "<contact>Anna, second backup</contact>");
    page->SelectTab(CWinMailMainDlg::kCreateTab);
    CreateBackupOnPage();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 2);
    const std::wstring newer = view->EntryAt(0)->folder, older = view->EntryAt(1)->folder;
    ASSERT_EQ(ReadBytes(newer + L"\\contacts\\Anna Berg.contact"), "<contact>Anna, second backup</contact>");

    // A run on the older backup is left by a crash; at the next start the
    // user keeps the mail program (opened again) running, so the run stays
    // recorded.
    view->SelectRow(1);
    view->OnRunOrStop();
    ASSERT_TRUE(view->IsRunning());
    ASSERT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>Anna</contact>");
    fw::Window::DestroyAndDelete(page);
    page = new CWinMailMainDlg(window, &settings, &gauge);
    // The page ended the program it started along with itself.
    ASSERT_TRUE(PumpUntil([] { return !MailProgramRuns(); }, 30000));
    ASSERT_TRUE(page->GetProcessControl().LaunchProcess(program.c_str(), nullptr, false, false));
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    {
        Boxes boxes(VK_ESCAPE, window);
        ASSERT_TRUE(page->Create(IDD_WM_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(200);
    }
    ASSERT_EQ(Flag(), L"1");

    // Starting on the newer backup ends that run first: the newer backup's
    // contacts are not overwritten by what the PC held during the old run.
    page->SelectTab(CWinMailMainDlg::kViewTab);
    view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 2);
    view->SelectRow(0);
    {
        Boxes boxes(VK_RETURN, window);
        view->OnRunOrStop();
    }
    ASSERT_TRUE(view->IsRunning());
    EXPECT_EQ(page->GetCurrentBackup(), newer);
    EXPECT_EQ(ReadBytes(newer + L"\\contacts\\Anna Berg.contact"), "<contact>Anna, second backup</contact>");
    EXPECT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>Anna, second backup</contact>");
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));
    {
        Boxes boxes(VK_RETURN, window);
        view->OnRunOrStop();
    }
    EXPECT_FALSE(view->IsRunning());
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>Anna, second backup</contact>");
    EXPECT_EQ(ReadBytes(older + L"\\contacts\\Anna Berg.contact"), "<contact>Anna</contact>");
}

TEST_F(WinMailPagesTest, AStartThatCannotSaveThePcClearsTheRecordAndChangesNothing)
{
    CreateBackupOnPage();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring pcRoot = RawStoreRoot();
    // The host folder for the PC's state is a file: nothing can be saved.
    WriteBytes(root + L"\\blocked", "a file");
    map.Set(L"QVX_HOST_APPDATA_PATH", root + L"\\blocked");
    std::wstring report;
    {
        BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [&report](HWND dialog) {
            report = WindowText(::GetDlgItem(dialog, IDC_WM_REPORT_TEXT));
        });
        view->OnRunOrStop();
    }
    EXPECT_EQ(report.rfind(L"Errors occured:\r\n[", 0), 0u) << report;
    EXPECT_FALSE(view->IsRunning());
    EXPECT_EQ(Flag(), L"0");
    EXPECT_EQ(RawStoreRoot(), pcRoot);
    EXPECT_EQ(ReadBytes(contacts + L"\\Anna Berg.contact"), "<contact>Anna</contact>");
}

TEST_F(WinMailPagesTest, ABackupFolderThatCannotBeMadeIsToldAndThePageStays)
{
    // The area's place is taken by a file.
    DeleteDirectoryTree(area.c_str(), nullptr, false);
    WriteBytes(area, "not a folder");
    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    std::vector<std::wstring> told;
    {
        Boxes boxes(VK_RETURN, window);
        create->OnCreateBackup();
        EXPECT_EQ(boxes.count(), 1);
        told = boxes.Seen();
    }
    EXPECT_TRUE(Contains(told, L"The backup folder could not be created on the Device"));
    EXPECT_TRUE(Checked(IDC_WM_CREATE_TAB));
    EXPECT_FALSE(Checked(IDC_WM_VIEW_TAB));
}

TEST_F(WinMailPagesTest, ARunLeftByACrashIsEncryptedAgainAtTheNextStart)
{
    EncryptionOn();
    ASSERT_FALSE(InstallMailProgram().empty());
    CreateBackupOnPage();
    CWinMailSubViewDlg* view = page->ViewPage();
    ASSERT_EQ(view->RowCount(), 1);
    const std::wstring folder = view->EntryAt(0)->folder;
    std::vector<std::wstring> encrypted, plain;
    SplitByHeader(folder, L"", encrypted, plain);
    ASSERT_GE(encrypted.size(), 4u);
    view->OnRunOrStop();
    ASSERT_TRUE(view->IsRunning());
    ASSERT_TRUE(PumpUntil([] { return MailProgramRuns(); }, 30000));

    // The program ends without stopping the run, as a crash would end it;
    // the next start's first look at the page ends the run and encrypts
    // the backup it ran on.
    fw::Window::DestroyAndDelete(page);
    page = new CWinMailMainDlg(window, &settings, &gauge);
    {
        Boxes boxes(VK_RETURN);   // closes a mail program still running
        ASSERT_TRUE(page->Create(IDD_WM_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(200);
    }
    EXPECT_EQ(Flag(), L"0");
    std::vector<std::wstring> after, plainAfter;
    SplitByHeader(folder, L"", after, plainAfter);
    EXPECT_EQ(after, encrypted);
    EXPECT_EQ(plainAfter, plain);
}

TEST_F(WinMailPagesTest, ScreensOfTheThreeSubPagesAndTheReport)
{
    OfferToCheck(kShots, window, L"create");
    CWinMailSubCreateDlg* create = page->CreatePage();
    create->Tree().SetCheck(create->IdentityRow(), TRUE);
    create->OnCreateBackup();
    page->SelectTab(CWinMailMainDlg::kViewTab);
    EXPECT_EQ(page->ViewPage()->RowCount(), 1);
    OfferToCheck(kShots, window, L"view");
    page->SelectTab(CWinMailMainDlg::kManageTab);
    OfferToCheck(kShots, window, L"manage");

    // The report of a store setting that names nothing, as the pages show
    // it.
    SetStoreRoot(L"");
    page->SelectTab(CWinMailMainDlg::kCreateTab);
    ASSERT_GE(page->GetEngine().GetErrorCount(), 1);
    BoxAnswerer answer(L"Zentavo", Answer::Enter, false, [](HWND dialog) { OfferFromThread(kShots, dialog, L"report"); });
    EXPECT_TRUE(page->ShowErrorReport());
}

} // namespace
