// The Virudavo Rododir page under a display, on the MAPI stand-in with the
// fake Outlook registered: the session's profiles and store map, the
// activate page (activation refused while Outlook runs, Stop, the refused
// "Create && Sync" tab, removal of a backup), the Outlook area encrypted
// again when the session closes, and the not-available pages. Message boxes
// go to a scripted answerer that records their texts.
#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"
#include "outlook/manager/MapiManager.h"
#include "outlook/manager/tests/ManagerTestSupport.h"
#include "outlook/mapi/MProfileList.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"
#include "outlook/pages/CNoOlkDlg.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSubActivateDlg.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "outlook/pages/OlkPagesRes.h"
#include "security/encryption/CDiskSize.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace olkmanager::test;

namespace {

// Everything the tests write to disk lies below this folder, so drive E must exist and be
// writable. SetUp and TearDown delete the whole tree.
const wchar_t kRoot[] = L"E:\\zolkpages-test";
const wchar_t kUser[] = L"Zentavo Pages User";
const wchar_t kOther[] = L"Zentavo Pages Other";
// Contains kUser's text, so a file search for the user's name also finds files named after the
// backup.
const wchar_t kBackup[] = L"Backup of (PC)Zentavo Pages User";

// The path is cut before its last backslash, so callers add their own: "C:\out\tests.exe" gives
// "C:\out".
std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\'));
}

// GetTempPathW ends its result with a backslash, so callers append a name directly, unlike with
// BinFolder().
std::wstring Temp()
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return temp;
}

std::wstring ComputerName()
{
    wchar_t name[260] = {};
    DWORD length = 260;
    ::GetComputerNameW(name, &length);
    return name;
}

// Expected texts are looked up by id in the selected language, so a change of wording in the
// language library does not break the comparisons.
std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// Names of the files directly in a folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    // A folder that is missing or cannot be read gives an empty list, the same as an empty folder.
    // Callers that go on to check the files first assert that there are some.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the loop must use it before it asks
    // for the next one. The directory test also drops "." and "..".
    do
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return names;
}

// The 41-byte header of an encrypted file: its size first, the marker
// "----" at offset 36.
bool LooksEncrypted(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    char head[41] = {};
    // A missing or shorter file leaves gcount() below 41 and so counts as not encrypted.
    in.read(head, 41);
    // The first two bytes, 41 and 0, are the low end of the little-endian size. The marker takes
    // bytes 36 to 39; byte 40 is read but not compared.
    return in.gcount() == 41 && head[0] == 41 && head[1] == 0 && std::string(head + 36, 4) == "----";
}

// A control's text as the skinned controls keep it.
std::wstring Caption(HWND control)
{
    // A dynamic_cast of null gives null, so a handle without a window object falls through to the
    // plain window text, cut at 511 characters.
    fw::Window* window = fw::Window::FromHandle(control);
    if (auto* button = dynamic_cast<PlumeButton*>(window))
        return button->GetCaption();
    if (auto* label = dynamic_cast<PlumeLabel*>(window))
        return label->GetText();
    wchar_t text[512] = {};
    ::GetWindowTextW(control, text, 512);
    return text;
}

// Where the screenshot check waits for a window (see olkpages_checks.py),
// with the rectangle it probes for something drawn.
void OfferToCheck(HWND window, const wchar_t* name, RECT probe)
{
    OfferWindowToCheck(window, L"ZENTAVO_OLKPAGES_SHOT", name, &probe);
}

// Gives the UI its strings from the same language table that Text() reads, so a caption and its
// expected value come from one source.
class LanguageHost : public TestUiHost {
public:
    std::wstring GetString(UINT id) override { return CMultilangSupport::Instance().GetString(id); }
};

