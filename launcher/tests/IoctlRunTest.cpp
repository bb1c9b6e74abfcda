// The launcher's service check and installer runs against the stand-in
// IoctlSvc.exe, through the real IoctlSetup.exe beside this test. A driver
// thread answers the message boxes and the credentials dialog and keeps what
// they said. The OlderWindows tests run only in a process that Wine tells it
// runs on Windows XP (launcher_service_checks.py sets that up); the others in
// an ordinary one.
#include "launcher/LaunchTray.h"
#include "launcher/LauncherRes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Spelled out apart from launch::kIoctlServiceName; the two must stay equal, or the sc.exe stop in
// the first test would miss the service the launcher checks.
constexpr wchar_t kService[] = L"PLFlash DeviceIoControl Service";

// A launcher object whose administrator test and logon start the test sets.
class TestTray : public LaunchTray {
public:
    // The tests never call Run, which would otherwise set the instance.
    TestTray() { SetInstance(GetModuleHandleW(nullptr)); }

    // Left empty, the real administrator test decides; false forces the path through the
    // credentials dialog.
    std::optional<bool> administrator;
    // 0: the typed account "starts" the installer (CreateProcessW); else the
    // logon fails with this error.
    DWORD logonError = 0;
    int logons = 0;
    std::wstring loggedUser, loggedPassword;

    // Looks at the whole of both buffers instead of stopping at the first null, so text left
    // behind a terminator is found too.
    bool CredentialsWiped()
    {
        for (int i = 0; i < MAX_PATH; ++i)
            if (UserName()[i] || Password()[i])
                return false;
        return true;
    }

protected:
    bool IsAdministrator() override { return administrator ? *administrator : LaunchTray::IsAdministrator(); }

    BOOL StartWithLogon(wchar_t* commandLine, PROCESS_INFORMATION& process) override
    {
        // The credentials are copied here because the launcher's own buffers are expected to be
        // wiped by the time a test looks at them.
        ++logons;
        loggedUser = UserName();
        loggedPassword = Password();
        if (logonError) {
            SetLastError(logonError);
            return FALSE;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Runs the installer under the test's own account; the typed name and password are only
        // recorded.
        return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process);
    }
};

// What one dialog showed; credentials is true when it had a password field, which tells the
// credentials dialog from a message box.
struct SeenWindow {
    std::wstring title;
    std::wstring text;
    bool credentials;
};

// Answers every dialog this process shows: a message box with OK, the
// credentials dialog with the account below and OK, or with Cancel.
class Answerer {
public:
    explicit Answerer(bool cancelCredentials = false, std::wstring user = L"admin",
                      std::wstring password = L"secret")
        : m_cancel(cancelCredentials), m_user(std::move(user)), m_password(std::move(password)),
          m_thread([this] { Loop(); })
    {
    }
    ~Answerer()
    {
        // The flag is seen only between rounds, so the join can wait for a sleep or for a dialog
        // that is still closing.
        m_stop = true;
        m_thread.join();
    }

