// Zentavo.exe as a whole, in processes of its own: the version check, the
// hand-over of a second start and the agreement's answers.
#include "app/tests/AppTestSupport.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/host/AppUiHost.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <vector>

namespace {

// Owns the process handle that Start fills in. The destructor runs on every way out of a test, so
// a failed assertion leaves no running program behind: one that still runs is ended with code 99
// before the handle is closed.
struct Child {
    HANDLE process = nullptr;
    DWORD pid = 0;
    ~Child()
    {
        if (process) {
            if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(process, 99);
            ::CloseHandle(process);
        }
    }
    DWORD Wait(DWORD ms)
    {
        // A wait that times out gives 0xDEAD, which no test expects, so a hanging program shows up
        // as a wrong exit code.
        if (::WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
            return 0xDEAD;
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        return code;
    }
};

// Starts the program with TMP and TEMP pointing at tempFolder (the host
// working folder then lies below it).
bool Start(Child& child, const std::wstring& program, const std::wstring& arguments, const std::wstring& tempFolder)
{
    // An environment block is a row of null-terminated strings closed by one more null. The
    // parent's entries are copied except for TMP and TEMP, which are added anew below.
    std::vector<wchar_t> block;
    for (const wchar_t* p = ::GetEnvironmentStringsW(); *p; p += std::wcslen(p) + 1) {
        // The compared lengths include the equals sign, so a variable such as TMPDIR is kept.
        if (_wcsnicmp(p, L"TMP=", 4) == 0 || _wcsnicmp(p, L"TEMP=", 5) == 0)
            continue;
        block.insert(block.end(), p, p + std::wcslen(p) + 1);
    }
    for (const std::wstring& entry : {L"TMP=" + tempFolder, L"TEMP=" + tempFolder})
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    // The quotes keep a program path with spaces together as the first argument. CreateProcessW
    // may write into the command line, so it gets this string's own buffer.
    std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The block holds wide characters; without CREATE_UNICODE_ENVIRONMENT it would be read as ANSI
    // text.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          block.data(), nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    child.process = info.hProcess;
    child.pid = info.dwProcessId;
    return true;
}

// Gives the first visible top-level window of the process, or null. The callback returns FALSE to
// stop the enumeration at the first match.
HWND VisibleWindowOf(DWORD pid)
{
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && ::IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks every 50 ms and gives up early once the process has ended. The unsigned difference of tick
// counts stays right when the counter wraps round.
HWND WaitForWindowOf(Child& child, DWORD ms)
{
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < ms) {
        if (HWND window = VisibleWindowOf(child.pid))
            return window;
        if (::WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0)
            return nullptr;
        ::Sleep(50);
    }
    return nullptr;
}

// Joins the texts of all descendant windows, one per line and each cut at 511 characters. The
// window's own title is not included.
std::wstring AllTextOf(HWND window)
{
    std::wstring text;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM lp) -> BOOL {
            wchar_t buffer[512] = {};
            ::GetWindowTextW(child, buffer, 512);
            *reinterpret_cast<std::wstring*>(lp) += std::wstring(buffer) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

std::wstring SettingsIni()
{
    wchar_t appData[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE);
    return std::wstring(appData) + L"\\Vrokmar\\Zentavo\\Zentavo.ini";
}

// Keeps the user's settings file of the program and puts it back.
class SettingsBackup {
public:
    SettingsBackup() : m_had(FileExists(SettingsIni())), m_bytes(ReadBytes(SettingsIni())) {}
    ~SettingsBackup()
    {
        if (m_had)
            WriteBytes(SettingsIni(), m_bytes);
        else
            ::DeleteFileW(SettingsIni().c_str());
    }

private:
    // Tells a missing file from an empty one: if there was none before, the destructor deletes
    // what the test left.
    bool m_had;
    std::string m_bytes;
};

std::wstring Program()
{
    return BinFolder() + L"\\Zentavo.exe";
}

// A top-level window that notes the wParam of every registered message it gets.
class BroadcastListener {
public:
    BroadcastListener()
    {
        WNDCLASSW wc{};
        wc.lpszClassName = L"ZentavoBroadcastListener";
        wc.hInstance = ::GetModuleHandleW(nullptr);
        // A window procedure cannot capture the listener, so the values go to the static list.
        wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == AppUiHost().GetAppRegisteredMessage())
                Seen().push_back(static_cast<int>(wp));
            return ::DefWindowProcW(hwnd, msg, wp, lp);
        };
        ::RegisterClassW(&wc);
        // Values noted by an earlier listener must not count for this one.
        Seen().clear();
        // The window is never shown; messages sent to HWND_BROADCAST reach invisible top-level
        // windows too.
        m_window = ::CreateWindowW(wc.lpszClassName, L"listener", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   wc.hInstance, nullptr);
    }
    ~BroadcastListener() { ::DestroyWindow(m_window); }
    static std::vector<int>& Seen()
    {
        static std::vector<int> seen;
        return seen;
    }

private:
    HWND m_window = nullptr;
};

// Messages posted to the listener are dispatched only while this thread pumps, so each round pumps
// before it looks at the list.
bool PumpUntilSeen(DWORD ms)
{
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < ms) {
        fw::PumpPendingMessages();
        if (!BroadcastListener::Seen().empty())
            return true;
        ::Sleep(20);
    }
    return false;
}

} // namespace