// Each test starts with a fresh folder tree, one default computer profile with a PST store,
// encryption off and no page open. Tests open the page themselves, after they have set up backups
// and settings.
class OlkPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport& language = CMultilangSupport::Instance();
        // The language support is a singleton that outlives a single test, so the library is
        // loaded once per process and merely selected again afterwards.
        if (!language.IsLanguageLoaded(kEnglish))
            language.LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
        // Comes before the tree is deleted, since a MAPI session left over from an earlier test
        // could still hold the PST file in it.
        ShutdownMapi();
        DeleteTree(std::wstring(kRoot) + L"\\");
        // Fails if the folder still exists, so it also proves that the leftovers of an earlier run
        // are gone.
        ASSERT_TRUE(::CreateDirectoryW(kRoot, nullptr));
        // Only the path is set here; the folder itself is not created. A test that does not call
        // MakeBackup() has to create it.
        area = std::wstring(kRoot) + L"\\Outlook";
        ::CreateDirectoryW((std::wstring(kRoot) + L"\\host").c_str(), nullptr);
        map.Set(L"g_szOlkPath", area);
        map.Set(L"QVX_HOST_TEMP_PATH", std::wstring(kRoot) + L"\\host");
        // The environment is passed by address, so the map must live until TearDown sets it back
        // to null.
        SetAppEnvironment(&map);
        settingsFile = std::wstring(kRoot) + L"\\Zentavo.ini";
        // Both kinds of settings go to one file below the test root, which keeps the machine's
        // real settings out of the test.
        settings.SetDependentFile(settingsFile.c_str());
        settings.SetIndependentFile(settingsFile.c_str());
        // Setting 12 switches data encryption for the session: "0" here, "1" in the tests that
        // want it.
        settings.WriteSetting(12, L"0");
        ClearDataEncryptionPassword();
        EncFileExtensionSetting::Set(false);
        ASSERT_TRUE(outlook.Register(11));
        // Stands in for every message box: the text is recorded, a null text as an empty one, and
        // the next scripted answer is returned. With no answer left the box gets OK, so a test
        // scripts only the boxes where the choice matters.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text ? request.text : L"");
            if (answers.empty())
                return static_cast<int>(MB_RESULT_OK);
            auto answer = answers.front();
            // The answer leaves the queue before it runs, so a box raised while it runs would get
            // the next answer and not the same one again.
            answers.pop_front();
            return answer();
        });
        // The test's own use of MAPI, beside the managers'.
        ASSERT_EQ(GetMapi32Proxy()->MAPIInitialize(nullptr), S_OK);
        // TearDown runs even when an assertion ends SetUp early. The flag makes it uninitialize
        // MAPI only if the call above succeeded.
        mapiStarted = true;
        ASSERT_EQ(GetMapi32Proxy()->MAPIAdminProfiles(MAPI_UNICODE, &admin), S_OK);
        // Removes profiles that an aborted run left behind, which would make CreateProfile fail.
        // The result is ignored because normally there is nothing to delete.
        for (const wchar_t* name : {kUser, kOther})
            admin->DeleteProfile(const_cast<LPTSTR>(name), MAPI_UNICODE);
        ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>(kUser), nullptr, 0, MAPI_UNICODE), S_OK);
        AddPstStore(admin, kUser, L"Pages Folders", std::wstring(kRoot) + L"\\host\\user.pst");
        ASSERT_EQ(admin->SetDefaultProfile(const_cast<LPTSTR>(kUser), MAPI_UNICODE), S_OK);
        window = ::CreateWindowExW(0, L"STATIC", L"Outlook pages", WS_POPUP | WS_VISIBLE, 0, 0, 513, 700, nullptr,
                                   nullptr, nullptr, nullptr);
        // The same drive letter as in kRoot, so the page measures the disk that holds the test's
        // backups.
        diskSize = std::make_unique<CDiskSize>(L'E');
    }

    void TearDown() override
    {
        // The page goes first, because its session still needs MAPI, the settings and the
        // environment that are taken down below. This also covers a test that stopped at a failed
        // assertion.
        ClosePage();
        if (window)
            ::DestroyWindow(window);
        // Outlook must be closed before the profiles and the PST files it may have open are
        // deleted.
        if (OutlookRuns())
            CloseOutlook();
        if (admin) {
            for (const wchar_t* name : {kUser, kOther, kBackup})
                admin->DeleteProfile(const_cast<LPTSTR>(name), MAPI_UNICODE);
            // The interface has to be released while MAPI is still initialized, so this comes
            // before MAPIUninitialize.
            admin->Release();
        }
        ShutdownMapi();
        if (mapiStarted)
            GetMapi32Proxy()->MAPIUninitialize();
        // The runner captures this fixture and would be left with a dangling pointer if it
        // outlived the test.
        MessageBoxService::Instance().SetRunner(nullptr);
        SetAppEnvironment(nullptr);
        ClearDataEncryptionPassword();
        EncFileExtensionSetting::Set(false);
        DeleteTree(std::wstring(kRoot) + L"\\");
    }

    // An assertion that fails in here returns from this helper only. The page is stored before
    // Create(), so TearDown deletes it even if the window could not be made.
    void OpenPage()
    {
        page = new COlkMainDlg(window, &settings, diskSize.get());
        ASSERT_TRUE(page->Create(IDD_OLK_MAIN));
        page->ShowWindow(SW_SHOW);
        PumpFor(100);
    }

    // Can be called with no page open, as when a test closes the page and TearDown does so again.
    // CloseSession() is called even if no session opened, since it also encrypts the area after a
    // failed opening.
    void ClosePage()
    {
        if (page) {
            page->CloseSession();
            fw::Window::DestroyAndDelete(page);
            page = nullptr;
        }
    }

    // A backup of the user's profile on the device; paired with the user's
    // profile when asked.
    void MakeBackup(bool paired) { ASSERT_TRUE(MakeDeviceBackup(area, kBackup, paired ? kUser : nullptr)); }

    int ListRows() { return ListView_GetItemCount(activate()->List().Hwnd()); }
    std::wstring RowText(int row)
    {
        wchar_t text[260] = {};
        ListView_GetItemText(activate()->List().Hwnd(), row, 0, text, 260);
        return text;
    }
    // The selected state and the selection mark are separate values of the list, so both are set.
    // The test for "nothing selected" clears the mark alone.
    void SelectRow(int row)
    {
        HWND list = activate()->List().Hwnd();
        ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list, row);
    }
    // Valid only between OpenPage() and ClosePage(), as are the helpers that go through it.
    COlkSubActivateDlg* activate() { return page->ActivatePage(); }
    HWND Item(UINT id) { return activate()->GetDlgItem(id); }
    // Looks on the main page, where the tab buttons are, while Item() looks on the activate page.
    bool Checked(UINT id) { return ::SendMessageW(page->GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    LanguageHost host;
    EnvironmentMap map;
    AppConfiguration settings;
    std::wstring settingsFile, area;
    OutlookRegistration outlook;
    IProfAdmin* admin = nullptr;
    bool mapiStarted = false;
    HWND window = nullptr;
    std::unique_ptr<CDiskSize> diskSize;
    // Owned by the fixture and deleted through DestroyAndDelete(), not by a smart pointer. It
    // borrows settings and diskSize, which must outlive it.
    COlkMainDlg* page = nullptr;
    // Texts in the order shown since the last clear(). Tests clear it before a step so that a
    // comparison covers that step alone.
    std::vector<std::wstring> boxes;
    // Functions rather than values, so that an answer can act while the box is up, such as closing
    // Outlook before it returns Retry.
    std::deque<std::function<int()>> answers;
};

TEST_F(OlkPagesTest, SessionMapsEveryComputerProfileAndKeepsTheFilters)
{
    // This second profile gets no store and no backup, so it is the one that must appear in the
    // map without a partner.
    ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>(kOther), nullptr, 0, MAPI_UNICODE), S_OK);
    MakeBackup(true);
    OpenPage();
    ASSERT_TRUE(page->OpenSession());
    EXPECT_TRUE(boxes.empty());
    COlkSyncSession* session = page->GetSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(page->OpenSession()) << "a second opening keeps the session";
    EXPECT_EQ(page->GetSession(), session);
    // Both computer profiles are keys; only the paired one has a value.
    IQJOlkProfile* user = session->GetComputerProfiles()->FindByName(kUser);
    IQJOlkProfile* other = session->GetComputerProfiles()->FindByName(kOther);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(other, nullptr);
    IQJOlkProfile* backup = session->GetDeviceProfiles()->FindByName(kBackup);
    ASSERT_NE(backup, nullptr);
    // Compared with the profile count and not with 2, because SetUp removes only the profiles with
    // the test's own names.
    EXPECT_EQ(session->GetStoreMap().size(), static_cast<size_t>(session->GetComputerProfiles()->GetCount()));
    EXPECT_EQ(session->FindDeviceProfile(user), backup);
    EXPECT_EQ(session->FindDeviceProfile(other), nullptr);
    EXPECT_EQ(session->FindComputerProfile(backup), user);
    // The filters go to the manager and come back from it.
    OlkFilterSettings filters;
    // The two limits differ, 1572864 and 524288 bytes, and so do the two halves of the date, so
    // swapped fields would show up.
    filters.maxMessageBytes = 1536 * 1024;
    filters.maxAttachmentBytes = 512 * 1024;
    filters.date = {0x12345678, 0x01D00000};
    filters.dateMode = 0;
    session->SetFilters(filters);
    session->LoadFilters();
    EXPECT_EQ(session->GetFilters().maxMessageBytes, filters.maxMessageBytes);
    EXPECT_EQ(session->GetFilters().maxAttachmentBytes, filters.maxAttachmentBytes);
    EXPECT_EQ(session->GetFilters().date.dwLowDateTime, filters.date.dwLowDateTime);
    EXPECT_EQ(session->GetFilters().date.dwHighDateTime, filters.date.dwHighDateTime);
    EXPECT_EQ(session->GetFilters().dateMode, 0);
}

