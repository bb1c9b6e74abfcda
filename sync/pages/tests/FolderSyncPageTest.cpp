// The File Synchronization page and its Folder Synchronization page, driven
// the way a user drives them: a pair added through the folder-pair dialog,
// synchronised under the progress dialog, renamed (also when the rename is
// blocked) and deleted; the identifier rules of the dialog on fixture .ini
// sets; ticks of fixture profiles.
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/LanguageTable.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CAddFolderDlg.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "sync/pages/FolderEntry.h"
#include "sync/pages/ProfileItem.h"
#include "sync/pages/SyncPagesRes.h"
#include "storage/EncryptedFileHeader.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstring>
#include <mutex>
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

// The first visible window of this process besides the given ones; with
// boxesOnly, only a window with children and without a progress bar (a
// message box, not a progress dialog).
HWND FindOtherWindow(const std::vector<HWND>& known, bool boxesOnly)
{
    struct State {
        const std::vector<HWND>* known;
        bool boxesOnly;
        HWND found;
    } state{&known, boxesOnly, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<State*>(parameter);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window))
                return TRUE;
            if (s->boxesOnly && (!::GetWindow(window, GW_CHILD) || ::GetDlgItem(window, IDC_PROGRESS_MAIN_BAR)))
                return TRUE;
            for (HWND k : *s->known)
                if (k == window)
                    return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&state));
    return state.found;
}

HWND WaitForOtherWindow(const std::vector<HWND>& known, DWORD ms)
{
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        if (HWND found = FindOtherWindow(known, false))
            return found;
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

// A user's thread: waits for the folder-pair dialog and hands it to act.
std::thread OnPairDialog(std::vector<std::string>& failures, std::function<void(HWND)> act)
{
    return std::thread([&failures, act] {
        if (HWND dialog = WaitForOwnWindow(L"Folder Management", 20000))
            act(dialog);
        else
            failures.push_back("the folder-pair dialog never opened");
    });
}

// Fills the folder-pair dialog as a user does and presses its OK.
void FillPairDialog(HWND dialog, const std::wstring& path, const std::wstring& identifier, UINT direction,
                    bool compress, std::vector<std::string>& failures)
{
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

// Answers every message box of this process (a window with children and
// no progress bar, other than the known ones) until it is stopped, keeping
// the texts of the boxes it answered.
class BoxSweeper {
public:
    explicit BoxSweeper(std::vector<HWND> known)
        : m_thread([this, known] {
              while (!m_stop) {
                  if (HWND box = FindOtherWindow(known, true)) {
                      std::wstring texts;
                      ::EnumChildWindows(
                          box,
                          [](HWND child, LPARAM parameter) -> BOOL {
                              *reinterpret_cast<std::wstring*>(parameter) += WindowText(child) + L"|";
                              return TRUE;
                          },
                          reinterpret_cast<LPARAM>(&texts));
                      {
                          std::lock_guard<std::mutex> lock(m_mutex);
                          m_told += texts;
                      }
                      PressKey(box, VK_RETURN);
                      for (int i = 0; i < 250 && ::IsWindow(box) && ::IsWindowVisible(box); ++i)
                          ::Sleep(20);
                  }
                  ::Sleep(30);
              }
          })
    {
    }
    ~BoxSweeper() { Stop(); }
    std::wstring Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_told;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::wstring m_told;
    std::thread m_thread;
};

bool IsEncryptedFile(const fs::path& path)
{
    const std::string data = ReadAll(path);
    EncryptedFileHeader header{};
    if (data.size() < sizeof(header))
        return false;
    std::memcpy(&header, data.data(), sizeof(header));
    return header.headerSize == EncryptedFileHeader::kSize && std::memcmp(header.marker, "----", 4) == 0;
}

// The general-purpose flags of every file entry (not folder entry) of an
// archive's central directory.
std::vector<unsigned> FileEntryFlags(const fs::path& archive)
{
    const std::string data = ReadAll(archive);
    std::vector<unsigned> flags;
    for (std::size_t at = data.find("PK\x01\x02"); at != std::string::npos && at + 46 <= data.size();
         at = data.find("PK\x01\x02", at + 4)) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(data[at + i])); };
        const std::size_t nameLength = byte(28) | byte(29) << 8;
        const std::string name = data.substr(at + 46, nameLength);
        if (!name.empty() && name.back() != '/')
            flags.push_back(byte(8) | byte(9) << 8);
    }
    return flags;
}

