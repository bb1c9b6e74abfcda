// The File Synchronization page and its Folder Synchronization page, driven
// the way a user drives them: a pair added through the folder-pair dialog,
// synchronised under the progress dialog, renamed (also when the rename is
// blocked) and deleted; the identifier rules of the dialog on fixture .ini
// sets; ticks of fixture profiles.
#include "core/AppEnvironment.h"
#include "core/CMultilangSupport.h"
#include "core/EnvironmentMap.h"
#include "core/LanguageTable.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CAddFolderDlg.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/FolderEntry.h"
#include "sync/pages/ProfileItem.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const wchar_t kUser[] = L"S-1-5-21-folders";

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::wstring EnvText(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::wstring Ini(const fs::path& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(section, key, L"<none>", value, 512, file.c_str());
    return value;
}

// A scratch tree: profiles, device data folder, a computer folder and the
// area .ini, installed as the program's environment.
struct Scene {
    Scene()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        // The outside check names a folder it can read.
        const std::wstring chosen = EnvText(L"ZENTAVO_FOLDERSYNC_ROOT");
        static int scenes = 0;
        root = (chosen.empty() ? fs::path(temp) : fs::path(chosen)) /
               (L"zfolders-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++scenes));
        std::error_code ignored;
        fs::remove_all(root, ignored);
        profiles = root / L"Settings" / L"My Folders";
        data = root / L"Personal Data" / L"My Folders";
        computer = root / L"computer" / L"Reports";
        fs::create_directories(profiles);
        fs::create_directories(data);
        fs::create_directories(computer / L"sub");
        environment.Set(L"g_szFolderSyncIniPath", profiles.wstring());
        environment.Set(L"g_szFolderSyncPath", data.wstring());
        environment.Set(L"g_szFolderIniFile", (root / L"Settings" / L"MyFolders.ini").wstring());
        environment.Set(L"QVX_UNIQUE_USER_ID", kUser);
        environment.Set(L"QVX_HOST_TEMP_PATH", (root / L"hosttemp").wstring());
        fs::create_directories(root / L"hosttemp");
        SetAppEnvironment(&environment);
    }
    ~Scene()
    {
        SetAppEnvironment(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Touch(const wchar_t* name) const { std::ofstream(profiles / name) << "[Settings]\r\n"; }

    fs::path root, profiles, data, computer;
    EnvironmentMap environment;
};

void LoadEnglish()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

// The first visible window of this process besides the given ones.
HWND WaitForOtherWindow(std::vector<HWND> known, DWORD ms)
{
    struct State {
        std::vector<HWND>* known;
        HWND found;
    } state{&known, nullptr};
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        ::EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<State*>(parameter);
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window))
                    return TRUE;
                for (HWND k : *s->known)
                    if (k == window)
                        return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&state));
        if (state.found)
            return state.found;
        ::Sleep(20);
    }
    return nullptr;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms = 30000)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        ::Sleep(20);
    }
    return done();
}