// One long sequence in which each step starts from the state the previous one left: idle,
// activated, stopped, removed. Steps cannot be reordered or dropped on their own.
TEST_F(OlkPagesTest, ActivatePageRunsStopsAndRemovesABackup)
{
    MakeBackup(false);
    OpenPage();
    ASSERT_TRUE(page->OpenSession());
    page->OnRunBackupTab();
    EXPECT_TRUE(Checked(IDC_OLK_RUN_TAB));
    EXPECT_FALSE(Checked(IDC_OLK_CREATE_TAB));
    ASSERT_EQ(ListRows(), 1);
    EXPECT_EQ(RowText(0), kBackup);
    // The run button's caption follows the state: 459 before any activation, 467 while a profile
    // is active and 471 after it was stopped.
    EXPECT_EQ(Caption(Item(IDC_OLK_RUN_BACKUP)), Text(459));

    // Nothing selected: each button says so and does nothing.
    ListView_SetSelectionMark(activate()->List().Hwnd(), -1);
    activate()->OnRunBackup();
    activate()->OnRemoveBackup();
    // 462 comes from the run button and 463 from the remove button. No answers are scripted, so
    // both boxes get OK.
    ASSERT_EQ(boxes, (std::vector<std::wstring>{Text(462), Text(463)}));
    EXPECT_FALSE(activate()->IsProfileActivated());

    // Outlook runs: Retry asks again while it still runs, Cancel gives up
    // with nothing changed.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it needs a modifiable string. The quotes
    // keep a temp path with spaces in one piece. The folder 11 matches the number registered in
    // SetUp.
    std::wstring command = L"\"" + Temp() + L"zolkmgr-outlook\\11\\OUTLOOK.EXE\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // CreateProcessW returns before the new process has a window, so the test waits up to 30
    // seconds for it to appear.
    ASSERT_TRUE(PumpUntil([] { return ::FindWindowW(nullptr, L"Microsoft Outlook") != nullptr; }, 30000));
    boxes.clear();
    answers = {[] { return static_cast<int>(MB_RESULT_RETRY); }, [] { return static_cast<int>(MB_RESULT_CANCEL); }};
    SelectRow(0);
    // Called directly instead of through the button so that the result can be checked. Retry finds
    // Outlook still running and brings text 465 a second time; Cancel then ends the attempt with
    // -6.
    EXPECT_EQ(activate()->ActivateProfile(0), -6);
    EXPECT_EQ(boxes, (std::vector<std::wstring>{Text(465), Text(465)}));
    EXPECT_FALSE(activate()->IsProfileActivated());
    EXPECT_EQ(Caption(Item(IDC_OLK_RUN_BACKUP)), Text(459));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_OLK_REMOVE_BACKUP)));

    // Closed while the box is up, Retry activates: the profile runs in
    // Outlook, the button stops it and the sync commands are locked.
    boxes.clear();
    // If Outlook does not close, the answer is Cancel, so activation is given up and the checks
    // below fail instead of retrying.
    answers = {[] { return CloseOutlook() ? static_cast<int>(MB_RESULT_RETRY) : static_cast<int>(MB_RESULT_CANCEL); }};
    activate()->OnRunBackup();
    // The one scripted answer serves box 465; box 466, which follows the activation, gets the
    // default OK.
    ASSERT_EQ(boxes, (std::vector<std::wstring>{Text(465), Text(466)}));
    EXPECT_TRUE(activate()->IsProfileActivated());
    EXPECT_EQ(Caption(Item(IDC_OLK_RUN_BACKUP)), Text(467));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_OLK_REMOVE_BACKUP)));
    // Besides checking the start, this wait is needed by the Stop step below, which expects to be
    // refused because Outlook is running.
    EXPECT_TRUE(PumpUntil([] { return OutlookRuns(); }, 30000)) << "activation starts Outlook";
    // "Create && Sync" is refused while the profile is active.
    boxes.clear();
    // A button click arrives as WM_COMMAND with notification code 0, so the control's id alone is
    // the whole first parameter.
    page->SendMessage(WM_COMMAND, IDC_OLK_CREATE_TAB, 0);
    EXPECT_EQ(boxes, std::vector<std::wstring>{Text(449)});
    EXPECT_TRUE(Checked(IDC_OLK_RUN_TAB));
    EXPECT_FALSE(Checked(IDC_OLK_CREATE_TAB));

    // Stop: refused while Outlook runs on the profile; closing Outlook and
    // Retry deactivates and lists the backups again.
    boxes.clear();
    answers = {[] { return static_cast<int>(MB_RESULT_CANCEL); }};
    // The same handler starts and stops: with a profile active it deactivates. Cancel at box 469
    // leaves the profile active.
    activate()->OnRunBackup();
    EXPECT_EQ(boxes, std::vector<std::wstring>{Text(469)});
    EXPECT_TRUE(activate()->IsProfileActivated());
    boxes.clear();
    answers = {[] { return CloseOutlook() ? static_cast<int>(MB_RESULT_RETRY) : static_cast<int>(MB_RESULT_CANCEL); }};
    activate()->OnRunBackup();
    ASSERT_EQ(boxes, (std::vector<std::wstring>{Text(469), Text(470)}));
    EXPECT_FALSE(activate()->IsProfileActivated());
    EXPECT_EQ(Caption(Item(IDC_OLK_RUN_BACKUP)), Text(471));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_OLK_REMOVE_BACKUP)));
    ASSERT_EQ(ListRows(), 1);
    // The same click that was refused with box 449 now switches the tab, since no profile is
    // active any more.
    page->SendMessage(WM_COMMAND, IDC_OLK_CREATE_TAB, 0);
    EXPECT_TRUE(Checked(IDC_OLK_CREATE_TAB));

    // Remove: the backup's stores and files go, the list empties.
    const auto backupFiles = [this] {
        // A file counts if its name starts with "ppstf_" or contains the user's name anywhere;
        // rfind with position 0 tests only the start.
        std::vector<std::wstring> found;
        for (const std::wstring& name : FilesIn(area))
            if (name.rfind(L"ppstf_", 0) == 0 || name.find(L"Zentavo Pages User") != std::wstring::npos)
                found.push_back(name);
        return found;
    };
    // Shows that the filter does find the backup's files, without which the empty result after the
    // removal would prove nothing.
    EXPECT_FALSE(backupFiles().empty());
    // The step before left the page on the other tab, so the list has to be brought back before a
    // row is selected.
    page->OnRunBackupTab();
    SelectRow(0);
    boxes.clear();
    activate()->OnRemoveBackup();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ListRows(), 0);
    EXPECT_EQ(backupFiles(), std::vector<std::wstring>{});
    EXPECT_EQ(page->GetSession()->GetDeviceProfiles()->GetCount(), 0);
}

