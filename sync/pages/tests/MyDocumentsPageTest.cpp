// The My Documents page inside the File Synchronization container, driven
// as a user drives it: the tree of a fixture My Documents (the prefix's
// personal folder pointed at it in the registry), ticks, direction,
// Synchronize, the two views, Delete, compression kept across loads and the
// encrypted area. The outside check (my_documents_checks.py) reads what the
// scenes leave with md5sum, Wine's attrib, configparser and zipfile.
#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "storage/filesystem/TreeOperations.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CMyDocumentsDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "sync/pages/tests/SyncPageTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace synctest;

namespace {

const wchar_t kUser[] = L"S-1-5-21-mydocs";
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void WriteBytes(const fs::path& path, std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 7) % 251);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A fixture My Documents on the computer, the device's data folder and the
// area file, installed as the program's environment; the user's personal
// folder points at the fixture until the scene ends.
struct DocsScene {
    DocsScene()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        static int scenes = 0;
        const std::wstring given = EnvText(L"ZENTAVO_MYDOCS_ROOT");
        root = given.empty() ? fs::path(temp) / (L"zmydocs-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                                 std::to_wstring(++scenes))
                             : fs::path(given);
        owned = given.empty();
        if (owned) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        computer = root / L"computer" / L"My Documents";
        data = root / L"device" / L"Personal Data";
        documents = data / L"My Documents";
        ini = root / L"device" / L"Settings" / L"My Documents" / L"My Documents.ini";
        fs::create_directories(computer);
        fs::create_directories(data);
        fs::create_directories(ini.parent_path());
        fs::create_directories(root / L"hosttemp");
        environment.Set(L"QVX_DEVICE_DATA_PATH", data.wstring());
        environment.Set(L"g_szDocumentsPath", documents.wstring());
        environment.Set(L"g_szDocumentsIniFile", ini.wstring());
        environment.Set(L"QVX_UNIQUE_USER_ID", kUser);
        environment.Set(L"QVX_HOST_TEMP_PATH", (root / L"hosttemp").wstring());
        SetAppEnvironment(&environment);

        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          nullptr);
        wchar_t old[MAX_PATH * 2] = {};
        DWORD size = sizeof(old);
        hadPersonal = ::RegQueryValueExW(key, L"Personal", nullptr, &oldType, reinterpret_cast<BYTE*>(old), &size) ==
                      ERROR_SUCCESS;
        oldPersonal = old;
        const std::wstring path = computer.wstring();
        ::RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    ~DocsScene()
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            if (hadPersonal)
                ::RegSetValueExW(key, L"Personal", 0, oldType, reinterpret_cast<const BYTE*>(oldPersonal.c_str()),
                                 static_cast<DWORD>((oldPersonal.size() + 1) * sizeof(wchar_t)));
            else
                ::RegDeleteValueW(key, L"Personal");
            ::RegCloseKey(key);
        }
        SetAppEnvironment(nullptr);
        if (owned) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }
    // Music with two files and a shortcut, its subfolder Rock, Big with
    // 1 572 864 bytes and the hidden folder Secret.
    void MakeFolders() const
    {
        fs::create_directories(computer / L"Music" / L"Rock");
        fs::create_directories(computer / L"Big");
        fs::create_directories(computer / L"Secret");
        std::ofstream(computer / L"Music" / L"a.txt", std::ios::binary) << "alpha\n";
        WriteBytes(computer / L"Music" / L"b.bin", 300000, 'b');
        std::ofstream(computer / L"Music" / L"player.lnk", std::ios::binary) << "shortcut";
        std::ofstream(computer / L"Music" / L"Rock" / L"r.txt", std::ios::binary) << "rock\n";
        WriteBytes(computer / L"Big" / L"one.bin", 1048576, '1');
        WriteBytes(computer / L"Big" / L"two.bin", 524288, '2');
        std::ofstream(computer / L"Secret" / L"s.txt", std::ios::binary) << "secret\n";
        ::SetFileAttributesW((computer / L"Secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
    }

    fs::path root, computer, data, documents, ini;
    bool owned = true;
    bool hadPersonal = false;
    DWORD oldType = REG_EXPAND_SZ;
    std::wstring oldPersonal;
    EnvironmentMap environment;
};

// The handshake with the outside check: the window, the scene's root and
// the rows shown, then wait for the check to take its picture.
void OfferToCheck(HWND window, const DocsScene& scene, CMyDocumentsListCtrl& tree, const char* name)
{
    const std::wstring ready = EnvText(L"ZENTAVO_MYDOCS_SHOT");
    if (ready.empty())
        return;
    const std::wstring file = ready + L"." + std::wstring(name, name + std::strlen(name));
    PumpFor(500);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    std::wstring rows;
    std::vector<CTreeListItem*> pending;
    if (tree.GetRootItem())
        pending.push_back(tree.GetRootItem());
    while (!pending.empty()) {
        CTreeListItem* row = pending.back();
        pending.pop_back();
        rows += tree.RelativePath(row) + L"=" + tree.GetItemText(row, 1) + L"|";
        for (CTreeListItem* child = tree.GetChildItem(row); child; child = tree.GetNextSiblingItem(child))
            pending.push_back(child);
    }
    std::ofstream(fs::path(file + L".part")) << "window " << rect.left << ' ' << rect.top << ' ' << rect.right << ' '
                                             << rect.bottom << "\nroot " << scene.root.string() << "\nrows "
                                             << Narrow(rows) << "\nend\n";
    ::MoveFileW((file + L".part").c_str(), file.c_str());
    PumpUntil([&] { return ::GetFileAttributesW((file + L".done").c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
}

bool Checked(HWND window)
{
    return ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The container in a frame window with its My Documents page.
class MyDocumentsHost : public testing::Test {
protected:
    void SetUp() override { LoadEnglish(); }
    void TearDown() override { Close(); }
    void Open(std::function<bool()> encryption = nullptr)
    {
        main = new CFolderMainDlg(&run, frame.hwnd, false, std::move(encryption));
        ASSERT_TRUE(main->Create());
        main->ShowWindow(SW_SHOW);
        page = dynamic_cast<CMyDocumentsDlg*>(main->GetPage(CFolderMainDlg::kMyDocumentsPage));
        ASSERT_NE(page, nullptr);
    }
    void Close()
    {
        if (main)
            fw::Window::DestroyAndDelete(main);
        main = nullptr;
        page = nullptr;
    }
    void Click(UINT id) { ::SendMessageW(page->Hwnd(), WM_COMMAND, id, reinterpret_cast<LPARAM>(page->GetDlgItem(id))); }
    CTreeListItem* Row(const wchar_t* relative) { return page->Tree().FindRow(relative); }
    std::wstring Cell(const wchar_t* relative, int column)
    {
        CTreeListItem* row = Row(relative);
        return row ? page->Tree().GetItemText(row, column) : L"<no row>";
    }
    // Runs a command that may show one message box; answers it and hands
    // back the box's texts ("" when none came).
    std::wstring Answering(const std::function<void()>& command)
    {
        std::wstring told;
        std::atomic<bool> answered{false};
        std::thread box = AnswerNextBox(frame.hwnd, told, answered);
        command();
        box.join();
        return told;
    }

    TestUiHost host;
    DocsScene scene;
    CSyncProfile run;
    HostWindow frame;
    CFolderMainDlg* main = nullptr;
    CMyDocumentsDlg* page = nullptr;
};

} // namespace

TEST_F(MyDocumentsHost, TreeTicksSynchronizeViewsAndDelete)
{
    scene.MakeFolders();
    ::WritePrivateProfileStringW(kUser, L"SyncRule", L"3", scene.ini.c_str());
    Open();
    EXPECT_TRUE(page->IsStale());
    page->RefreshListIfNeeded();
    EXPECT_FALSE(page->IsStale());
    CMyDocumentsListCtrl& tree = page->Tree();

    // A stored rule 3 opens towards the computer and is stored back as 1;
    // the computer view is the default.
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_TO_COMPUTER)));
    EXPECT_FALSE(Checked(page->GetDlgItem(IDC_MYDOCS_BOTH_WAYS)));
    EXPECT_EQ(Ini(scene.ini, kUser, L"SyncRule"), L"1");
    EXPECT_EQ(Ini(scene.ini, L"Settings", L"Checked"), L"1");
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_HARD_DISK)));
    EXPECT_EQ(page->ExplanationText(), L"Creates and/or updates older My Documents on the Computer");

    // One row per folder with its files' size in MB; a link leads nowhere.
    ASSERT_NE(tree.GetRootItem(), nullptr);
    EXPECT_EQ(std::wstring(tree.GetItemText(tree.GetRootItem(), 0)), L"My Documents");
    EXPECT_EQ(Cell(L"\\Big", 1), L"1.5");
    EXPECT_EQ(Cell(L"\\Music\\Rock", 1), L"0.0");
    EXPECT_EQ(Cell(L"\\Music", 1), L"0.3");
    EXPECT_EQ(Cell(L"\\Secret", 1), L"0.0");
    EXPECT_EQ(Cell(L"\\Big", 3).size(), 11u) << "date as 03-Mar-2008";
    EXPECT_EQ(Row(L"\\Outside"), nullptr) << "a link to a folder elsewhere got a row";
    EXPECT_EQ(run.GetPairCount(), 0u);

    // Ticking and unticking the hidden folder changes its archive bit only.
    CTreeListItem* secret = Row(L"\\Secret");
    ASSERT_NE(secret, nullptr);
    tree.SetCheck(secret, TRUE);
    EXPECT_EQ(run.GetPairCount(), 1u);
    EXPECT_TRUE(::GetFileAttributesW((scene.computer / L"Secret").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    tree.SetCheck(secret, FALSE);
    EXPECT_EQ(run.GetPairCount(), 0u);
    EXPECT_TRUE(::GetFileAttributesW((scene.computer / L"Secret").c_str()) & FILE_ATTRIBUTE_HIDDEN);

    // A folder whose pair is refused (it became a file) is told and unticked.
    CTreeListItem* big = Row(L"\\Big");
    fs::remove_all(scene.computer / L"Big");
    std::ofstream(scene.computer / L"Big") << "now a file";
    const std::wstring told = Answering([&] { tree.SetCheck(big, TRUE); });
    EXPECT_NE(told.find(L"could not be selected"), std::wstring::npos) << Narrow(told);
    EXPECT_EQ(tree.GetCheck(big), 0);
    EXPECT_EQ(run.GetPairCount(), 0u);

    // Music ticked, Rock not, towards the device: Music's own files arrive,
    // without the shortcut, and Rock stays behind.
    tree.SetCheck(Row(L"\\Music"), TRUE);
    EXPECT_EQ(run.GetPairCount(), 1u);
    Click(IDC_MYDOCS_TO_DEVICE);
    EXPECT_EQ(Ini(scene.ini, kUser, L"SyncRule"), L"2");
    {
        std::vector<std::string> failures;
        std::thread user([&] { FinishRun(failures); });
        page->OnSynchronize();
        user.join();
        Report(failures);
        ASSERT_TRUE(run.WaitForThread(20000));
        PumpFor(300);
    }
    EXPECT_EQ(ReadAll(scene.documents / L"Music" / L"a.txt"), "alpha\n");
    EXPECT_EQ(ReadAll(scene.documents / L"Music" / L"b.bin"), ReadAll(scene.computer / L"Music" / L"b.bin"));
    EXPECT_FALSE(fs::exists(scene.documents / L"Music" / L"player.lnk"));
    EXPECT_FALSE(fs::exists(scene.documents / L"Music" / L"Rock"));
    EXPECT_FALSE(fs::exists(scene.documents / L"Secret"));
    EXPECT_EQ(Ini(scene.ini, L"Settings", L"Date").size(), 11u);
    ASSERT_NE(Row(L"\\Music"), nullptr) << "the tree was not rebuilt after the run";
    OfferToCheck(main->Hwnd(), scene, tree, "computer");

    // The device view: the old view's pairs go, the device's folders show.
    tree.SetCheck(Row(L"\\Music"), TRUE);
    EXPECT_EQ(run.GetPairCount(), 1u);
    Click(IDC_MYDOCS_DEVICE);
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_DEVICE)));
    EXPECT_FALSE(Checked(page->GetDlgItem(IDC_MYDOCS_HARD_DISK)));
    EXPECT_EQ(Ini(scene.ini, kUser, L"ReadMyDocumentsFromDisk"), L"0");
    EXPECT_EQ(run.GetPairCount(), 0u) << "the computer view's pair stayed";
    EXPECT_NE(Row(L"\\Music"), nullptr);
    EXPECT_EQ(Row(L"\\Music\\Rock"), nullptr);
    EXPECT_EQ(Row(L"\\Big"), nullptr);
    OfferToCheck(main->Hwnd(), scene, tree, "device");

    // Delete is refused in the computer view: nothing of the computer goes.
    Click(IDC_MYDOCS_HARD_DISK);
    tree.SelectItem(Row(L"\\Music"), 0, TRUE);
    const std::wstring refused = Answering([&] { EXPECT_FALSE(tree.DeleteSelected()); });
    EXPECT_NE(refused.find(L"Could not delete folder!"), std::wstring::npos) << Narrow(refused);
    EXPECT_TRUE(fs::exists(scene.computer / L"Music" / L"a.txt"));
    EXPECT_NE(Row(L"\\Music"), nullptr);

    // In the device view a folder that cannot go completely (a file of it
    // held open) keeps its row and its pair, and the failure is told.
    Click(IDC_MYDOCS_DEVICE);
    tree.SetCheck(Row(L"\\Music"), TRUE);
    ASSERT_EQ(run.GetPairCount(), 1u);
    const HANDLE held = ::CreateFileW((scene.documents / L"Music" / L"a.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    tree.SelectItem(Row(L"\\Music"), 0, TRUE);
    std::wstring failure;
    std::thread user([&] {
        // The question, then the failure (a box seen twice while it closes
        // is answered twice).
        for (int i = 0; i < 4 && failure.find(L"Could not delete") == std::wstring::npos; ++i) {
            std::atomic<bool> answered{false};
            AnswerNextBox(frame.hwnd, failure, answered).join();
        }
    });
    tree.OnDelete();
    user.join();
    ::CloseHandle(held);
    EXPECT_NE(failure.find(L"Could not delete folder!"), std::wstring::npos) << Narrow(failure);
    EXPECT_NE(Row(L"\\Music"), nullptr);
    EXPECT_EQ(run.GetPairCount(), 1u);
    EXPECT_TRUE(fs::exists(scene.documents / L"Music" / L"a.txt"));

    // Once nothing holds it, after the question, the device folder goes
    // with its row and its pair; the computer's stays.
    tree.SelectItem(Row(L"\\Music"), 0, TRUE);
    const std::wstring asked = Answering([&] { tree.OnDelete(); });
    EXPECT_NE(asked.find(L"permanently delete"), std::wstring::npos) << Narrow(asked);
    EXPECT_FALSE(fs::exists(scene.documents / L"Music"));
    EXPECT_EQ(Row(L"\\Music"), nullptr);
    EXPECT_EQ(run.GetPairCount(), 0u);
    EXPECT_TRUE(fs::exists(scene.computer / L"Music" / L"b.bin"));
    EXPECT_TRUE(fs::exists(scene.documents));
}

TEST_F(MyDocumentsHost, ArchiveFoundAtLoadTicksCompressionWithoutConverting)
{
    fs::create_directories(scene.documents / L"Letters");
    std::ofstream(scene.documents / L"Letters" / L"l.txt", std::ios::binary) << "dear\n";
    Open();
    page->RefreshListIfNeeded();
    EXPECT_FALSE(Checked(page->GetDlgItem(IDC_MYDOCS_COMPRESS)));
    // No section for this user: the computer view, both ways.
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_BOTH_WAYS)));
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_HARD_DISK)));
    EXPECT_EQ(Ini(scene.ini, kUser, L"SyncRule"), L"0");

    // The box converts the device folder into its archive.
    ::SendMessageW(page->GetDlgItem(IDC_MYDOCS_COMPRESS), BM_CLICK, 0, 0);
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_COMPRESS)));
    const fs::path archive = scene.data / L"My Documents.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(scene.documents));
    Close();

    // A later load finds the archive: the box is ticked and nothing changes.
    // A stored rule 4 opens towards the device and is stored back as 2.
    const std::string before = ReadAll(archive);
    ::WritePrivateProfileStringW(kUser, L"SyncRule", L"4", scene.ini.c_str());
    Open();
    page->RefreshListIfNeeded();
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_TO_DEVICE)));
    EXPECT_EQ(Ini(scene.ini, kUser, L"SyncRule"), L"2");
    EXPECT_TRUE(Checked(page->GetDlgItem(IDC_MYDOCS_COMPRESS)));
    EXPECT_TRUE(page->Tree().IsCompressed());
    EXPECT_FALSE(fs::exists(scene.documents));
    EXPECT_EQ(ReadAll(archive), before);
    Click(IDC_MYDOCS_DEVICE);
    EXPECT_NE(Row(L"\\Letters"), nullptr) << "the device view does not show the archive's folders";
    OfferToCheck(main->Hwnd(), scene, page->Tree(), "archive");
}

