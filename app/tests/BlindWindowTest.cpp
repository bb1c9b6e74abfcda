/*
 * Exercises the start-up window piece by piece: its dialog stack, message boxes requested by
 * worker threads, the host folders with their RunOnce clean-up, the copy to the host and the
 * agreement record. The fixture creates the window without its own start-up, makes it the
 * application's UI host and swaps the message box runner for a recorder. Boxes requested by a
 * worker run on the window's thread, so a test has to dispatch messages while the worker waits.
 * Files go to scratch folders, but the RunOnce value is written to the current user's own registry
 * key.
 */
#include "app/CAppBlindWindow.h"
#include "app/EulaDlg.h"
#include "app/tests/AppTestSupport.h"
#include "platform/framework/tests/TestSupport.h"
#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "security/device/SecurityBackup.h"
#include "storage/filesystem/FileSystemManager.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The start-up window without the start-up: the tests drive its parts.
class QuietBlindWindow : public CAppBlindWindow {
protected:
    // Goes straight to the base dialog's version, past the one of CAppBlindWindow.
    bool OnInitDialog() override { return PlumeDialog::OnInitDialog(); }
};

class BlindWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureSkin();
        ASSERT_TRUE(window.Create());
        SetAppUiHost(&window);
        // Records what the box said, on which thread it ran and whether a dialog was on the stack
        // at that moment. The lambda holds this, so TearDown has to remove it before the fixture
        // goes.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            boxes.push_back(request.text ? request.text : L"");
            boxThread = ::GetCurrentThreadId();
            boxInsideDialog = window.GetTopDialog() != nullptr && ::IsWindow(window.GetTopDialog());
            // Comes back as the result of ShowAppMessageBox. The worker tests start from -100, so
            // a 7 shows that the request made the whole round trip.
            return 7;
        });
    }
    void TearDown() override
    {
        MessageBoxService::Instance().SetRunner(nullptr);
        SetAppUiHost(nullptr);
        window.DestroyWindow();
    }

    // Points the host folders of the window's environment at a scratch folder.
    void UseScratchHost(const ScratchFolder& scratch)
    {
        window.GetEnvironment().LoadDefaults(false);
        window.SetEnvVariable(L"QVX_HOST_EXEC_PATH", scratch / L"Zentavo");
        window.SetEnvVariable(L"QVX_HOST_TEMP_PATH", scratch / L"Zentavo\\Temp");
        window.SetEnvVariable(L"QVX_HOST_APPDATA_PATH", scratch / L"AppData");
    }

    QuietBlindWindow window;
    std::vector<std::wstring> boxes;
    DWORD boxThread = 0;
    bool boxInsideDialog = false;
};

// Returns a marker when the value cannot be read, so one string comparison covers both the
// contents and the absence. The size passed in is in bytes, not characters.
std::wstring RunOnceValue()
{
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                       L"Zentavo cleanup", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<none>";
    return value;
}

} // namespace

TEST_F(BlindWindowTest, DialogStackRemovesExactlyOneEntryFromTheBack)
{
    // Made-up handles are enough here, since the stack is only asked to store and compare them.
    const HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20), c = reinterpret_cast<HWND>(0x30);
    EXPECT_EQ(window.GetTopDialog(), nullptr);
    for (HWND h : {a, b, c, b})
        window.PushDialog(h);
    // Takes the later b and leaves a, b, c. Had both gone, the top after removing c would be a
    // instead of b.
    window.RemoveDialog(b);
    EXPECT_EQ(window.GetTopDialog(), c);
    window.RemoveDialog(c);
    EXPECT_EQ(window.GetTopDialog(), b);
    // A handle that was never pushed leaves the stack as it is.
    window.RemoveDialog(reinterpret_cast<HWND>(0x40));
    EXPECT_EQ(window.GetTopDialog(), b);
    window.RemoveDialog(b);
    EXPECT_EQ(window.GetTopDialog(), a);
    window.RemoveDialog(a);
    EXPECT_EQ(window.GetTopDialog(), nullptr);
}