// Closing the session encrypts the Outlook area again whenever a session
// was attempted with data encryption on, even one that did not open; the
// area then opens in the next session through the device storage.
TEST_F(OlkPagesTest, ClosingEncryptsTheAreaThatTheNextSessionOpens)
{
    ASSERT_TRUE(SetDataEncryptionPassword(L"pages secret"));
    // Makes encrypted files carry the .enc ending that is checked below. The password and both
    // settings are in place before the page opens its session.
    EncFileExtensionSetting::Set(true);
    settings.WriteSetting(12, L"1");
    MakeBackup(false);
    const std::vector<std::wstring> before = FilesIn(area);
    ASSERT_FALSE(before.empty());
    OpenPage();
    ASSERT_TRUE(page->OpenSession());
    EXPECT_TRUE(page->GetSession()->IsEncryptOnClose());
    page->CloseSession();
    EXPECT_EQ(page->GetSession(), nullptr);
    for (const std::wstring& name : FilesIn(area)) {
        SCOPED_TRACE(name);
        // Files ending in .xml or .srs are left out of the check. The length test keeps a file
        // named by the ending alone from being skipped.
        const bool text = name.size() > 4 && (name.ends_with(L".xml") || name.ends_with(L".srs"));
        if (text)
            continue;
        EXPECT_TRUE(name.ends_with(L".enc"));
        EXPECT_TRUE(LooksEncrypted(area + L"\\" + name));
    }
    // The next session reads the encrypted area.
    ASSERT_TRUE(page->OpenSession());
    // The session is fetched again because the first CloseSession() ended the earlier one and left
    // GetSession() null.
    ASSERT_NE(page->GetSession()->GetDeviceProfiles(), nullptr);
    EXPECT_NE(page->GetSession()->GetDeviceProfiles()->FindByName(kBackup), nullptr);
    page->CloseSession();
}

