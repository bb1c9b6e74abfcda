#include "core/AppConfiguration.h"
#include "device/facade/SharedNotifier.h"
#include "device/tests/DeviceTestSupport.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltHost.h"
#include "security/lock/DeskboltLockWindow.h"

#include <gtest/gtest.h>

#include <ole2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string Stick(const char* serial, const char* vid, const char* pid)
{
    return std::string("device serial=\"") + serial + "\" vid=" + vid + " pid=" + pid + " present=yes\n"
           + "disk vendor=Lock product=Stick number=5\nvolume letter=K type=2 size=1000000\n";
}

std::wstring MakeScratchFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"zentavo-lock-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                          + std::to_wstring(GetTickCount());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RunValuePresent()
{
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Deskbolt", RRF_RT_REG_SZ, nullptr, nullptr, nullptr)
           == ERROR_SUCCESS;
}

const char kLockCalls[] = "Desktop_Show 0\r\nDialogs_Show 0\r\nTaskbar_Show 0\r\nAltTab1_Enable 0\r\n"
                          "AltTab2_Enable 0 0\r\nTaskSwitching_Enable 0\r\n";
const char kUnlockCalls[] = "Desktop_Show 1\r\nDialogs_Show 1\r\nTaskbar_Show 1\r\nAltTab1_Enable 1\r\n"
                            "AltTab2_Enable 0 1\r\nTaskSwitching_Enable 1\r\n";

// A program folder holding Deskbolt.dll and a picture, a settings file, the
// stand-in's log and one described stick K as the present device.
class LockTest : public ::testing::Test, public IDeskboltHost {
protected:
    void SetUp() override
    {
        OleInitialize(nullptr);
        SetUseSharedDeviceNotifier(true);
        m_folder = MakeScratchFolder();
        m_program = m_folder + L"\\pc";
        CreateDirectoryW(m_program.c_str(), nullptr);
        CreateDirectoryW((m_program + L"\\Desk-bolt pictures").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((ExeFolder() + L"Deskbolt.dll").c_str(), (m_program + L"\\Deskbolt.dll").c_str(), FALSE));
        m_log = m_folder + L"\\calls.log";
        RegSetKeyValueW(HKEY_CURRENT_USER, kHostSimKey, L"DeskboltLog", REG_SZ, m_log.c_str(),
                        static_cast<DWORD>((m_log.size() + 1) * sizeof(wchar_t)));
        m_environment[L"QVX_HOST_EXEC_PATH"] = m_program;
        m_environment[L"QVX_DEVICE_DATA_PATH"] = m_folder + L"\\device";
        m_settings.SetDependentFile((m_folder + L"\\settings.ini").c_str());
        m_settings.SetIndependentFile((m_folder + L"\\device.ini").c_str());
        m_tree = std::make_unique<DescribedTreeFile>(Stick("SN-1", "0781", "5567"));
        m_window = std::make_unique<Recorder>();
        m_adapter = m_window->GetAdapter();
        ASSERT_TRUE(m_adapter->EnumerateDevices(true, nullptr));
        ASSERT_TRUE(m_adapter->SelectDevice('K'));
    }