// The caption of a skinned button (it keeps its own, not the window's).
std::wstring ButtonCaption(HWND button)
{
    auto* plume = dynamic_cast<PlumeButton*>(fw::Window::FromHandle(button));
    return plume ? plume->GetCaption() : WindowText(button);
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
        std::thread user = OnPairDialog(failures, [&](HWND dialog) {
            FillPairDialog(dialog, scene.computer.wstring(), identifier, IDC_ADDFOLDER_TO_DEVICE, compress, failures);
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

// Profile files come from the device as they are. A name that cannot
// name a folder inside My Folders gets no row and no pair (one message
// names each such file), a Path that is My Folders or lies inside it joins
// no pair, and a Path that cannot be listed is told with the folder and
// the Windows error, not as a lack of space. The other pairs' copies stay.
TEST(FolderSyncPage, HostileProfileFilesNeverReachMyFolders)
{
    LoadEnglish();
    TestUiHost host;
    Scene scene;
    for (const wchar_t* other : {L"Alpha", L"Beta"}) {
        fs::create_directories(scene.data / other);
        WriteText(scene.data / other / L"keep.txt", "other pair\n");
    }
    WriteText(scene.computer / L"mine.txt", "mine\n");
    WriteText(scene.root / L"plain-file", "not a folder\n");
    // "\\?\" takes each name as it is.
    auto verbatim = [&](const std::wstring& name) { return L"\\\\?\\" + (scene.profiles / name).wstring(); };
    auto write = [&](const std::wstring& name, const std::wstring& path, const wchar_t* rule) {
        const std::wstring file = verbatim(name);
        ::WritePrivateProfileStringW(L"Settings", L"Checked", L"1", file.c_str());
        ::WritePrivateProfileStringW(kUser, L"Path", path.c_str(), file.c_str());
        ::WritePrivateProfileStringW(kUser, L"SyncRule", rule, file.c_str());
    };
    // (CON.ini and "x .ini" are left to sync_profile_checks, which makes
    // them from Linux: the C library under Wine cannot remove them again.)
    const std::vector<std::wstring> badNames = {L".ini", L"..ini", L"a..ini"};
    for (const std::wstring& name : badNames)
        write(name, scene.computer.wstring(), L"4");
    write(L"Good.ini", scene.computer.wstring(), L"4");
    write(L"Whole.ini", scene.data.wstring(), L"3");
    write(L"Inside.ini", (scene.data / L"Alpha").wstring(), L"3");
    write(L"Unlisted.ini", (scene.root / L"plain-file").wstring(), L"1");

    CSyncProfile run;
    HostWindow frame;
    CFolderSyncDlg page(&run, frame.hwnd);
    std::wstring told;
    {
        BoxSweeper sweeper({frame.hwnd});
        ASSERT_TRUE(page.Create());
        page.ShowWindow(SW_SHOW);
        told = sweeper.Stop();
    }
    const std::string shown(told.begin(), told.end());
    CProfileList& list = page.List();
    std::map<std::wstring, int> rows;
    for (CTreeListItem* item = list.GetRootItem(); item; item = list.GetNextSiblingItem(item))
        rows[list.GetItemText(item, 0)] = list.GetCheck(item);
    EXPECT_EQ(rows, (std::map<std::wstring, int>{{L"Good", 1}, {L"Whole", 0}, {L"Inside", 0}, {L"Unlisted", 0}}));
    ASSERT_EQ(run.GetPairCount(), 1u);
    EXPECT_EQ(run.GetPair(0)->GetDeviceRoot(), (scene.data / L"Good").wstring());
    for (const std::wstring& name : badNames)
        EXPECT_NE(told.find(L"\n" + name), std::wstring::npos) << "not named: " << fs::path(name).string() << shown;
    EXPECT_NE(told.find(L"\"" + (scene.root / L"plain-file").wstring() + L"\" could not be read"), std::wstring::npos)
        << shown;
    EXPECT_EQ(told.find(L"free space"), std::wstring::npos) << shown;
    // Never loaded, never written: the skipped files are as they were.
    for (const std::wstring& name : badNames)
        EXPECT_EQ(Ini(verbatim(name), L"Settings", L"Checked"), L"1") << fs::path(name).string();
    for (const wchar_t* other : {L"Alpha", L"Beta"})
        EXPECT_EQ(ReadAll(scene.data / other / L"keep.txt"), "other pair\n");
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

TEST_F(FolderSyncHost, DesktopPairAndItsDialog)
{
    // Ticking Desktop fills and locks both texts; the check photographs the
    // dialog while it is up.
    std::vector<std::string> failures;
    std::thread user = OnPairDialog(failures, [&](HWND dialog) {
        if (!::IsWindowEnabled(::GetDlgItem(dialog, IDC_ADDFOLDER_DESKTOP)))
            failures.push_back("the Desktop box was disabled with no Desktop pair");
        ::SendMessageW(::GetDlgItem(dialog, IDC_ADDFOLDER_DESKTOP), BM_CLICK, 0, 0);
        for (UINT id : {IDC_ADDFOLDER_PATH, IDC_ADDFOLDER_ID})
            if (WindowText(::GetDlgItem(dialog, id)) != L"Desktop" || ::IsWindowEnabled(::GetDlgItem(dialog, id)))
                failures.push_back("a text of the Desktop pair is not the locked \"Desktop\"");
        if (::IsWindowEnabled(::GetDlgItem(dialog, IDC_ADDFOLDER_BROWSE)))
            failures.push_back("browse stayed enabled for the Desktop pair");
        if (!::IsWindowEnabled(::GetDlgItem(dialog, IDOK)))
            failures.push_back("OK stayed disabled for the Desktop pair");
        OfferToCheck(dialog, scene, "dialog");
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    page->OnAddFolder();
    user.join();
    Report(failures);

    CProfileList& list = page->List();
    CTreeListItem* row = list.GetRootItem();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::wstring(list.GetItemText(row, 0)), L"Desktop");
    EXPECT_EQ(std::wstring(list.GetItemText(row, 3)), L"Desktop");
    const fs::path ini = scene.profiles / L"Desktop.ini";
    EXPECT_EQ(Ini(ini, L"Settings", L"Filters"), L".lnk");
    EXPECT_EQ(Ini(ini, kUser, L"Path"), UserDesktopFolder());
    EXPECT_FALSE(UserDesktopFolder().empty());
    EXPECT_TRUE(list.HasDesktopProfile());

    // A second Desktop pair is not offered; cancelling changes nothing.
    bool offered = true;
    std::thread second = OnPairDialog(failures, [&](HWND dialog) {
        offered = ::IsWindowEnabled(::GetDlgItem(dialog, IDC_ADDFOLDER_DESKTOP)) ||
                  ::IsWindowEnabled(::GetDlgItem(dialog, IDC_ADDFOLDER_DESKTOP_PICTURE));
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    page->OnAddFolder();
    second.join();
    EXPECT_FALSE(offered);
    EXPECT_EQ(list.GetNextSiblingItem(list.GetRootItem()), nullptr);

    // Editing it opens locked on "Desktop".
    list.SelectItem(row, 0, TRUE);
    failures.clear();
    std::thread edit = OnPairDialog(failures, [&](HWND dialog) {
        if (::SendMessageW(::GetDlgItem(dialog, IDC_ADDFOLDER_DESKTOP), BM_GETCHECK, 0, 0) != BST_CHECKED)
            failures.push_back("the Desktop box is not ticked for the Desktop pair");
        if (WindowText(::GetDlgItem(dialog, IDC_ADDFOLDER_PATH)) != L"Desktop" ||
            ::IsWindowEnabled(::GetDlgItem(dialog, IDC_ADDFOLDER_ID)))
            failures.push_back("the Desktop pair's texts are not locked on \"Desktop\"");
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    page->OnFolderProperties();
    edit.join();
    Report(failures);
}

TEST_F(FolderSyncHost, LanguageSwitchRelabelsPageAndDialog)
{
    constexpr int kSecond = 1;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.LoadLanguageLibrary(kSecond, BinFile(L"LangSyncFixture.dll").c_str());
    ASSERT_TRUE(language.IsLanguageLoaded(kSecond));
    CAddFolderDlg dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(language.SelectLanguage(kSecond, true, false));
    EXPECT_EQ(ButtonCaption(page->GetDlgItem(IDOK)), L"Synchronisieren");
    const wchar_t* columns[] = {L"Ordner", L"Zeit", L"Datum", L"Pfad"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::wstring(page->List().GetColumnText(i)), columns[i]);
    EXPECT_EQ(WindowText(dialog.Hwnd()), L"Ordnerverwaltung");
    EXPECT_EQ(ButtonCaption(dialog.GetDlgItem(IDOK)), L"Ordner hinzuf\u00fcgen");
    EXPECT_EQ(ButtonCaption(dialog.GetDlgItem(IDCANCEL)), L"Abbrechen");
    // What the library lacks comes from English.
    EXPECT_EQ(WindowText(dialog.GetDlgItem(IDC_ADDFOLDER_PATH_LABEL)), L"Folder Path");

    ASSERT_TRUE(language.SelectLanguage(kEnglish, true, false));
    EXPECT_EQ(ButtonCaption(page->GetDlgItem(IDOK)), L"Synchronize");
    EXPECT_EQ(std::wstring(page->List().GetColumnText(3)), L"Path");
    EXPECT_EQ(WindowText(dialog.Hwnd()), L"Folder Management");
    dialog.DestroyWindow();
}

TEST_F(FolderSyncHost, DeleteKeepsThePairWhileItsCopyCannotGo)
{
    AddThroughDialog(L"Held", false);
    SynchronizeAndFinish();
    const fs::path copy = scene.data / L"Held";
    ASSERT_TRUE(fs::exists(copy / L"a.txt"));
    CProfileList& list = page->List();
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    const HANDLE held = ::CreateFileW((copy / L"a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::wstring told;
    {
        BoxSweeper sweeper({frame.hwnd});
        EXPECT_FALSE(page->DeleteSelectedFolder());
        told = sweeper.Stop();
    }
    ::CloseHandle(held);
    EXPECT_NE(told.find(L"Could not delete folder!"), std::wstring::npos) << std::string(told.begin(), told.end());
    EXPECT_TRUE(fs::exists(scene.profiles / L"Held.ini"));
    ASSERT_NE(list.GetRootItem(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(page->GetDlgItem(IDOK)));

    // Once nothing holds it, the copy and the pair go.
    list.SelectItem(list.GetRootItem(), 0, TRUE);
    EXPECT_TRUE(page->DeleteSelectedFolder());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(scene.profiles / L"Held.ini"));
    EXPECT_EQ(list.GetRootItem(), nullptr);
}

// With data encryption on, a pair's device files are encrypted one by one
// and its archive is sealed with the zip password: compression decrypts the
// folder into the archive, decompression encrypts what comes out, and a
// compression that fails leaves the folder encrypted again.
TEST_F(FolderSyncHost, EncryptedPairTogglesCompressionUnderThePassword)
{
    const wchar_t kPassword[] = L"s3cret pass";
    ASSERT_TRUE(SetDataEncryptionPassword(kPassword));
    EncFileExtensionSetting::Set(false);
    CProfileList& list = page->List();
    list.SetEncryptionSource([] { return true; });
    const fs::path copy = scene.data / L"Vault";
    fs::create_directories(copy / L"sub");
    WriteText(copy / L"a.txt", "alpha\n");
    WriteText(copy / L"sub" / L"b.txt", std::string(70000, 'b'));
    {
        CryptEngine engine([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
        ASSERT_TRUE(engine.EncryptFolder(copy.c_str(), kPassword, L""));
    }
    ASSERT_TRUE(IsEncryptedFile(copy / L"a.txt"));
    const std::wstring ini = (scene.profiles / L"Vault.ini").wstring();
    ::WritePrivateProfileStringW(L"Settings", L"Checked", L"1", ini.c_str());
    ::WritePrivateProfileStringW(kUser, L"Path", scene.computer.wstring().c_str(), ini.c_str());
    ::WritePrivateProfileStringW(kUser, L"SyncRule", L"2", ini.c_str());
    CTreeListItem* row = list.AddProfileRow(ini, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(list.GetCheck(row), 1);

    FolderEntry entry;
    entry.SetIdentifier(L"Vault");
    entry.SetPath(scene.computer.wstring());
    entry.SetRule(2);
    auto toggle = [&](bool compress) {
        entry.SetCompressed(compress);
        entry.SetCompressionChanged(true);
        list.SelectItem(list.GetRootItem(), 0, TRUE);
        return page->ApplyProperties(entry);
    };

    // Into the archive: every entry sealed, none of them still encrypted
    // file by file (the check unpacks them with the password).
    EXPECT_TRUE(toggle(true));
    const fs::path archive = scene.data / L"Vault.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(copy / L"a.txt"));
    const std::vector<unsigned> flags = FileEntryFlags(archive);
    EXPECT_GE(flags.size(), 2u);
    for (unsigned f : flags)
        EXPECT_TRUE(f & 1) << "an entry without the zip password";
    OfferToCheck(main->Hwnd(), scene, "vault");

    // Out of it: the files are encrypted again.
    EXPECT_TRUE(toggle(false));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(IsEncryptedFile(copy / L"a.txt"));
    EXPECT_TRUE(IsEncryptedFile(copy / L"sub" / L"b.txt"));

    // A folder where the archive goes makes the compression fail: the
    // decrypted folder is encrypted again before the failure is told.
    fs::create_directories(archive);
    {
        BoxSweeper sweeper({frame.hwnd});
        toggle(true);
        sweeper.Stop();
    }
    EXPECT_TRUE(IsEncryptedFile(copy / L"a.txt"));
    EXPECT_TRUE(IsEncryptedFile(copy / L"sub" / L"b.txt"));
    ClearDataEncryptionPassword();
}

// The Manage Encrypted Data tab follows data encryption each time the page
// is shown; a controller device has no such page and two centred tabs.
TEST(FileSyncHost, EncryptedDataTabFollowsEncryptionAndTheDevice)
{
    LoadEnglish();
    TestUiHost host;
    Scene scene;
    CSyncProfile run;
    HostWindow frame;
    bool encryption = false;
    auto* plain = new CFolderMainDlg(&run, frame.hwnd, false, [&encryption] { return encryption; });
    // The main window gives the real page; any page shows the tab's rule.
    plain->SetEncryptedDataPage([](HWND page) -> PageDialog* { return new PageDialog(IDD_MYDOCUMENTS_PAGE, page); });
    ASSERT_TRUE(plain->Create());
    const HWND tab = plain->GetDlgItem(IDC_FILESYNC_ENCRYPTED_TAB);
    plain->ShowWindow(SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(tab));
    EXPECT_FALSE(::IsWindowEnabled(tab));
    EXPECT_NE(plain->GetPage(CFolderMainDlg::kEncryptedDataPage), nullptr);
    plain->ShowWindow(SW_HIDE);
    encryption = true;
    plain->ShowWindow(SW_SHOW);
    EXPECT_TRUE(::IsWindowEnabled(tab));
    fw::Window::DestroyAndDelete(plain);

    auto* controller = new CFolderMainDlg(&run, frame.hwnd, true, [] { return true; });
    ASSERT_TRUE(controller->Create());
    controller->ShowWindow(SW_SHOW);
    EXPECT_EQ(controller->GetPage(CFolderMainDlg::kEncryptedDataPage), nullptr);
    EXPECT_FALSE(::IsWindowVisible(controller->GetDlgItem(IDC_FILESYNC_ENCRYPTED_TAB)));
    RECT client{};
    ::GetClientRect(controller->Hwnd(), &client);
    int expected = (client.right - 2 * 155) / 2;
    for (UINT id : {IDC_FILESYNC_MYDOCS_TAB, IDC_FILESYNC_FOLDERS_TAB}) {
        RECT place{};
        ::GetWindowRect(controller->GetDlgItem(id), &place);
        ::MapWindowPoints(nullptr, controller->Hwnd(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, expected) << id;
        EXPECT_EQ(place.right - place.left, 155) << id;
        expected += 155;
    }
    fw::Window::DestroyAndDelete(controller);
}

// The direction buttons and the two delete-first boxes against rules 0 to 4:
// each rule opens with its button and box, OK without a change keeps it,
// and clicks give the rule they stand for.
TEST(FolderPairDialog, DirectionButtonsAndBoxesGiveTheRules)
{
    LoadEnglish();
    TestUiHost host;
    Scene scene;
    constexpr UINT kComputer = IDC_ADDFOLDER_TO_COMPUTER, kBoth = IDC_ADDFOLDER_BOTH_WAYS,
                   kDevice = IDC_ADDFOLDER_TO_DEVICE, kClearComputer = IDC_ADDFOLDER_CLEAR_COMPUTER,
                   kClearDevice = IDC_ADDFOLDER_CLEAR_DEVICE;
    const auto checked = [](HWND dialog, UINT id) {
        return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    const struct {
        int rule;
        UINT button, box;
    } opened[] = {{0, kBoth, 0}, {1, kComputer, 0}, {2, kDevice, 0}, {3, kComputer, kClearComputer},
                  {4, kDevice, kClearDevice}};
    for (const auto& c : opened) {
        FolderEntry entry;
        entry.SetIdentifier(L"Reports");
        entry.SetPath(scene.computer.wstring());
        entry.SetRule(c.rule);
        CAddFolderDlg dialog(nullptr);
        dialog.SetFolderEntry(&entry);
        dialog.SetEditMode(1);
        std::vector<std::string> failures;
        std::thread user = OnPairDialog(failures, [&](HWND d) {
            for (UINT button : {kComputer, kBoth, kDevice})
                if (checked(d, button) != (button == c.button))
                    failures.push_back("direction " + std::to_string(button) + " for rule " + std::to_string(c.rule));
            if ((::IsWindowVisible(::GetDlgItem(d, kClearComputer)) != FALSE) != (c.button == kComputer) ||
                (::IsWindowVisible(::GetDlgItem(d, kClearDevice)) != FALSE) != (c.button == kDevice))
                failures.push_back("delete-first boxes shown for rule " + std::to_string(c.rule));
            for (UINT box : {kClearComputer, kClearDevice})
                if (checked(d, box) != (box == c.box))
                    failures.push_back("box " + std::to_string(box) + " for rule " + std::to_string(c.rule));
            ::PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        user.join();
        Report(failures);
        EXPECT_EQ(entry.GetRule(), c.rule);
        EXPECT_FALSE(entry.IsCompressionChanged());
    }

    // Clicks in a new pair: a ticked box goes when another direction is
    // chosen, so the last click decides.
    const struct {
        std::vector<UINT> clicks;
        int rule;
    } clicked[] = {{{kComputer, kClearComputer}, 3}, {{kDevice, kClearDevice}, 4}, {{kDevice}, 2},
                   {{kComputer}, 1}, {{kDevice, kBoth}, 0}, {{kDevice, kClearDevice, kComputer, kDevice}, 2}};
    for (const auto& c : clicked) {
        CAddFolderDlg dialog(nullptr);
        std::vector<std::string> failures;
        std::thread user = OnPairDialog(failures, [&](HWND d) {
            ::SendMessageW(::GetDlgItem(d, IDC_ADDFOLDER_PATH), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(scene.computer.wstring().c_str()));
            ::SendMessageW(::GetDlgItem(d, IDC_ADDFOLDER_ID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Reports"));
            // Clicks come as a user's do: each one, with what it posts to
            // the other radio buttons, handled before the next.
            for (UINT id : c.clicks) {
                ::SendMessageW(::GetDlgItem(d, id), BM_CLICK, 0, 0);
                ::Sleep(150);
            }
            ::PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        user.join();
        Report(failures);
        std::unique_ptr<FolderEntry> entry(dialog.GetFolderEntry());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetRule(), c.rule) << c.clicks.size() << " clicks";
    }
}

// The context menu of a row: Open only for a pair without an archive, Edit
// and Delete for any row, New always.
TEST_F(FolderSyncHost, ContextMenuOffersOpenOnlyForAPlainCopy)
{
    AddThroughDialog(L"Plain", false);
    AddThroughDialog(L"Packed", true);
    ASSERT_TRUE(fs::exists(scene.data / L"Packed.zip"));
    CProfileList& list = page->List();
    std::map<std::wstring, std::vector<bool>> enabled;
    for (CTreeListItem* row = list.GetRootItem(); row; row = list.GetNextSiblingItem(row)) {
        list.SelectItem(row, 0, TRUE);
        std::vector<bool> states;
        std::thread user([&] {
            HWND popup = nullptr;
            WaitFor([&] {
                // The visible menu window among any hidden ones.
                for (popup = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); popup;
                     popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr))
                    if (::IsWindowVisible(popup))
                        return true;
                return false;
            }, 10000);
            if (popup) {
                const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
                for (UINT id : {ID_FOLDER_MENU_OPEN, ID_FOLDER_MENU_NEW, ID_FOLDER_MENU_EDIT, ID_FOLDER_MENU_DELETE})
                    states.push_back(!(::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED));
            }
            ::PostMessageW(page->Hwnd(), WM_CANCELMODE, 0, 0);
        });
        NMHDR note{list.Hwnd(), IDC_FOLDER_LIST, static_cast<UINT>(NM_RCLICK)};
        page->SendMessage(WM_NOTIFY, IDC_FOLDER_LIST, reinterpret_cast<LPARAM>(&note));
        user.join();
        enabled[list.GetItemText(row, 0)] = states;
    }
    EXPECT_EQ(enabled[L"Plain"], (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(enabled[L"Packed"], (std::vector<bool>{false, true, true, true}));
}