// Runs the same failure with encryption off and on. The .enc setting stays off here, so the
// leftover file is looked up under its own name in both rounds.
TEST_F(OlkPagesTest, ASessionThatCannotOpenIsToldAndStillEncryptsWithEncryptionOn)
{
    ASSERT_TRUE(SetDataEncryptionPassword(L"pages secret"));
    for (const bool encryption : {false, true}) {
        SCOPED_TRACE(encryption);
        settings.WriteSetting(12, encryption ? L"1" : L"0");
        // The second round needs an area without the files of the first, so the folder is deleted
        // and made again.
        DeleteTree(area + L"\\");
        ASSERT_TRUE(::CreateDirectoryW(area.c_str(), nullptr));
        // A file where the computer's folder belongs: the session cannot open.
        Write(area + L"\\" + ComputerName(), "in the way");
        // The text is 37 characters, shorter than the 41-byte header, so the file cannot pass as
        // encrypted before the session is closed.
        Write(area + L"\\left.bin", "left from a run that stopped half-way");
        OpenPage();
        boxes.clear();
        EXPECT_FALSE(page->OpenSession());
        EXPECT_EQ(page->GetSession(), nullptr);
        EXPECT_EQ(boxes, std::vector<std::wstring>{Text(437)});
        // The page stays usable.
        page->OnRunBackupTab();
        // Without a session there are no device profiles to list, and switching tabs must cope
        // with that.
        EXPECT_EQ(ListRows(), 0);
        page->OnCreateSyncTab();
        EXPECT_TRUE(Checked(IDC_OLK_CREATE_TAB));
        ClosePage();
        // Checked only after ClosePage(), because the encryption happens when the session is
        // closed. With encryption off the file must stay as it was written.
        EXPECT_EQ(LooksEncrypted(area + L"\\left.bin"), encryption);
    }
}