// Fills the folder-pair dialog as a user does and presses its OK.
void FillPairDialog(const std::wstring& path, const std::wstring& identifier, UINT direction, bool compress,
                    std::vector<std::string>& failures)
{
    HWND dialog = WaitForOwnWindow(L"Folder Management", 20000);
    if (!dialog) {
        failures.push_back("the folder-pair dialog never opened");
        return;
    }
    if (::IsWindowEnabled(::GetDlgItem(dialog, IDOK)))
        failures.push_back("OK was enabled with both texts empty");
    ::SendMessageW(::GetDlgItem(dialog, IDC_ADDFOLDER_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::SendMessageW(::GetDlgItem(dialog, IDC_ADDFOLDER_ID), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(identifier.c_str()));
    ::SendMessageW(::GetDlgItem(dialog, direction), BM_CLICK, 0, 0);
    if (compress)
        ::SendMessageW(::GetDlgItem(dialog, IDC_ADDFOLDER_COMPRESS), BM_CLICK, 0, 0);
    if (!::IsWindowEnabled(::GetDlgItem(dialog, IDOK)))
        failures.push_back("OK stayed disabled with both texts and a direction");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Waits for the run to end in the progress dialog and closes it.
void FinishRun(std::vector<std::string>& failures)
{
    HWND dialog = WaitForOwnWindow(L"Files Synchronization", 20000);
    if (!dialog) {
        failures.push_back("the progress dialog never opened");
        return;
    }
    if (!WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE; }))
        failures.push_back("the run never ended");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// A plain top-level window the pages live in, as the main window's page
// area holds them.
struct HostWindow {
    HostWindow()
    {
        hwnd = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 540, 720,
                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow() { ::DestroyWindow(hwnd); }
    HWND hwnd;
};

// Answers the next message box from a thread of its own with Enter and
// keeps the texts of its controls.
std::thread AnswerNextBox(HWND frame, std::wstring& told, std::atomic<bool>& answered)
{
    return std::thread([frame, &told, &answered] {
        HWND window = WaitForOtherWindow({frame}, 20000);
        if (!window)
            return;
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM parameter) -> BOOL {
                *reinterpret_cast<std::wstring*>(parameter) += WindowText(child) + L"|";
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&told));
        answered = true;
        PressKey(window, VK_RETURN);
    });
}

void Report(const std::vector<std::string>& failures)
{
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

// The handshake with the outside check: the window rectangle and the
// scene's folders, then wait for the check to take its picture.
void OfferToCheck(HWND window, const Scene& scene, const char* name)
{
    const std::wstring ready = EnvText(L"ZENTAVO_FOLDERSYNC_SHOT");
    if (ready.empty())
        return;
    const std::wstring file = ready + L"." + std::wstring(name, name + std::strlen(name));
    PumpFor(500);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    std::ofstream(fs::path(file + L".part")) << "window " << rect.left << ' ' << rect.top << ' ' << rect.right << ' '
                                   << rect.bottom << "\nroot " << scene.root.string() << "\nend\n";
    ::MoveFileW((file + L".part").c_str(), file.c_str());
    PumpUntil([&] { return ::GetFileAttributesW((file + L".done").c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
}

} // namespace

TEST(FolderPairDialog, IdentifierRulesOnFixtureSets)
{
    LoadEnglish();
    Scene scene;
    CAddFolderDlg dialog(nullptr);
    struct Case {
        std::vector<const wchar_t*> present;
        std::wstring typed, stored;
        bool unchanged;
    } cases[] = {
        {{}, L"Desktop", L"Custom", true},
        {{L"Custom.ini"}, L"desktop", L"Custom01", false},
        {{L"MyData.ini", L"MyData01.ini"}, L"MyData", L"MyData02", false},
        {{L"MyData.ini", L"MyData01.ini", L"MyData02.ini", L"MyData03.ini", L"MyData04.ini", L"MyData05.ini",
          L"MyData06.ini", L"MyData07.ini", L"MyData08.ini", L"MyData09.ini"},
         L"MyData", L"MyData0a", false},
        {{L"Other.ini"}, L"Reports", L"Reports", true},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(scene.profiles))
            fs::remove(entry.path());
        for (const wchar_t* name : c.present)
            scene.Touch(name);
        std::wstring text = c.typed;
        EXPECT_EQ(dialog.CheckIdentifier(text), c.unchanged) << std::string(c.typed.begin(), c.typed.end());
        EXPECT_EQ(text, c.stored);
    }

    const struct {
        const wchar_t* name;
        bool plain;
    } names[] = {{L"Reports", true}, {L"E Drive", true}, {L"My.Data", true}, {L"..", false}, {L".", false},
                 {L"a\\b", false}, {L"a/b", false}, {L"C:x", false}, {L"x*", false}, {L"CON", false},
                 {L"nul.txt", false}, {L"Lpt1", false}, {L"COM10", true}, {L"name.", false}, {L"name ", false},
                 {L"", false}, {L"a|b", false}};
    for (const auto& n : names)
        EXPECT_EQ(IsPlainIdentifier(n.name), n.plain) << std::string(n.name, n.name + std::wcslen(n.name));

    EXPECT_TRUE(IsInsideFolder(L"C:\\data\\My Folders\\Reports", L"C:\\data\\My Folders"));
    EXPECT_FALSE(IsInsideFolder(L"C:\\data\\My Folders\\..", L"C:\\data\\My Folders"));
    EXPECT_FALSE(IsInsideFolder(L"C:\\data\\My Folders\\.", L"C:\\data\\My Folders\\"));
    EXPECT_FALSE(IsInsideFolder(L"C:\\data\\My Folders2\\x", L"C:\\data\\My Folders"));
    EXPECT_FALSE(IsInsideFolder(L"C:\\data\\My Folders\\..\\Other", L"C:\\data\\My Folders"));
}

// The File Synchronization host in a frame window, over a computer folder
// of two files; pairs are added through the dialog and synchronised.
class FolderSyncHost : public testing::Test {
protected:
    void SetUp() override
    {
        LoadEnglish();
        WriteText(scene.computer / L"a.txt", "alpha\n");
        WriteText(scene.computer / L"sub" / L"b.txt", std::string(70000, 'b'));
        main = new CFolderMainDlg(&run, frame.hwnd);
        ASSERT_TRUE(main->Create());
        main->ShowWindow(SW_SHOW);
        ::SendMessageW(main->Hwnd(), WM_COMMAND, IDC_FILESYNC_FOLDERS_TAB, 0);
        page = main->FolderSyncPage();
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        if (main)
            fw::Window::DestroyAndDelete(main);
    }
    void AddThroughDialog(const wchar_t* identifier, bool compress)
    {
        std::vector<std::string> failures;
        std::thread user([&] {
            FillPairDialog(scene.computer.wstring(), identifier, IDC_ADDFOLDER_TO_DEVICE, compress, failures);
        });
        page->OnAddFolder();
        user.join();
        Report(failures);
    }
    void SynchronizeAndFinish()
    {
        std::vector<std::string> failures;
        std::thread user([&] { FinishRun(failures); });
        page->RunSync();
        user.join();
        Report(failures);
        ASSERT_TRUE(run.WaitForThread(20000));
        PumpFor(200);
    }

    TestUiHost host;
    Scene scene;
    CSyncProfile run;
    HostWindow frame;
    CFolderMainDlg* main = nullptr;
    CFolderSyncDlg* page = nullptr;
};

TEST_F(FolderSyncHost, AddSynchronizeRenameAndDelete)
{
    ASSERT_TRUE(::IsWindowVisible(page->Hwnd()));
    const HWND synchronize = page->GetDlgItem(IDOK);
    EXPECT_FALSE(::IsWindowEnabled(synchronize)) << "Synchronize with no pair";
    EXPECT_FALSE(::IsWindowEnabled(page->GetDlgItem(IDC_FOLDER_PROPERTIES)));

    // Add through the dialog: computer to device, plain folder.
    AddThroughDialog(L"Reports", false);
    CProfileList& list = page->List();
    ASSERT_NE(list.GetRootItem(), nullptr);
    const fs::path ini = scene.profiles / L"Reports.ini";
    EXPECT_EQ(Ini(ini, kUser, L"Path"), scene.computer.wstring());
    EXPECT_EQ(Ini(ini, kUser, L"SyncRule"), L"2");
    EXPECT_EQ(list.GetCheck(list.GetRootItem()), 1);
    EXPECT_TRUE(::IsWindowEnabled(synchronize));

    // Synchronize: the files arrive in the data folder under the identifier.
    SynchronizeAndFinish();
    const fs::path copy = scene.data / L"Reports";
    EXPECT_EQ(ReadAll(copy / L"a.txt"), "alpha\n");
    EXPECT_EQ(ReadAll(copy / L"sub" / L"b.txt"), std::string(70000, 'b'));
    const fs::path area = scene.root / L"Settings" / L"MyFolders.ini";
    EXPECT_EQ(Ini(area, L"LastFolderSync", L"Time"), Ini(ini, L"Settings", L"Time"));
    EXPECT_EQ(Ini(area, L"LastFolderSync", L"Date"), Ini(ini, L"Settings", L"Date"));
    EXPECT_EQ(Ini(area, L"LastFolderSync", L"Date").size(), 11u);
    EXPECT_EQ(std::wstring(list.GetItemText(list.GetRootItem(), 1)), Ini(area, L"LastFolderSync", L"Time"));
    OfferToCheck(main->Hwnd(), scene, "page");

    // Rename: .ini and folder move together.
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    FolderEntry entry;
    entry.SetIdentifier(L"Quarterly");
    entry.SetPath(scene.computer.wstring());
    entry.SetRule(2);
    EXPECT_TRUE(page->ApplyProperties(entry));
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_TRUE(fs::exists(scene.profiles / L"Quarterly.ini"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ReadAll(scene.data / L"Quarterly" / L"a.txt"), "alpha\n");
    EXPECT_EQ(std::wstring(list.GetItemText(list.GetRootItem(), 0)), L"Quarterly");

    // A leftover folder of the new name blocks the move: all goes back.
    fs::create_directories(scene.data / L"Blocked" / L"leftover");
    entry.SetIdentifier(L"Blocked");
    {
        std::wstring told;
        std::atomic<bool> answered{false};
        std::thread box = AnswerNextBox(frame.hwnd, told, answered);
        EXPECT_FALSE(page->ApplyProperties(entry));
        box.join();
        EXPECT_TRUE(answered) << "the failed rename was not told";
    }
    EXPECT_TRUE(fs::exists(scene.profiles / L"Quarterly.ini"));
    EXPECT_FALSE(fs::exists(scene.profiles / L"Blocked.ini"));
    EXPECT_EQ(ReadAll(scene.data / L"Quarterly" / L"a.txt"), "alpha\n");
    EXPECT_TRUE(fs::exists(scene.data / L"Blocked" / L"leftover"));
    EXPECT_EQ(ProfileFromItem(list.GetRootItem())->GetName(), L"Quarterly");

    // Delete: the device copy and the pair go; the computer folder and
    // everything beside the copy stay.
    WriteText(scene.root / L"Personal Data" / L"sentinel.txt", "keep");
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    EXPECT_TRUE(page->DeleteSelectedFolder());
    EXPECT_EQ(list.GetRootItem(), nullptr);
    EXPECT_FALSE(fs::exists(scene.data / L"Quarterly"));
    EXPECT_FALSE(fs::exists(scene.profiles / L"Quarterly.ini"));
    EXPECT_TRUE(fs::exists(scene.data / L"Blocked" / L"leftover"));
    EXPECT_TRUE(fs::exists(scene.root / L"Personal Data" / L"sentinel.txt"));
    EXPECT_EQ(ReadAll(scene.computer / L"a.txt"), "alpha\n");
    EXPECT_FALSE(::IsWindowEnabled(synchronize));
}

TEST_F(FolderSyncHost, CompressedPairSynchronisesIntoItsArchive)
{
    AddThroughDialog(L"Packed", true);
    SynchronizeAndFinish();
    EXPECT_TRUE(fs::exists(scene.data / L"Packed.zip"));
    EXPECT_FALSE(fs::exists(scene.data / L"Packed" / L"a.txt"));
    OfferToCheck(main->Hwnd(), scene, "zip");

    // A rename moves the archive with the .ini and reopens it there.
    CProfileList& list = page->List();
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    FolderEntry entry;
    entry.SetIdentifier(L"Archive");
    entry.SetPath(scene.computer.wstring());
    entry.SetRule(2);
    entry.SetCompressed(true);
    EXPECT_TRUE(page->ApplyProperties(entry));
    EXPECT_FALSE(fs::exists(scene.data / L"Packed.zip"));
    EXPECT_FALSE(fs::exists(scene.profiles / L"Packed.ini"));
    EXPECT_TRUE(fs::exists(scene.profiles / L"Archive.ini"));
    EXPECT_TRUE(fs::exists(scene.data / L"Archive.zip"));
    EXPECT_FALSE(fs::exists(scene.data / L"Archive"));

    // Delete closes the archive and removes it with the pair.
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    EXPECT_TRUE(page->DeleteSelectedFolder());
    EXPECT_FALSE(fs::exists(scene.data / L"Archive.zip"));
    EXPECT_FALSE(fs::exists(scene.profiles / L"Archive.ini"));
    EXPECT_EQ(list.GetRootItem(), nullptr);
}

TEST(FolderSyncPage, FixtureProfilesGiveRowsAndATickWithoutPathIsRefused)
{
    LoadEnglish();
    TestUiHost host;
    Scene scene;
    const std::wstring section = kUser;
    auto write = [&](const wchar_t* name, const wchar_t* checked, const std::wstring& path) {
        const std::wstring file = (scene.profiles / name).wstring();
        ::WritePrivateProfileStringW(L"Settings", L"Checked", checked, file.c_str());
        if (!path.empty())
            ::WritePrivateProfileStringW(section.c_str(), L"Path", path.c_str(), file.c_str());
    };
    write(L"Ticked.ini", L"1", scene.computer.wstring());
    write(L"Plain.ini", L"0", scene.computer.wstring());
    write(L"NoPath.ini", L"0", L"");

    CSyncProfile run;
    HostWindow frame;
    CFolderSyncDlg page(&run, frame.hwnd);
    ASSERT_TRUE(page.Create());
    page.ShowWindow(SW_SHOW);
    CProfileList& list = page.List();
    std::map<std::wstring, int> ticks;
    CTreeListItem* noPath = nullptr;
    for (CTreeListItem* item = list.GetRootItem(); item; item = list.GetNextSiblingItem(item)) {
        ticks[list.GetItemText(item, 0)] = list.GetCheck(item);
        if (std::wstring(list.GetItemText(item, 0)) == L"NoPath")
            noPath = item;
    }
    EXPECT_EQ(ticks, (std::map<std::wstring, int>{{L"Ticked", 1}, {L"Plain", 0}, {L"NoPath", 0}}));
    EXPECT_EQ(run.GetPairCount(), 1u);
    EXPECT_TRUE(::IsWindowEnabled(page.GetDlgItem(IDOK)));
    ASSERT_NE(noPath, nullptr);

    std::wstring told;
    std::atomic<bool> answered{false};
    std::thread box = AnswerNextBox(frame.hwnd, told, answered);
    list.SetCheck(noPath, TRUE);
    box.join();
    EXPECT_NE(told.find(L"first time on this computer"), std::wstring::npos) << std::string(told.begin(), told.end());
    EXPECT_EQ(list.GetCheck(noPath), 0);
    EXPECT_EQ(Ini(scene.profiles / L"NoPath.ini", L"Settings", L"Checked"), L"0");
    EXPECT_EQ(run.GetPairCount(), 1u);
    page.DestroyWindow();
}

TEST(FolderSyncPage, EncryptionOnWithoutItsContainerLeavesThePairOut)
{
    LoadEnglish();
    TestUiHost host;
    Scene scene;
    const std::wstring file = (scene.profiles / L"Secret.ini").wstring();
    ::WritePrivateProfileStringW(L"Settings", L"Checked", L"1", file.c_str());
    ::WritePrivateProfileStringW(kUser, L"Path", scene.computer.wstring().c_str(), file.c_str());

    // No data-encryption password is known here: the container cannot open.
    CSyncProfile run;
    HostWindow frame;
    CFolderSyncDlg page(&run, frame.hwnd);
    page.List().SetEncryptionSource([] { return true; });
    ASSERT_TRUE(page.Create());
    std::wstring told;
    std::atomic<bool> answered{false};
    std::thread box = AnswerNextBox(frame.hwnd, told, answered);
    page.ShowWindow(SW_SHOW);
    box.join();
    EXPECT_NE(told.find(L"encrypted storage"), std::wstring::npos) << std::string(told.begin(), told.end());
    CProfileList& list = page.List();
    ASSERT_NE(list.GetRootItem(), nullptr);
    EXPECT_EQ(list.GetCheck(list.GetRootItem()), 0);
    EXPECT_EQ(Ini(scene.profiles / L"Secret.ini", L"Settings", L"Checked"), L"0");
    EXPECT_EQ(run.GetPairCount(), 0u);
    EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(IDOK)));

    // With encryption off the same pair joins.
    page.List().SetEncryptionSource([] { return false; });
    list.SetCheck(list.GetRootItem(), TRUE);
    EXPECT_EQ(run.GetPairCount(), 1u);
    EXPECT_TRUE(::IsWindowEnabled(page.GetDlgItem(IDOK)));
    page.DestroyWindow();
}