// Wine's AppDefaults key sets the Windows version for one program name. The program is copied
// under a name of its own so that the setting touches nothing else.
TEST(ProgramRun, OnWindowsNt4TheProgramSaysSoAndEndsWithCode1)
{
    ScratchFolder scratch;
    const std::wstring copy = scratch / L"ZentavoNt4.exe";
    ASSERT_TRUE(::CopyFileW(Program().c_str(), copy.c_str(), FALSE));
    const wchar_t key[] = L"Software\\Wine\\AppDefaults\\ZentavoNt4.exe";
    // The size is in bytes: four characters and the terminator, two bytes each, make 10.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Version", REG_SZ, L"nt40", 10), ERROR_SUCCESS);
    Child child;
    ASSERT_TRUE(Start(child, copy, L"", scratch.Path()));
    // The key must stay until the program has started and shown its window. It is removed before
    // the assertion, which would otherwise leave it in the registry on failure.
    const HWND box = WaitForWindowOf(child, 60000);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
    ASSERT_NE(box, nullptr) << "no message";
    EXPECT_NE(AllTextOf(box).find(L"Zentavo requires Windows XP or Windows 2000."), std::wstring::npos)
        << AllTextOf(box).size();
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(child.Wait(30000), 1u);
    EXPECT_FALSE(FileExists(scratch / L"Zentavo")) << "the program went on after the message";
}

TEST(ProgramRun, SecondStartDuringTheAgreementHandsOverAndDeclineWritesNothing)
{
    // Declared first and so destroyed last: the settings are put back after both processes have
    // ended.
    SettingsBackup backup;
    ::DeleteFileW(SettingsIni().c_str());
    ScratchFolder scratch;
    Child first;
    ASSERT_TRUE(Start(first, Program(), L"", scratch.Path()));
    const HWND agreement = WaitForWindowOf(first, 60000);
    ASSERT_NE(agreement, nullptr) << "no agreement dialog";
    EXPECT_NE(AllTextOf(agreement).find(L"End User License Agreement (EULA)"), std::wstring::npos);
    EXPECT_TRUE(FileExists(scratch / L"Zentavo\\LangENG.dll")) << "the payload comes before the agreement";

    // Made before the second start, so that its message cannot be missed.
    BroadcastListener listener;
    Child second;
    ASSERT_TRUE(Start(second, Program(), L"-s", scratch.Path()));
    EXPECT_EQ(second.Wait(30000), 0u);
    EXPECT_TRUE(PumpUntilSeen(10000));
    // Exactly one message, carrying 2, is expected from the start with -s.
    EXPECT_EQ(BroadcastListener::Seen(), std::vector<int>{2});
    EXPECT_TRUE(::IsWindow(agreement)) << "the running instance must not end";

    // Read while the dialog is up, so that anything written on the way to it is not blamed on the
    // decline.
    const std::string settingsBefore = ReadBytes(SettingsIni());
    ::PostMessageW(agreement, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(first.Wait(30000), 0u);
    EXPECT_EQ(ReadBytes(SettingsIni()), settingsBefore);
    // -7 is the default for a missing key, so getting it back shows that no acceptance was
    // recorded.
    EXPECT_EQ(::GetPrivateProfileIntW(L"Eula", L"acceptedInVersions", -7, SettingsIni().c_str()), -7);
    EXPECT_FALSE(FileExists(scratch / L"Zentavo\\Zentavo.exe")) << "a declined start must not relaunch";
}

// Run by app_checks.py, which prepares the settings file and reads it with
// configparser afterwards: starts the program, accepts the agreement and
// waits until the relaunched copy on the host has cleaned up. That copy
// finds no device (the build folder is no stick): its messages that say so
// are answered.
TEST(ProgramRun, DISABLED_AcceptTheAgreement)
{
    ScratchFolder scratch;
    Child first;
    ASSERT_TRUE(Start(first, Program(), L"", scratch.Path()));
    const HWND agreement = WaitForWindowOf(first, 60000);
    ASSERT_NE(agreement, nullptr) << "no agreement dialog";
    ::PostMessageW(agreement, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(first.Wait(30000), 0u);
    const DWORD start = ::GetTickCount();
    const std::wstring processIni = scratch / L"Zentavo\\process.ini";
    while (FileExists(processIni) && ::GetTickCount() - start < 60000) {
        // The file may still name the first process, or none (0). Only another pid belongs to the
        // relaunched copy, whose windows are answered with OK.
        const UINT hostPid = ::GetPrivateProfileIntW(L"process", L"pid", 0, processIni.c_str());
        if (hostPid && hostPid != first.pid)
            if (HWND box = VisibleWindowOf(hostPid))
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        ::Sleep(100);
    }
    // The loop also ends after 60 seconds; this tells a timeout from a finished clean-up.
    EXPECT_FALSE(FileExists(scratch / L"Zentavo\\process.ini")) << "the host copy did not clean up";
}