TEST_F(OlkPagesTest, ScreensOfThePageItsActivatePageAndTheNotAvailablePages)
{
    MakeBackup(false);
    OpenPage();
    ASSERT_TRUE(page->OpenSession());
    // Page 153: the two tab buttons, centred at y 28.
    page->ShowWindow(SW_SHOW);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The probed area is 310 wide and 24 high, from x 101 to 411 and y 28 to 52.
    OfferToCheck(window, L"main", RECT{101, 28, 411, 52});
    page->OnRunBackupTab();
    SelectRow(0);
    // Page 158: the backup's row in the list.
    OfferToCheck(window, L"activate", RECT{40, 51 + 45, 250, 51 + 80});
    // The main page shares the parent window with the pages below and would otherwise still be
    // there when they are offered to the check.
    ClosePage();
    for (int which = 0; which < 2; ++which) {
        // Both branches of the conditional need one common type, hence the casts to the base
        // class. These pages are not kept in the fixture, so the loop has to delete them itself.
        CNotAvailablePage* missing = which == 0 ? static_cast<CNotAvailablePage*>(new CNoOlkDlg(window))
                                                : static_cast<CNotAvailablePage*>(new CNoOutlookExpress(window));
        ASSERT_TRUE(missing->Create(which == 0 ? IDD_OLK_NO_OUTLOOK : IDD_OLK_NO_OUTLOOK_EXPRESS));
        missing->ShowWindow(SW_SHOW);
        // Text 437 is also what the message box says when a session cannot open.
        EXPECT_EQ(Caption(missing->GetDlgItem(IDC_OLK_TITLE)), Text(which == 0 ? 437 : 278));
        EXPECT_EQ(Caption(missing->GetDlgItem(IDC_OLK_NA_TEXT)), Text(which == 0 ? 438 : 280));
        // The explanation inside the group box.
        OfferToCheck(window, which == 0 ? L"nooutlook" : L"nooutlookexpress", RECT{39, 49, 474, 100});
        // Deleted before the next round so that the second page is shown without the first one in
        // the same parent.
        fw::Window::DestroyAndDelete(missing);
    }
}

} // namespace