TEST_F(MyDocumentsHost, EncryptedAreaWithoutItsContainerIsRefused)
{
    fs::create_directories(scene.documents / L"Letters");
    ClearDataEncryptionPassword();
    Open([] { return true; });
    const std::wstring told = Answering([&] { page->RefreshListIfNeeded(); });
    EXPECT_NE(told.find(L"encrypted storage"), std::wstring::npos) << Narrow(told);
    EXPECT_EQ(page->Tree().GetRootItem(), nullptr);
    EXPECT_EQ(run.GetPairCount(), 0u);

    // Compression is refused as well: no archive is made in clear.
    bool compressed = true;
    const std::wstring again = Answering([&] { compressed = page->Tree().SetCompression(true); });
    EXPECT_FALSE(compressed);
    EXPECT_NE(again.find(L"encrypted storage"), std::wstring::npos) << Narrow(again);
    EXPECT_FALSE(fs::exists(scene.data / L"My Documents.zip"));
    EXPECT_TRUE(fs::exists(scene.documents / L"Letters"));
}

TEST_F(MyDocumentsHost, OpenInTheEncryptedDeviceViewGoesToManageEncryptedData)
{
    fs::create_directories(scene.documents / L"Letters" / L"Old");
    ASSERT_TRUE(SetDataEncryptionPassword(L"open sesame"));
    Open([] { return true; });
    page->RefreshListIfNeeded();
    Click(IDC_MYDOCS_DEVICE);
    CMyDocumentsListCtrl& tree = page->Tree();
    CTreeListItem* old = Row(L"\\Letters\\Old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(tree.EncryptedFolderName(old), L"My Documents\\Letters\\Old");
    tree.SelectItem(old, 0, TRUE);
    tree.OnOpen();
    EXPECT_TRUE(Checked(main->GetDlgItem(IDC_FILESYNC_ENCRYPTED_TAB)));
    EXPECT_FALSE(Checked(main->GetDlgItem(IDC_FILESYNC_MYDOCS_TAB)));
    ClearDataEncryptionPassword();
}

namespace {

// Every step that adds to an archive fails.
class FailingAdd : public TreeOperations {
public:
    bool AddFolder(ZipWrapper&, const std::wstring&, IProgressDlg*) override
    {
        ::SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
};

} // namespace

TEST_F(MyDocumentsHost, FailedCompressionOfTheEncryptedAreaEncryptsItAgain)
{
    fs::create_directories(scene.documents / L"Letters");
    const std::string plain = "a letter in clear\n";
    std::ofstream(scene.documents / L"Letters" / L"l.txt", std::ios::binary) << plain;
    ASSERT_TRUE(SetDataEncryptionPassword(L"open sesame"));
    Open([] { return true; });
    page->RefreshListIfNeeded();
    CMyDocumentsListCtrl& tree = page->Tree();
    // The area as encryption leaves it: encrypted in place.
    ASSERT_TRUE(tree.SetCompression(true));
    ASSERT_TRUE(tree.SetCompression(false));
    ASSERT_TRUE(fs::exists(scene.documents / L"Letters"));
    const auto encryptedFile = [&] {
        for (const auto& entry : fs::directory_iterator(scene.documents / L"Letters"))
            return entry.path();
        return fs::path();
    };
    ASSERT_NE(ReadAll(encryptedFile()), plain) << "uncompressing left the area in clear";

    FailingAdd failing;
    tree.Storage().SetTreeOperations(&failing);
    // Every message box of the failure is answered.
    std::atomic<bool> stop{false};
    std::atomic<int> boxesAnswered{0};
    std::thread boxes([&] {
        while (!stop) {
            HWND box = WaitForOtherWindow({frame.hwnd}, 200);
            if (box) {
                PressKey(box, VK_RETURN);
                ++boxesAnswered;
                ::Sleep(300);
            }
            ::Sleep(50);
        }
    });
    const bool compressed = tree.SetCompression(true);
    stop = true;
    boxes.join();
    EXPECT_GE(boxesAnswered.load(), 1) << "the failure was not told";
    tree.Storage().SetTreeOperations(nullptr);
    EXPECT_FALSE(compressed);
    EXPECT_FALSE(fs::exists(scene.data / L"My Documents.zip"));
    const fs::path file = encryptedFile();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(ReadAll(file), plain) << "the failed compression left the area's files in clear";
    ClearDataEncryptionPassword();
}
