// The sync progress dialog over a real run that a gate holds in the middle
// of its walk: Escape does nothing while the run is under way, the first
// failure opens the details (also after the user closed them), rows come
// newest first, and Escape closes the dialog once the run has ended.
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "storage/filesystem/WindowsFileSystem.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CSyncProgressDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// Plain folders whose copies wait until the gate opens.
class GatedFileSystem : public WindowsFileSystem {
public:
    GatedFileSystem() : gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~GatedFileSystem() override { ::CloseHandle(gate); }
    BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) override
    {
        waiting = true;
        ::WaitForSingleObject(gate, 30000);
        return WindowsFileSystem::CopyFile(source, target, failIfExists, progress);
    }
    void Release() override {}
    HANDLE gate;
    std::atomic<bool> waiting{false};
};

bool WaitFor(const std::function<bool()>& done, DWORD ms = 20000)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        ::Sleep(20);
    }
    return done();
}

int WindowHeight(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect.bottom - rect.top;
}

// The link and the label keep their texts themselves.
std::wstring Text(HWND link)
{
    auto* window = dynamic_cast<PlumeHyperLink*>(fw::Window::FromHandle(link));
    return window ? window->GetText() : L"<not a link>";
}

std::wstring LabelText(HWND label)
{
    auto* window = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(label));
    return window ? window->GetText() : L"<not a label>";
}

} // namespace

TEST(SyncProgressDlg, EscapeWaitsForTheEndAndFailuresComeNewestFirst)
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
    TestUiHost host;

    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"zsyncdlg-" + std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(root);
    const fs::path computer = root / L"computer";
    const fs::path device = root / L"device" / L"Pair";
    fs::create_directories(computer);
    fs::create_directories(device);
    // Walk order: a.txt fails, m.txt waits at the gate, x.txt and y.txt fail.
    for (const wchar_t* name : {L"a.txt", L"m.txt", L"x.txt", L"y.txt"})
        std::ofstream(computer / name) << "computer";
    for (const wchar_t* name : {L"a.txt", L"x.txt", L"y.txt"})
        fs::create_directories(device / name);

    CProfile profile((root / L"Pair.ini").wstring());
    profile.SetBaseFolder((root / L"device").wstring());
    CSyncProfile run;
    run.SetRule(2);
    ASSERT_EQ(run.AddFolderPair(computer.wstring(), profile.GetFullPath(), &profile, 2, true), 0);
    GatedFileSystem gated;
    run.GetPair(0)->SetFileSystems(profile.GetFileSystemManager()->GetFileSystem(0), &gated);
    // Copies on the run thread itself, so that the gate holds the walk.
    run.GetPair(0)->SetCopyThreads(1);
    run.SetKind(2);

    CSyncProgressDlg dialog(&run, nullptr);
    std::vector<std::wstring> failures;
    std::vector<std::wstring> names;
    std::thread user([&] {
        HWND window = WaitForOwnWindow(L"Files Synchronization", 20000);
        if (!window)
            return;
        const HWND finished = ::GetDlgItem(window, IDOK);
        const HWND link = ::GetDlgItem(window, IDC_SYNC_DETAILS_LINK);
        const HWND list = dialog.FailedList().Hwnd();
        const HWND label = ::GetDlgItem(window, IDC_SYNC_MESSAGE);
        if (LabelText(label) != L"Your files are being synchronized.")
            failures.push_back(L"the label during the run: " + LabelText(label));
        if (!WaitFor([&] { return gated.waiting.load() && dialog.GetFailureCount() == 1; })) {
            failures.push_back(L"the first failure never arrived");
        } else {
            ::Sleep(200);
            if (!::IsWindowVisible(list) || WindowHeight(window) != 260 || Text(link) != L"Hide Details")
                failures.push_back(L"the first failure did not open the details");
            PressKey(window, VK_ESCAPE);
            ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
            ::Sleep(300);
            if (!::IsWindow(window) || ::IsWindowEnabled(finished))
                failures.push_back(L"Escape during the run closed the dialog or enabled Finished");
            // the user closes the details; the next failure opens them again
            ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_SYNC_DETAILS_LINK, STN_CLICKED),
                           reinterpret_cast<LPARAM>(link));
            if (::IsWindowVisible(list) || WindowHeight(window) != 130 || Text(link) != L"View Details")
                failures.push_back(L"the link did not close the details");
        }
        ::SetEvent(gated.gate);
        if (!WaitFor([&] { return ::IsWindowEnabled(finished) != FALSE; }))
            failures.push_back(L"Finished never enabled");
        // Under Finished the label no longer says the run goes on.
        if (LabelText(label) != L"Synchronization finished. The items listed could not be synchronized.")
            failures.push_back(L"the label after the run: " + LabelText(label));
        ::Sleep(200);
        if (!::IsWindowVisible(list) || WindowHeight(window) != 260)
            failures.push_back(L"a later failure did not open the details again");
        // The rows as they stand once the run is over (the dialog's thread
        // no longer changes them).
        CTreeListCtrl& rows = dialog.FailedList();
        for (CTreeListItem* item = rows.GetRootItem(); item != nullptr; item = rows.GetNextSiblingItem(item)) {
            names.push_back(fs::path(rows.GetItemText(item, 0)).filename().wstring());
            if (fs::path(rows.GetItemText(item, 1)).parent_path() != device || !*rows.GetItemText(item, 2))
                failures.push_back(L"a row without its device path or error text");
        }
        PressKey(window, VK_ESCAPE);
        if (!WaitFor([&] { return !::IsWindow(window); }, 10000)) {
            failures.push_back(L"Escape after the run left the dialog up");
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
    });
    const INT_PTR result = dialog.DoModal();
    user.join();
    for (const auto& failure : failures)
        ADD_FAILURE() << std::string(failure.begin(), failure.end());
    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(run.WaitForThread(20000));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"y.txt", L"x.txt", L"a.txt"}));
    EXPECT_TRUE(fs::exists(device / L"m.txt"));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