    void TearDown() override
    {
        m_window.reset();
        m_tree.reset();
        SetUseSharedDeviceNotifier(false);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kHostSimKey, L"DeskboltLog");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Deskbolt");
        DeleteDirectoryTreeForTest();
        OleUninitialize();
    }

    void DeleteDirectoryTreeForTest()
    {
        SHFILEOPSTRUCTW op{};
        std::wstring from = m_folder + L'\0';
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
        SHFileOperationW(&op);
    }

    void WritePicture(const std::wstring& name, const std::string& bytes)
    {
        std::ofstream(std::filesystem::path(m_program + L"\\Desk-bolt pictures\\" + name), std::ios::binary) << bytes;
    }

    // A 2 x 2 24-bit BMP.
    static std::string SmallBmp()
    {
        std::string bmp(70, '\0');
        auto put = [&bmp](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                bmp[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put(2, 70, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, 2, 4);
        put(22, 2, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, 16, 4);
        for (size_t i = 54; i < 70; ++i)
            bmp[i] = static_cast<char>(0x80);
        return bmp;
    }

    void Reselect(const std::string& tree)
    {
        m_tree->Rewrite(tree);
        ASSERT_TRUE(m_adapter->EnumerateDevices(true, nullptr));
        ASSERT_TRUE(m_adapter->SelectDevice('K'));
    }

    std::wstring GetEnvVariable(const wchar_t* name) override { return m_environment[name]; }
    IUSBAdapter* GetUsbAdapter() override { return m_adapter; }
    AppConfiguration* GetConfiguration() override { return &m_settings; }
    void RequestShutdown() override { ++m_shutdownRequests; }

    std::wstring m_folder;
    std::wstring m_program;
    std::wstring m_log;
    std::map<std::wstring, std::wstring> m_environment;
    AppConfiguration m_settings;
    std::unique_ptr<DescribedTreeFile> m_tree;
    std::unique_ptr<Recorder> m_window;
    IUSBAdapter* m_adapter = nullptr;
    int m_shutdownRequests = 0;
};

// Windows of this thread of a class, e.g. "#32770" for a message box.
int CountThreadWindows(const wchar_t* className)
{
    struct Search {
        const wchar_t* name;
        int count;
    } search{className, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[64];
            GetClassNameW(hwnd, name, 64);
            if (lstrcmpiW(name, s->name) == 0)
                ++s->count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

} // namespace

// (The light adapter reads serial numbers from instance ids, which Windows
// keeps in capitals, so a serial differing only in case never reaches it.)
TEST_F(LockTest, OnlyTheSameIdsAndTheExactSerialUnlock)
{
    struct Case {
        const char* serial;
        const char* vid;
        const char* pid;
        bool unlocks;
    };
    const Case cases[] = {
        {"SN-1", "0781", "5567", true},   {"SN-1", "0782", "5567", false}, {"SN-1", "0781", "5568", false},
        {"SN-11", "0781", "5567", false}, {"SN-2", "0781", "5567", false}, {"SN-1 ", "0781", "5567", false},
        {"", "0781", "5567", false},
    };
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    for (const Case& c : cases) {
        Reselect(Stick(c.serial, c.vid, c.pid));
        EXPECT_EQ(controller.IsUnlockDevice(), c.unlocks) << c.serial << " " << c.vid << " " << c.pid;
    }

    // A device remembered without serial number is never the unlocking one.
    Reselect(Stick("", "0781", "5567"));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    EXPECT_FALSE(controller.IsUnlockDevice());
}

TEST_F(LockTest, LockingTwiceCallsTheLibraryOnceAndUnlockPutsEverythingBack)
{
    WritePicture(L"grey.bmp", SmallBmp());
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"0.5");
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    EXPECT_TRUE(controller.Unlock());   // not locked: nothing called
    EXPECT_EQ(ReadAll(m_log), "");

    ASSERT_TRUE(controller.Lock());
    ASSERT_TRUE(controller.Lock());
    EXPECT_TRUE(controller.IsLocked());
    EXPECT_EQ(ReadAll(m_log), kLockCalls);
    EXPECT_TRUE(RunValuePresent());
    EXPECT_STREQ(m_settings.ReadSettingString(DeskboltController::kRowSerial, L"?"), L"SN-1");
    EXPECT_EQ(m_settings.ReadSettingInt(DeskboltController::kRowVendorId, 0), 0x0781);

    DeskboltLockWindow* window = controller.GetLockWindow();
    ASSERT_NE(window, nullptr);
    const HWND hwnd = window->Hwnd();
    EXPECT_EQ(window->ClockText(), L"0:30:00");
    PumpFor(1500);
    EXPECT_EQ(window->ClockText(), L"0:29:59");
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const RECT screen = DeskboltLockWindow::VirtualScreen();
    EXPECT_EQ(rect.left, screen.left);
    EXPECT_EQ(rect.top, screen.top);
    EXPECT_EQ(rect.right, screen.right + 5);
    EXPECT_EQ(rect.bottom, screen.bottom + 5);

    // The close message and close requests from anyone but the unlock do nothing.
    EXPECT_EQ(SendMessageW(hwnd, DeskboltLockWindow::kCloseMessage, 0, 0), 0);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(200);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(controller.GetLockWindow(), window);

    EXPECT_TRUE(controller.Unlock());
    EXPECT_FALSE(controller.IsLocked());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
    EXPECT_FALSE(RunValuePresent());
    EXPECT_STREQ(m_settings.ReadSettingString(DeskboltController::kRowSerial, L"?"), L"");
    EXPECT_EQ(m_shutdownRequests, 0);   // not started for the lock
}

TEST_F(LockTest, AnUnloadablePictureIsSkippedWithoutABox)
{
    WritePicture(L"a-broken.jpg", "not a picture at all");
    WritePicture(L"b-grey.bmp", SmallBmp());
    WritePicture(L"c-broken.bmp", "BM garbage");
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"1");
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.Lock());
    // The first change of picture comes at the sixth tick; two more rounds.
    PumpFor(12500);
    EXPECT_EQ(CountThreadWindows(L"#32770"), 0);
    ASSERT_NE(controller.GetLockWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(controller.GetLockWindow()->Hwnd()));
    EXPECT_TRUE(controller.Unlock());
}