    std::vector<SeenWindow> Seen()
    {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    // Runs on its own thread because a modal dialog blocks the test thread inside RunIoctlSetup
    // until someone answers it.
    void Loop()
    {
        while (!m_stop) {
            for (HWND window : Dialogs())
                Answer(window);
            Sleep(50);
        }
    }

    static std::vector<HWND> Dialogs()
    {
        std::vector<HWND> found;
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                wchar_t name[32] = {};
                GetClassNameW(window, name, 32);
                // #32770 is the system's class for dialogs, which message boxes share. The process
                // check keeps dialogs of other programs out of it.
                if (process == GetCurrentProcessId() && IsWindowVisible(window) && wcscmp(name, L"#32770") == 0)
                    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    void Answer(HWND window)
    {
        if (m_answered.count(window))
            return;
        m_answered.insert(window);
        SeenWindow seen;
        wchar_t text[1024] = {};
        GetWindowTextW(window, text, 1024);
        seen.title = text;
        seen.credentials = GetDlgItem(window, IDC_IOCTL_PASSWORD) != nullptr;
        // Cleared so that a dialog without the text control is recorded with empty text, not with
        // its title again. 0xFFFF is the control ID of a message box's text.
        text[0] = 0;
        GetDlgItemTextW(window, 0xFFFF, text, 1024);
        seen.text = text;
        {
            // Recorded before the answer is posted, so the entry is already there when the dialog
            // closes and the test thread goes on to call Seen.
            std::lock_guard lock(m_lock);
            m_seen.push_back(seen);
        }
        if (seen.credentials && !m_cancel) {
            SetDlgItemTextW(window, IDC_IOCTL_USER_NAME, m_user.c_str());
            SetDlgItemTextW(window, IDC_IOCTL_PASSWORD, m_password.c_str());
        }
        // Imitates a click on the button. Only the credentials dialog can get Cancel; a message
        // box gets OK even when m_cancel is set.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(seen.credentials && m_cancel ? IDCANCEL : IDOK, BN_CLICKED), 0);
        // The same handle may come again for the next box once this one is gone.
        for (int i = 0; i < 600 && IsWindow(window); ++i)
            Sleep(50);
        m_answered.erase(window);
    }

    const bool m_cancel;
    const std::wstring m_user, m_password;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<SeenWindow> m_seen;
    std::set<HWND> m_answered;
    // Declared last so that the members Loop uses are built before the thread starts.
    std::thread m_thread;
};

// Returns the exit code, or the Windows error with the top bit set when the process could not
// start: error 2 comes back as 0x80000002, so it cannot pass for an exit code of 0 or 2. The
// command line is taken by value because CreateProcessW may write into the buffer.
DWORD RunAndWait(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return GetLastError() | 0x80000000u;
    // After five minutes the wait gives up; a process still running then reports STILL_ACTIVE
    // (259), which callers expecting 0 see as a failure.
    WaitForSingleObject(process.hProcess, 300000);
    // Starts as 1 so that a failed query does not read as success.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring BinFile(const wchar_t* name)
{
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path = module;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

struct ServiceState {
    DWORD error;
    bool exists;
    bool running;
};

ServiceState Check(TestTray& tray)
{
    ServiceState state{};
    state.error = tray.CheckIoctlService(state.exists, state.running);
    return state;
}

// Waits until the service has the state wanted (a stop takes a moment).
bool WaitForState(TestTray& tray, bool exists, bool running)
{
    // Up to 1200 rounds with 100 ms between them, so at least two minutes before giving up. The
    // error code of the check plays no part.
    for (int i = 0; i < 1200; ++i) {
        const ServiceState state = Check(tray);
        if (state.exists == exists && state.running == running)
            return true;
        Sleep(100);
    }
    return false;
}

std::wstring SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    // The system allocates the buffer, which LocalFree releases below. If no text is found the
    // pointer stays null and the result is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0,
                   nullptr);
    std::wstring result = text ? text : L"";
    LocalFree(text);
    return result;
}

// Every test starts and ends without the service.
class IoctlRun : public ::testing::Test {
protected:
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // The path is quoted because it may contain spaces. The installer has to answer 0 for -u even
    // when no service is there, as this also runs before the first install.
    void Remove() { ASSERT_EQ(RunAndWait(L"\"" + BinFile(L"IoctlSetup.exe") + L"\" -u"), 0u); }

    // Each test gets a new fixture and so a new tray, with logons back at 0.
    TestTray tray;
};

using OlderWindows = IoctlRun;

// Cuts each character to one byte, which keeps only ASCII intact. System texts can be in any
// language and are therefore compared as wide strings.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

// Takes one service through its states in order: absent, installed and running, stopped, removed.
// Each step relies on the state left by the one before.
TEST_F(IoctlRun, CheckFollowsTheServiceThroughInstallStopAndRemoval)
{
    ASSERT_TRUE(LaunchTray::IsVistaOrLater());
    Answerer answerer;

    ServiceState state = Check(tray);
    EXPECT_EQ(state.error, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(state.exists);

    ASSERT_TRUE(tray.RunIoctlSetup(true));
    state = Check(tray);
    EXPECT_EQ(state.error, 0u);
    EXPECT_TRUE(state.exists);
    EXPECT_TRUE(state.running);
    // A running service is success without the installer.
    EXPECT_TRUE(tray.RunIoctlSetup(true));
    // Neither the install nor the repeated call may have shown a dialog.
    EXPECT_TRUE(answerer.Seen().empty());

    // sc.exe returns once the stop is requested, so the state is polled before going on.
    ASSERT_EQ(RunAndWait(L"sc.exe stop \"" + std::wstring(kService) + L"\""), 0u);
    ASSERT_TRUE(WaitForState(tray, true, false));
    EXPECT_EQ(Check(tray).error, 0u);
    // Installing over a stopped service fails with a word about it.
    EXPECT_FALSE(tray.RunIoctlSetup(true));
    std::vector<SeenWindow> seen = answerer.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Narrow(seen[0].text), "PLFlash DeviceIoControl Service - is currently stopped.");
    EXPECT_EQ(Narrow(seen[0].title), "Error");

    EXPECT_TRUE(tray.RunIoctlSetup(false));
    state = Check(tray);
    EXPECT_EQ(state.error, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(state.exists);
    EXPECT_FALSE(state.running);
    // Still the one box from the refused install: the removal added none.
    EXPECT_EQ(answerer.Seen().size(), 1u);
}

// The administrator member stays empty, so the real test must recognise this process as an
// administrator. Zero logons shows that the direct start was used.
TEST_F(OlderWindows, AnAdministratorStartsTheInstallerDirectly)
{
    ASSERT_FALSE(LaunchTray::IsVistaOrLater()) << "run by launcher_service_checks.py as Windows XP";
    Answerer answerer;
    ASSERT_TRUE(tray.RunIoctlSetup(true));
    EXPECT_TRUE(WaitForState(tray, true, true));
    EXPECT_TRUE(tray.RunIoctlSetup(false));
    EXPECT_TRUE(WaitForState(tray, false, false));
    EXPECT_EQ(tray.logons, 0);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(OlderWindows, CancelInTheCredentialsDialogFailsWithoutAMessage)
{
    ASSERT_FALSE(LaunchTray::IsVistaOrLater()) << "run by launcher_service_checks.py as Windows XP";
    tray.administrator = false;
    Answerer answerer(true);
    EXPECT_FALSE(tray.RunIoctlSetup(true));
    const std::vector<SeenWindow> seen = answerer.Seen();
    // One window, the dialog itself, means that no message box followed the cancel.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].credentials);
    EXPECT_EQ(Narrow(seen[0].title), "Zentavo Launch");
    // The cancel has to end the run before any logon is tried.
    EXPECT_EQ(tray.logons, 0);
    EXPECT_FALSE(Check(tray).exists);
}

TEST_F(OlderWindows, ARefusedLogonShowsTheSystemsTextAndWipesThePassword)
{
    ASSERT_FALSE(LaunchTray::IsVistaOrLater()) << "run by launcher_service_checks.py as Windows XP";
    tray.administrator = false;
    tray.logonError = ERROR_LOGON_FAILURE;
    Answerer answerer(false, L"admin", L"wrong");
    EXPECT_FALSE(tray.RunIoctlSetup(true));
    EXPECT_EQ(tray.logons, 1);
    EXPECT_EQ(Narrow(tray.loggedUser), "admin");
    EXPECT_EQ(Narrow(tray.loggedPassword), "wrong");
    // The buffers must be empty after a refused logon as well, not only after a successful one.
    EXPECT_TRUE(tray.CredentialsWiped());
    const std::vector<SeenWindow> seen = answerer.Seen();
    // The credentials dialog comes first, then the message box with the error.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].credentials);
    // Without this, two empty strings would compare equal and the next check would prove nothing.
    ASSERT_FALSE(SystemText(ERROR_LOGON_FAILURE).empty());
    EXPECT_EQ(seen[1].text, SystemText(ERROR_LOGON_FAILURE));
    EXPECT_FALSE(Check(tray).exists);
}

TEST_F(OlderWindows, TheTypedAccountRunsTheInstallerAndThePasswordGoesAfterwards)
{
    ASSERT_FALSE(LaunchTray::IsVistaOrLater()) << "run by launcher_service_checks.py as Windows XP";
    tray.administrator = false;
    Answerer answerer(false, L"admin", L"secret");
    ASSERT_TRUE(tray.RunIoctlSetup(true));
    // This is the copy taken at the logon, so it outlives the wipe checked on the next line.
    EXPECT_EQ(Narrow(tray.loggedPassword), "secret");
    EXPECT_TRUE(tray.CredentialsWiped());
    EXPECT_TRUE(WaitForState(tray, true, true));
    EXPECT_TRUE(tray.RunIoctlSetup(false));
    EXPECT_TRUE(WaitForState(tray, false, false));
    // Install and removal each ask for the account again, since nothing typed is kept between
    // runs: two logons and two dialogs, with no message box.
    EXPECT_EQ(tray.logons, 2);
    EXPECT_EQ(answerer.Seen().size(), 2u);
}