TEST_F(BlindWindowTest, WorkerBoxRunsInsideAModalDialogAndTheDialogLeavesTheStack)
{
    // DoModal returns only after the dialog is closed, and the worker closes it only once it has
    // seen it on the stack. A dialog missing from there would keep this thread in the modal loop.
    Watchdog watchdog("a worker's box inside a modal dialog", 60000);
    std::atomic<int> workerResult{-100};
    std::atomic<HWND> seen{nullptr};
    std::thread worker([&] {
        // Polls for about ten seconds at most, 1000 rounds of 10 ms.
        for (int i = 0; i < 1000 && !window.GetTopDialog(); ++i)
            ::Sleep(10);
        seen = window.GetTopDialog();
        if (!seen)
            return;
        // The call blocks until the box is answered, so the cancel posted after it cannot close
        // the dialog before the box has run.
        workerResult = ShowAppMessageBox(L"Zentavo", L"from a worker", MB_BTN_OK, 331, 0, nullptr, 0);
        ::PostMessageW(seen, WM_COMMAND, IDCANCEL, 0);
    });
    EulaDlg dialog(nullptr);
    const INT_PTR result = dialog.DoModal();
    worker.join();
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_NE(seen.load(), nullptr);
    EXPECT_EQ(workerResult.load(), 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"from a worker");
    // The worker asked for the box, but it ran on the thread that owns the window and the dialog.
    EXPECT_EQ(boxThread, ::GetCurrentThreadId());
    EXPECT_TRUE(boxInsideDialog);
    EXPECT_EQ(window.GetTopDialog(), nullptr);
}