TEST_F(LockTest, AWindowThatCannotBeCreatedUndoesTheLock)
{
    // A CBT hook refuses the lock window's creation.
    static HHOOK hook = nullptr;
    hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (code == HCBT_CREATEWND) {
                wchar_t name[64] = {};
                GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
                if (lstrcmpW(name, L"Desk-BoltWindow") == 0)
                    return 1;
            }
            return CallNextHookEx(hook, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    EXPECT_FALSE(controller.Lock());
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(controller.IsLocked());
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
    EXPECT_FALSE(RunValuePresent());
}

TEST_F(LockTest, StartedLockedTheLockEndsByItselfAndAsksTheProgramToEnd)
{
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"0.001");
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(true));
    ASSERT_TRUE(controller.Lock());
    EXPECT_TRUE(PumpUntil([&] { return !controller.IsLocked(); }, 15000));
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    EXPECT_GE(m_shutdownRequests, 1);
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
}

TEST(LockClock, LockTimesAndClockTexts)
{
    struct Case {
        float hours;
        UINT ms;
        int64_t seconds;
        const wchar_t* clock;
    };
    const Case cases[] = {
        {0.5f, 1800000, 1800, L"0:30:00"},
        {1.0f, 3600000, 3600, L"1:00:00"},
        {168.0f, 604800000, 604800, L"168:00:00"},
        {0.001f, 3600, 3, L"0:00:03"},
        {-2.0f, 3600000, 3600, L"1:00:00"},        // below zero: one hour
        {1000.0f, USER_TIMER_MAXIMUM, 2147483, L"596:31:23"},   // beyond a timer: the longest one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeskboltLockWindow::LockMilliseconds(c.hours), c.ms) << c.hours;
        EXPECT_EQ(DeskboltLockWindow::LockSeconds(c.hours), c.seconds) << c.hours;
        EXPECT_EQ(DeskboltLockWindow::FormatClock(DeskboltLockWindow::LockSeconds(c.hours)), c.clock) << c.hours;
    }
    EXPECT_EQ(DeskboltLockWindow::FormatClock(1799), L"0:29:59");
}

TEST(LockPictures, ListsPicturesByExtensionInAnyCase)
{
    const std::wstring folder = MakeScratchFolder();
    const wchar_t* names[] = {L"a.jpg", L"B.JPEG", L"c.Bmp", L"d.jpg.txt", L"e.png", L"f.jpe", L"jpg"};
    for (const wchar_t* name : names)
        std::ofstream(std::filesystem::path(folder + L"\\" + name)) << "x";
    CreateDirectoryW((folder + L"\\g.bmp.d").c_str(), nullptr);
    std::vector<std::wstring> found{L"stale"};
    ASSERT_TRUE(DeskboltController::ListPictures(folder, found));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{L"B.JPEG", L"a.jpg", L"c.Bmp"}));
    EXPECT_FALSE(DeskboltController::ListPictures(folder + L"\\missing", found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(DeskboltController::RunValueText(L"C:\\Host\\Zentavo"), L"\"C:\\Host\\Zentavo\\Zentavo.exe\" -p");
}