TEST_F(BlindWindowTest, ForgedRequestFromAnotherProcessIsIgnored)
{
    const std::wstring poster = BinFolder() + L"\\AppMessagePoster.exe";
    // The old request message to the start-up window, and what the call
    // queue wakes itself with (WM_USER+0x7F0), carrying addresses.
    struct Forged {
        HWND window;
        UINT message;
        const wchar_t* wParam;
        const wchar_t* lParam;
    };
    // Window messages cross process borders, but an address carried in one means nothing in the
    // receiving process. None of these values may be used as a pointer.
    const Forged forged[] = {
        {window.Hwnd(), WM_USER + 18, L"1", L"0"},
        {window.GetUiCallTarget(), WM_USER + 0x7F0, L"0", L"305419896"},
        {window.GetUiCallTarget(), WM_USER + 0x7F0, L"123456789", L"1"},
    };
    ASSERT_NE(window.GetUiCallTarget(), nullptr);
    for (const Forged& f : forged) {
        // Window handles stay valid across processes, so the handle can travel as a decimal
        // number. CreateProcessW may write to its command line, which is why line is a modifiable
        // string.
        std::wstring line = L"\"" + poster + L"\" " + std::to_wstring(reinterpret_cast<INT_PTR>(f.window)) + L" " +
                            std::to_wstring(f.message) + L" " + f.wParam + L" " + f.lParam;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                     &process));
        ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 99;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        // Without this check, an empty list of boxes could also mean that no message was ever
        // sent.
        EXPECT_EQ(code, 0u) << "the message was not posted";
    }
    const DWORD start = ::GetTickCount();
    // Posted messages take effect only when dispatched, so the loop pumps for half a second before
    // looking for boxes.
    while (::GetTickCount() - start < 500) {
        fw::PumpPendingMessages();
        ::Sleep(10);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(::IsWindow(window.Hwnd()));

    // A real request still gets its box.
    std::atomic<int> result{-100};
    // The request comes from a worker because it blocks until answered, while this thread has to
    // keep pumping to answer it.
    std::thread worker([&] { result = ShowAppMessageBox(L"Zentavo", L"real", MB_BTN_OK, 331, 0, nullptr, 0); });
    struct Ctx { std::atomic<int>* r; } ctx{&result};
    // PumpWhile takes a plain function pointer, so the lambda cannot capture and reaches the
    // result through the context pointer.
    EXPECT_TRUE(PumpWhile([](void* c) { return static_cast<Ctx*>(c)->r->load() == -100; }, &ctx, 20000));
    worker.join();
    EXPECT_EQ(result.load(), 7);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(BlindWindowTest, CloseTrackedDialogsClosesEarliestFirst)
{
    // Static because the window procedure below is a lambda without captures, and cleared because
    // a static survives a repeated run of the test.
    static std::vector<int> closed;
    closed.clear();
    WNDCLASSW wc{};
    wc.lpszClassName = L"ZentavoTrackedProbe";
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_CLOSE) {
            closed.push_back(static_cast<int>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
            // The probe takes itself off the stack before it is destroyed, so no handle of a dead
            // window stays behind.
            AppUiHost().RemoveDialog(hwnd);
            ::DestroyWindow(hwnd);
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    };
    ::RegisterClassW(&wc);
    // Each probe carries its place in the pushing order as user data, so closing from the top
    // would record 3, 2, 1.
    for (int i = 1; i <= 3; ++i) {
        HWND probe = ::CreateWindowW(L"ZentavoTrackedProbe", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     wc.hInstance, nullptr);
        ::SetWindowLongPtrW(probe, GWLP_USERDATA, i);
        window.PushDialog(probe);
    }
    window.CloseTrackedDialogs();
    EXPECT_EQ(closed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(window.GetTopDialog(), nullptr);
}

TEST_F(BlindWindowTest, RunOnceHoldsAQuotedPathAndCleanUpRemovesHostFoldersAndValue)
{
    ScratchFolder scratch;
    UseScratchHost(scratch);
    window.PrepareHostFolders();
    ASSERT_TRUE(FileExists(scratch / L"Zentavo\\Temp"));
    ASSERT_TRUE(WriteBytes(scratch / L"Zentavo\\process.ini", "[process]\r\npid=1\r\n"));
    ASSERT_TRUE(WriteBytes(scratch / L"Zentavo\\Temp\\x.tmp", "x"));

    const wchar_t runOnce[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    HKEY key = nullptr;
    // Without the key (Wine's fresh prefix has none) nothing is written.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, runOnce, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ::RegCloseKey(key);
    } else {
        EXPECT_FALSE(window.SetCleanupRunOnce(true));
        EXPECT_EQ(RunOnceValue(), L"<none>");
    }
    // Opens the key when it exists and creates it otherwise, so the rest runs the same way on both
    // kinds of system.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, runOnce, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    ASSERT_TRUE(window.SetCleanupRunOnce(true));
    // RunOnce holds a command line, so the quotes keep a path with spaces together as one program
    // name.
    EXPECT_EQ(RunOnceValue(), L"\"" + scratch / L"Zentavo\\Haltwick.exe" + L"\"");
    window.CleanUpHost();
    // The folder goes together with the files written into it above, not just when it is empty.
    EXPECT_FALSE(FileExists(scratch / L"Zentavo"));
    EXPECT_EQ(RunOnceValue(), L"<none>");
}

// The clean-up at exit (and when the device goes) leaves what guards the
// user's files: a compression toggle's kept copy and the security backup
// with its moved-aside older one, in the user's application data. A file
// still in use in the host folder (the running program itself) keeps the
// RunOnce value, which then removes the folder at the next logon.
TEST_F(BlindWindowTest, CleanUpKeepsKeptCopiesAndLeavesRunOnceForWhatRemains)
{
    ScratchFolder scratch;
    UseScratchHost(scratch);
    window.PrepareHostFolders();
    // Set before the two folder lookups below, whose results are expected to lie under the scratch
    // AppData.
    SetAppEnvironment(&window.GetEnvironment());
    const std::wstring kept = FileSystemManager().GetKeepFolder() + L"Work\\a.txt";
    const std::wstring backup = SecurityBackup::BackupFolder() + L"letter.txt";
    // Cuts the trailing backslash off the backup folder, so the suffix names a sibling folder
    // beside it and not one inside it.
    const std::wstring older = SecurityBackup::BackupFolder().substr(0, SecurityBackup::BackupFolder().size() - 1) +
                               L"-20261218-061500\\old.txt";
    for (const std::wstring& path : {kept, backup, older}) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(path.rfind(scratch / L"AppData", 0), 0u) << std::string(path.begin(), path.end());
        CreateDirectoryTree(path.c_str(), true);
        ASSERT_TRUE(WriteBytes(path, "only copy"));
    }
    const std::wstring running = scratch / L"Zentavo\\Zentavo.exe";
    ASSERT_TRUE(WriteBytes(running, "MZ"));
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    ASSERT_TRUE(window.SetCleanupRunOnce(true));
    {
        // Held open without delete sharing, as a running program's file is.
        HANDLE held = ::CreateFileW(running.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The open handle blocks deletion of this one file, so the folder has to survive this
        // first pass.
        window.CleanUpHost();
        ::CloseHandle(held);
    }
    for (const std::wstring& path : {kept, backup, older})
        EXPECT_TRUE(FileExists(path)) << std::string(path.begin(), path.end());
    // One file in use does not stop the clean-up from removing the rest of the folder's contents.
    EXPECT_FALSE(FileExists(scratch / L"Zentavo\\Temp"));
    // The value has changed from a quoted program path to a shell command that removes the whole
    // folder with everything in it.
    EXPECT_EQ(RunOnceValue(), L"cmd.exe /c rd /s /q \"" + scratch / L"Zentavo" + L"\"");
    // Once nothing is in use, the clean-up removes the folder and the value.
    window.CleanUpHost();
    EXPECT_FALSE(FileExists(scratch / L"Zentavo"));
    EXPECT_EQ(RunOnceValue(), L"<none>");
    // The environment belongs to the fixture's window, so the global pointer must not outlast it.
    SetAppEnvironment(nullptr);
}

TEST_F(BlindWindowTest, ProgramGoesToTheHostAndLostAndFoundStaysOnTheDevice)
{
    ScratchFolder scratch;
    UseScratchHost(scratch);
    window.PrepareHostFolders();
    // An ordinary scratch folder plays the device, so no real drive is needed.
    const std::wstring device = scratch / L"Device";
    ASSERT_TRUE(::CreateDirectoryW(device.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(device + L"\\Lost And Found.txt", "If found, call 555."));
    // The source is made read-only to see whether that attribute travels along with the copy.
    ASSERT_TRUE(::SetFileAttributesW((device + L"\\Lost And Found.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(window.CopyProgramToHost(device, scratch / L"Zentavo"));
    const std::wstring program = window.GetModulePath();
    const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
    EXPECT_EQ(ReadBytes(scratch / (L"Zentavo\\" + name)), ReadBytes(program));
    EXPECT_EQ(ReadBytes(scratch / L"Zentavo\\Lost And Found.txt"), "If found, call 555.");
    // Only the archive bit may be set. Windows refuses to delete a read-only file, so an inherited
    // attribute would get in the way of removing the host folder later.
    EXPECT_EQ(::GetFileAttributesW((scratch / L"Zentavo\\Lost And Found.txt").c_str()), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    // The file was copied, not moved: the device still holds its own.
    EXPECT_EQ(ReadBytes(device + L"\\Lost And Found.txt"), "If found, call 555.");
    ::SetFileAttributesW((device + L"\\Lost And Found.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

    // An empty source or target is reported by an exception, not by a false return.
    EXPECT_THROW(window.CopyProgramToHost(L"", scratch / L"Zentavo"), std::invalid_argument);
    EXPECT_THROW(window.CopyProgramToHost(device, L""), std::invalid_argument);
}

TEST_F(BlindWindowTest, AgreementRecordIsWrittenOnlyOnAccept)
{
    ScratchFolder scratch;
    AppConfiguration& settings = window.GetConfiguration();
    settings.SetIndependentFile((scratch / L"independent.ini").c_str());
    settings.SetDependentFile((scratch / L"dependent.ini").c_str());
    // Static so that the runner, a lambda without captures, can reach both. They keep their values
    // between cases, so the loop sets them anew each time.
    static int shown = 0;
    static INT_PTR answer = IDOK;
    CAppBlindWindow::SetAgreementRunner([]() -> INT_PTR {
        ++shown;
        return answer;
    });
    struct Case {
        const wchar_t* before;
        INT_PTR answer;
        bool result;
        int shows;
        const wchar_t* after;
    } cases[] = {
        {nullptr, IDCANCEL, false, 1, L"<unset>"},
        {L"3.0.2.0", IDCANCEL, false, 1, L"3.0.2.0"},
        {L"3.0.2.0", IDOK, true, 1, L"3.0.2.0;3.0.3.0"},
        {L"x3.0.3.0x", IDCANCEL, true, 0, L"x3.0.3.0x"},
        {nullptr, IDOK, true, 1, L"3.0.3.0"},
        {nullptr, -1, false, 1, L"<unset>"},
    };
    for (const Case& c : cases) {
        ::DeleteFileW((scratch / L"independent.ini").c_str());
        ::DeleteFileW((scratch / L"dependent.ini").c_str());
        // Both files have just been deleted, so a null here leaves the row unset, which reads back
        // as the <unset> default.
        if (c.before)
            settings.WriteSetting(0, c.before);
        shown = 0;
        answer = c.answer;
        EXPECT_EQ(window.EnsureAgreementAccepted(), c.result) << c.after;
        // Tells an agreement that was already on record from one accepted just now: both return
        // true, but only the second shows the dialog.
        EXPECT_EQ(shown, c.shows) << c.after;
        EXPECT_EQ(std::wstring(settings.ReadSettingString(0, L"<unset>")), c.after);
    }
    CAppBlindWindow::SetAgreementRunner(nullptr);
}
