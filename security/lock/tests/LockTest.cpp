/*
 * Tests the lock from controller to dialogs against a logging Deskbolt.dll, a described device
 * tree and temporary folders. LockTest is itself the controller's host: it answers requests for
 * environment, adapter and settings and counts shutdown requests, while the library's calls are
 * read back from a log file. LockPageTest adds the page, English texts and scripted message boxes;
 * PictureDialogTest adds the picture dialog and a scripted file chooser. Their SetUp runs the base
 * first and their TearDown runs it last. Messages are pumped wherever timers, posted messages or
 * workers have to deliver.
 */
#include "core/settings/AppConfiguration.h"
#include "device/facade/SharedNotifier.h"
#include "device/tests/DeviceTestSupport.h"
#include "core/language/CMultilangSupport.h"
#include "security/lock/DeskboltPreview.h"
#include "security/lock/CDeskboltConfig.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltDlg.h"
#include "security/lock/DeskboltMainDlg.h"
#include "security/lock/LockRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/host/AppUiHost.h"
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

// SetUp stores the path of the call log under this key as DeskboltLog and TearDown removes it,
// since a registry value outlives the process.
const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim";
// The per-user autostart key; its Deskbolt value shows whether the lock is set up for the next
// logon.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Describes one present device with volume K, the letter that SetUp and Reselect select. The
// quotes let a serial be empty or end in a space, as some cases need.
std::string Stick(const char* serial, const char* vid, const char* pid)
{
    return std::string("device serial=\"") + serial + "\" vid=" + vid + " pid=" + pid + " present=yes\n"
           + "disk vendor=Lock product=Stick number=5\nvolume letter=K type=2 size=1000000\n";
}

std::wstring MakeScratchFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly. Process
    // id and tick count keep runs apart.
    std::wstring folder = std::wstring(temp) + L"zentavo-lock-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                          + std::to_wstring(GetTickCount());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A file that does not exist reads as an empty string, so comparing the log with "" also covers a
// library that was not called at all. Binary mode keeps the \r\n line ends that the expected logs
// contain.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RunValuePresent()
{
    // The type filter makes a value that is not a string count as absent; no data is fetched.
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Deskbolt", RRF_RT_REG_SZ, nullptr, nullptr, nullptr)
           == ERROR_SUCCESS;
}

// Tests compare the log as a whole, so the order of the calls and their arguments count as well as
// their number. Unlocking repeats the same order with 1 for 0, except that AltTab2_Enable changes
// only its second argument.
const char kLockCalls[] = "Desktop_Show 0\r\nDialogs_Show 0\r\nTaskbar_Show 0\r\nAltTab1_Enable 0\r\n"
                          "AltTab2_Enable 0 0\r\nTaskSwitching_Enable 0\r\n";
const char kUnlockCalls[] = "Desktop_Show 1\r\nDialogs_Show 1\r\nTaskbar_Show 1\r\nAltTab1_Enable 1\r\n"
                            "AltTab2_Enable 0 1\r\nTaskSwitching_Enable 1\r\n";

// A program folder holding Deskbolt.dll and a picture, a settings file, the
// stand-in's log and one described stick K as the present device.
class LockTest : public ::testing::Test, public IDeskboltHost {
protected:
    // Puts everything a controller looks up in place before a test body runs: folders and library,
    // log path, settings files and finally the device tree, which must exist before the adapter
    // enumerates it. When an ASSERT fails here, gtest skips the test body but still calls
    // TearDown.
    void SetUp() override
    {
        // Loading a picture needs COM on the calling thread, and one test renders directly on this
        // one.
        OleInitialize(nullptr);
        SetUseSharedDeviceNotifier(true);
        m_folder = MakeScratchFolder();
        m_program = m_folder + L"\\pc";
        CreateDirectoryW(m_program.c_str(), nullptr);
        CreateDirectoryW((m_program + L"\\Desk-bolt pictures").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((ExeFolder() + L"Deskbolt.dll").c_str(), (m_program + L"\\Deskbolt.dll").c_str(), FALSE));
        m_log = m_folder + L"\\calls.log";
        // The byte count includes the terminating null, as REG_SZ data requires.
        RegSetKeyValueW(HKEY_CURRENT_USER, kHostSimKey, L"DeskboltLog", REG_SZ, m_log.c_str(),
                        static_cast<DWORD>((m_log.size() + 1) * sizeof(wchar_t)));
        m_environment[L"QVX_HOST_EXEC_PATH"] = m_program;
        // Only names the device folder; PictureDialogTest creates it.
        m_environment[L"QVX_DEVICE_DATA_PATH"] = m_folder + L"\\device";
        m_settings.SetDependentFile((m_folder + L"\\settings.ini").c_str());
        m_settings.SetIndependentFile((m_folder + L"\\device.ini").c_str());
        m_tree = std::make_unique<DescribedTreeFile>(Stick("SN-1", "0781", "5567"));
        m_window = std::make_unique<Recorder>();
        m_adapter = m_window->GetAdapter();
        ASSERT_TRUE(m_adapter->EnumerateDevices(true, nullptr));
        ASSERT_TRUE(m_adapter->SelectDevice('K'));
    }

    // Undoes SetUp backwards: the window goes before the tree file it enumerated, and the shared
    // notifier is switched off after both. The Run value is deleted here too, so a test that fails
    // while locked leaves no autostart entry in the user's account.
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
        // pFrom is a list of paths closed by a second null: the appended one and the string's own
        // terminator make the pair.
        std::wstring from = m_folder + L'\0';
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        // The flags suppress questions, progress and error boxes, which would otherwise hold up an
        // unattended run.
        op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
        SHFileOperationW(&op);
    }

    // Binary mode matters: in text mode a byte 0x0A inside a picture would be written as two
    // bytes.
    void WritePicture(const std::wstring& name, const std::string& bytes)
    {
        std::ofstream(std::filesystem::path(m_program + L"\\Desk-bolt pictures\\" + name), std::ios::binary) << bytes;
    }

    // A 2 x 2 24-bit BMP, grey unless told.
    static std::string SmallBmp(COLORREF colour = RGB(0x80, 0x80, 0x80))
    {
        // 54 bytes of headers and two rows of 8 bytes make 70. Two pixels take 6 bytes and a row
        // is padded to a multiple of 4; the zero fill supplies that padding.
        std::string bmp(70, '\0');
        // Writes the lowest byte first, as BMP fields are stored: put(2, 70, 4) gives 46 00 00 00
        // in hexadecimal.
        auto put = [&bmp](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                bmp[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put(2, 70, 4);
        // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, 2, 4);
        // A positive height means the bottom row comes first; both rows are alike here, so the
        // order does not show.
        put(22, 2, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, 16, 4);
        for (size_t row = 0; row < 2; ++row)
            for (size_t x = 0; x < 2; ++x) {
                // Pixels are stored blue, green, red. The second pixel of the second row starts at
                // 54 + 8 + 3 = 65.
                const size_t at = 54 + row * 8 + x * 3;
                bmp[at] = static_cast<char>(GetBValue(colour));
                bmp[at + 1] = static_cast<char>(GetGValue(colour));
                bmp[at + 2] = static_cast<char>(GetRValue(colour));
            }
        return bmp;
    }

    // Enumerates and selects again after the rewrite, so that the adapter takes on the ids and
    // serial number of the new description.
    void Reselect(const std::string& tree)
    {
        m_tree->Rewrite(tree);
        ASSERT_TRUE(m_adapter->EnumerateDevices(true, nullptr));
        ASSERT_TRUE(m_adapter->SelectDevice('K'));
    }

    // An unknown name reads as empty, since operator[] adds an empty entry for it.
    std::wstring GetEnvVariable(const wchar_t* name) override { return m_environment[name]; }
    IUSBAdapter* GetUsbAdapter() override { return m_adapter; }
    AppConfiguration* GetConfiguration() override { return &m_settings; }
    // Only counts, so the test process goes on and can check whether the lock asked the program to
    // end.
    void RequestShutdown() override { ++m_shutdownRequests; }

    std::wstring m_folder;
    std::wstring m_program;
    std::wstring m_log;
    std::map<std::wstring, std::wstring> m_environment;
    AppConfiguration m_settings;
    std::unique_ptr<DescribedTreeFile> m_tree;
    std::unique_ptr<Recorder> m_window;
    // Borrowed from m_window and of no use once TearDown has reset that window.
    IUSBAdapter* m_adapter = nullptr;
    int m_shutdownRequests = 0;
};

// Windows of this thread of a class, e.g. "#32770" for a message box.
int CountThreadWindows(const wchar_t* className)
{
    // The callback receives a single LPARAM, so the name sought and the counter travel together in
    // one struct.
    struct Search {
        const wchar_t* name;
        int count;
    } search{className, 0};
    // Visits this thread's top-level windows, hidden ones included; child windows are not counted.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[64];
            GetClassNameW(hwnd, name, 64);
            // Window class names do not depend on case, hence the comparison without it.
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
    // Each refused row differs from the remembered stick in one value. "SN-11" catches a
    // comparison by prefix, "SN-1 " one that trims spaces, and the empty serial one that takes a
    // lacking number as a match.
    const Case cases[] = {
        {"SN-1", "0781", "5567", true},   {"SN-1", "0782", "5567", false}, {"SN-1", "0781", "5568", false},
        {"SN-11", "0781", "5567", false}, {"SN-2", "0781", "5567", false}, {"SN-1 ", "0781", "5567", false},
        {"", "0781", "5567", false},
    };
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    // The stick selected by SetUp, SN-1 with 0781 and 5567, becomes the reference for all the
    // rows.
    ASSERT_TRUE(controller.RememberUnlockDevice());
    for (const Case& c : cases) {
        Reselect(Stick(c.serial, c.vid, c.pid));
        EXPECT_EQ(controller.IsUnlockDevice(), c.unlocks) << c.serial << " " << c.vid << " " << c.pid;
    }

    // A device remembered without serial number is never the unlocking one.
    Reselect(Stick("", "0781", "5567"));
    // Remembering succeeds even without a serial number; it is the comparison that refuses,
    // although the very same device is still selected.
    ASSERT_TRUE(controller.RememberUnlockDevice());
    EXPECT_FALSE(controller.IsUnlockDevice());
}

TEST_F(LockTest, LockingTwiceCallsTheLibraryOnceAndUnlockPutsEverythingBack)
{
    WritePicture(L"grey.bmp", SmallBmp());
    // Half an hour is 1800 seconds, so the clock must start at 0:30:00.
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"0.5");
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    EXPECT_TRUE(controller.Unlock());   // not locked: nothing called
    EXPECT_EQ(ReadAll(m_log), "");

    // Taken before Lock, so the elapsed time below is at least the window's age and a correct
    // clock is not rejected.
    const ULONGLONG lockedAt = GetTickCount64();
    ASSERT_TRUE(controller.Lock());
    // The second call reports success as well, but the log must still hold the six calls just
    // once.
    ASSERT_TRUE(controller.Lock());
    EXPECT_TRUE(controller.IsLocked());
    EXPECT_EQ(ReadAll(m_log), kLockCalls);
    EXPECT_TRUE(RunValuePresent());
    // The default "?" tells a row that was never written from one written empty, which is what the
    // same row holds after the unlock.
    EXPECT_STREQ(m_settings.ReadSettingString(DeskboltController::kRowSerial, L"?"), L"SN-1");
    EXPECT_EQ(m_settings.ReadSettingInt(DeskboltController::kRowVendorId, 0), 0x0781);

    DeskboltLockWindow* window = controller.GetLockWindow();
    ASSERT_NE(window, nullptr);
    // Kept apart from the object: once Unlock has done away with the lock window, only the handle
    // can still be asked about.
    const HWND hwnd = window->Hwnd();
    EXPECT_EQ(window->ClockText(), L"0:30:00");
    // One second a tick, counted from when the window was made: the first
    // change shows 0:29:59, or less only when the test itself was held up
    // for longer than a second (a busy machine): never more than the time
    // that really went by.
    ASSERT_TRUE(PumpUntil([&] { return window->ClockText() != L"0:30:00"; }, 10000));
    const int64_t elapsed = static_cast<int64_t>((GetTickCount64() - lockedAt) / 1000);
    const std::wstring shown = window->ClockText();
    bool plausible = false;
    // Accepts the values the clock may have reached by now. With 3 seconds elapsed that is 1799
    // down to 1796, or 0:29:59 to 0:29:56.
    for (int64_t left = 1799; left >= 1799 - elapsed && !plausible; --left)
        plausible = shown == DeskboltLockWindow::FormatClock(left);
    // The clock text consists of digits and colons, so narrowing it character by character loses
    // nothing.
    EXPECT_TRUE(plausible) << "clock " << std::string(shown.begin(), shown.end()) << " after " << elapsed << " s";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const RECT screen = DeskboltLockWindow::VirtualScreen();
    EXPECT_EQ(rect.left, screen.left);
    EXPECT_EQ(rect.top, screen.top);
    // The window starts exactly at the screen's corner but reaches five pixels past its right and
    // bottom edges.
    EXPECT_EQ(rect.right, screen.right + 5);
    EXPECT_EQ(rect.bottom, screen.bottom + 5);

    // The close message and close requests from anyone but the unlock do nothing.
    EXPECT_EQ(SendMessageW(hwnd, DeskboltLockWindow::kCloseMessage, 0, 0), 0);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Gives a close that was merely posted time to take effect before the window is checked.
    PumpFor(200);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(controller.GetLockWindow(), window);

    EXPECT_TRUE(controller.Unlock());
    EXPECT_FALSE(controller.IsLocked());
    // Nothing is pumped after Unlock, so the window must be destroyed by the time it returns.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    // The log grows across calls: the lock sequence is still there, followed by the unlock
    // sequence.
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
    EXPECT_FALSE(RunValuePresent());
    // An empty string and not "?": unlocking leaves the row present with nothing in it.
    EXPECT_STREQ(m_settings.ReadSettingString(DeskboltController::kRowSerial, L"?"), L"");
    EXPECT_EQ(m_shutdownRequests, 0);   // not started for the lock
}

TEST_F(LockTest, AnUnloadablePictureIsSkippedWithoutABox)
{
    // Two kinds of broken file stand beside one good picture: plain text under a picture's
    // extension, and data that begins with BM like a bitmap but holds none.
    WritePicture(L"a-broken.jpg", "not a picture at all");
    WritePicture(L"b-grey.bmp", SmallBmp());
    WritePicture(L"c-broken.bmp", "BM garbage");
    // A full hour, so that the lock cannot run out while the test waits for picture changes.
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"1");
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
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
    // A lambda becomes a plain hook procedure only when it captures nothing, which is why the hook
    // handle it passes on is static. The hook is limited to this thread and so leaves other
    // programs' windows alone.
    hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // A nonzero answer to HCBT_CREATEWND makes the system give up the window, and its
            // creation returns null. Only the lock window's class is refused; other windows pass
            // on down the hook chain.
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
    ASSERT_TRUE(controller.RememberUnlockDevice());
    EXPECT_FALSE(controller.Lock());
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(controller.IsLocked());
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    // The library had already been told to lock when the window failed, so the full unlock
    // sequence must follow, just as after an ordinary unlock.
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
    EXPECT_FALSE(RunValuePresent());
}

TEST_F(LockTest, StartedLockedTheLockEndsByItselfAndAsksTheProgramToEnd)
{
    // 0.001 hours makes a timer of 3600 ms, well within the 15 seconds allowed below.
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"0.001");
    // The rows hold decimal numbers: 1921 is 0x0781 and 21863 is 0x5567, the ids of the stick from
    // SetUp.
    m_settings.WriteSetting(DeskboltController::kRowVendorId, L"1921");
    m_settings.WriteSetting(DeskboltController::kRowProductId, L"21863");
    m_settings.WriteSetting(DeskboltController::kRowSerial, L"SN-1");
    DeskboltController controller(*this);
    // With true the controller takes the unlocking device from the rows above, so this test does
    // not call RememberUnlockDevice.
    ASSERT_TRUE(controller.Initialize(true));
    ASSERT_TRUE(controller.Lock());
    // Nobody calls Unlock here: the lock window's own timer has to end the lock while messages are
    // pumped.
    EXPECT_TRUE(PumpUntil([&] { return !controller.IsLocked(); }, 15000));
    EXPECT_EQ(controller.GetLockWindow(), nullptr);
    // A lock that was not started this way must leave the count at 0, which the test of locking
    // twice checks.
    EXPECT_GE(m_shutdownRequests, 1);
    EXPECT_EQ(ReadAll(m_log), std::string(kLockCalls) + kUnlockCalls);
}

// Only a recorded serial number ends a lock: with none, whether remembered
// from a device without one on this start or reloaded empty at a -p start,
// the lock never engages, so it cannot keep the PC until its time runs out.
TEST_F(LockTest, ALockThatNoDeviceCouldEndIsNeverEngaged)
{
    WritePicture(L"grey.bmp", SmallBmp());
    Reselect(Stick("", "0781", "5567"));
    {
        // Each start has a controller of its own in its own block, so the first is gone before the
        // second reads the rows.
        DeskboltController controller(*this);
        ASSERT_TRUE(controller.Initialize(false));
        ASSERT_TRUE(controller.RememberUnlockDevice());
        EXPECT_FALSE(controller.Lock());
        EXPECT_FALSE(controller.IsLocked());
        EXPECT_EQ(controller.GetLockWindow(), nullptr);
    }
    {
        m_settings.WriteSetting(DeskboltController::kRowVendorId, L"1921");
        m_settings.WriteSetting(DeskboltController::kRowProductId, L"21863");
        // Vendor and product ids match the selected stick, and its serial number is empty too.
        // Even this agreement in all three rows must not count as a device that can unlock.
        m_settings.WriteSetting(DeskboltController::kRowSerial, L"");
        DeskboltController controller(*this);
        ASSERT_TRUE(controller.Initialize(true));
        EXPECT_FALSE(controller.Lock());
        EXPECT_FALSE(controller.IsLocked());
    }
    // Holds for both starts: the refusal must come before the library is touched, since a lock
    // that was undone again would also leave lines here.
    EXPECT_EQ(ReadAll(m_log), "");
    EXPECT_FALSE(RunValuePresent());
    EXPECT_EQ(CountThreadWindows(L"Desk-BoltWindow"), 0);
}

// Lock() returns with the lock window shown, in front, holding the focus and
// over the whole screen: no key can reach a window behind it meanwhile.
TEST_F(LockTest, TheLockWindowHasTheScreenAndTheKeyboardWhenLockReturns)
{
    WritePicture(L"grey.bmp", SmallBmp());
    fw::Window behind;
    ASSERT_TRUE(behind.Create(nullptr, L"behind", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{10, 10, 300, 200}, nullptr, 0));
    SetForegroundWindow(behind.Hwnd());
    // The other window must really be in front before the lock starts; otherwise the check for the
    // foreground below would prove little.
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == behind.Hwnd(); }, 10000));
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    ASSERT_TRUE(controller.Lock());
    const HWND hwnd = controller.GetLockWindow()->Hwnd();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // No message is pumped between Lock and these checks, so they pass only if Lock itself brought
    // the window forward and gave it the focus.
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    // Covering the screen is enough here; the exact margin is checked elsewhere. The metrics come
    // straight from the system, so a mistake in VirtualScreen cannot hide itself.
    EXPECT_LE(rect.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_LE(rect.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_GE(rect.right, GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_GE(rect.bottom, GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EXPECT_TRUE(controller.Unlock());
    behind.DestroyWindow();
}

TEST(LockClock, LockTimesAndClockTexts)
{
    struct Case {
        float hours;
        UINT ms;
        int64_t seconds;
        const wchar_t* clock;
    };
    // 0.001 hours is 3.6 seconds: the timer gets 3600 ms, while the clock drops the fraction and
    // starts at 3. 1000 hours would be 3600000000 ms, above USER_TIMER_MAXIMUM of 2147483647, so
    // both values are capped: 2147483 seconds are 596 hours, 31 minutes and 23 seconds.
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
    // This is what a lock of half an hour shows after its first tick.
    EXPECT_EQ(DeskboltLockWindow::FormatClock(1799), L"0:29:59");
}

TEST(LockPictures, ListsPicturesByExtensionInAnyCase)
{
    const std::wstring folder = MakeScratchFolder();
    // Only a final .jpg, .jpeg or .bmp counts. "d.jpg.txt" has the extension in the middle, "jpg"
    // has no dot, and .jpe and .png are close to the accepted ones but not among them.
    const wchar_t* names[] = {L"a.jpg", L"B.JPEG", L"c.Bmp", L"d.jpg.txt", L"e.png", L"f.jpe", L"jpg"};
    for (const wchar_t* name : names)
        std::ofstream(std::filesystem::path(folder + L"\\" + name)) << "x";
    CreateDirectoryW((folder + L"\\g.bmp.d").c_str(), nullptr);
    // The list starts with an entry to show that ListPictures replaces the contents instead of
    // adding to them.
    std::vector<std::wstring> found{L"stale"};
    ASSERT_TRUE(DeskboltController::ListPictures(folder, found));
    // The order of a folder listing is not promised, so it is sorted here. Capitals sort before
    // small letters, which puts B.JPEG first.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{L"B.JPEG", L"a.jpg", L"c.Bmp"}));
    EXPECT_FALSE(DeskboltController::ListPictures(folder + L"\\missing", found));
    // A folder that cannot be listed also empties the list, so the names of the earlier call do
    // not linger.
    EXPECT_TRUE(found.empty());
    // The quotes keep a program path with spaces in one piece; -p asks for the locked start.
    EXPECT_EQ(DeskboltController::RunValueText(L"C:\\Host\\Zentavo"), L"\"C:\\Host\\Zentavo\\Zentavo.exe\" -p");
}

namespace {

// Message boxes run on this thread.
class ThreadUiHost : public IAppUiHost {
public:
    // Registers itself for as long as the object lives, so only one such host should exist at a
    // time.
    ThreadUiHost() { SetAppUiHost(this); }
    ~ThreadUiHost() override { SetAppUiHost(nullptr); }
    DWORD GetUiThreadId() override { return m_thread; }

private:
    // Taken at construction, so the fixture must be built on the thread that runs the test.
    DWORD m_thread = GetCurrentThreadId();
};

// The page as the main window holds it: the host in a window of its own,
// English loaded, message boxes counted and answered OK.
class LockPageTest : public LockTest {
protected:
    void SetUp() override
    {
        LockTest::SetUp();
        CMultilangSupport& language = CMultilangSupport::Instance();
        // The language support is shared by the whole process, so the library is loaded once and
        // later tests find it in place.
        if (!language.IsLanguageLoaded(0))
            language.LoadLanguageLibrary(0, (ExeFolder() + L"LangENG.dll").c_str());
        language.SelectLanguage(0, true, true);
        // Answers at once instead of showing a box. It records the text, a null one as empty, and
        // returns m_answer only where a Yes button is offered; other boxes get OK. The runner
        // captures this, so TearDown has to remove it before the fixture goes.
        MessageBoxService::Instance().SetRunner([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request.text ? request.text : L"");
            return (request.buttons & MB_BTN_YES) ? m_answer : int(MB_RESULT_OK);
        });
        // As large as the host makes itself, 513 by 670. It is a plain Static and no PlumeDialog,
        // so the host finds no parent background colour to take over.
        m_area = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 513, 670, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    void TearDown() override
    {
        // The host goes first, because destroying its parent window would take the child window
        // away under the C++ object.
        Close();
        DestroyWindow(m_area);
        MessageBoxService::Instance().SetRunner(nullptr);
        SetDeskboltPowerCalls(nullptr);
        LockTest::TearDown();
    }

    // Returns the page inside a newly created host, or null when creation fails, which callers
    // check with ASSERT. m_host is set before Create, so Close gets hold of the object in either
    // case.
    DeskboltDlg* Open(DeskboltController* controller)
    {
        m_host = new DeskboltMainDlg(m_area, controller, &m_settings);
        if (!m_host->Create())
            return nullptr;
        m_host->ShowWindow(SW_SHOW);
        PumpFor(100);
        return m_host->Page();
    }

    // May run twice: TearDown calls it again after a test that closed the page itself, and then
    // finds m_host null.
    void Close()
    {
        if (m_host) {
            fw::Window::DestroyAndDelete(m_host);
            m_host = nullptr;
        }
    }

    // "?" stands for a row that was never written, as opposed to one holding an empty text.
    std::wstring Row(int row) { return m_settings.ReadSettingString(row, L"?"); }
    std::wstring Text(DeskboltDlg* page, UINT id)
    {
        wchar_t text[128] = {};
        GetDlgItemTextW(page->Hwnd(), id, text, 128);
        return text;
    }
    // Sends what a button sends to its parent when clicked. SendMessage returns after the handler
    // has finished, so results can be checked on the next line.
    void Click(DeskboltDlg* page, UINT id)
    {
        SendMessageW(page->Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page->Hwnd(), id)));
    }

    // A member, so it is registered before SetUp runs and withdrawn only after TearDown.
    ThreadUiHost m_ui;
    HWND m_area = nullptr;
    DeskboltMainDlg* m_host = nullptr;
    std::vector<std::wstring> m_boxes;
    // The reply to boxes with a Yes button; a test sets it to No to decline.
    int m_answer = MB_RESULT_YES;
};

// Takes the place of the power functions, so the shut-down button cannot switch off the test
// machine. The members are static because the functions are handed over without an object; their
// values therefore carry over between tests, and each test resets those it reads.
struct PowerLog {
    static inline bool privilege = true;
    static inline int calls = 0;
    static inline UINT flags = 0;
    static bool Enable() { return privilege; }
    static bool Exit(UINT f, DWORD)
    {
        ++calls;
        flags = f;
        return true;
    }
};
const DeskboltPowerCalls kPowerLog{PowerLog::Enable, PowerLog::Exit};

} // namespace

TEST_F(LockPageTest, LockTimeAndHintRows)
{
    // A lock time outside the list shows "1" and stays until a pick.
    m_settings.WriteSetting(DeskboltController::kRowLockHours, L"3");
    DeskboltDlg* page = Open(nullptr);
    ASSERT_NE(page, nullptr);
    HWND combo = GetDlgItem(page->Hwnd(), IDC_DESKBOLT_LOCKTIME);
    // Of the nine entries, index 0 is half an hour, as the pick below shows, and index 1 is the
    // "1" shown for a value outside the list.
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 9);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Row(DeskboltController::kRowLockHours), L"3");
    // CB_SETCURSEL does not notify the parent, so the message that a user's pick would cause is
    // sent by hand afterwards.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SendMessageW(page->Hwnd(), WM_COMMAND, MAKEWPARAM(IDC_DESKBOLT_LOCKTIME, CBN_SELCHANGE), LPARAM(combo));
    EXPECT_EQ(Row(DeskboltController::kRowLockHours), L"0.5");

    // An empty hint row shows the default text without writing it; the
    // first edit stores what was typed, cut at 40 characters.
    EXPECT_EQ(Text(page, IDC_DESKBOLT_HINT), L"Desk-Bolt Running ...");
    EXPECT_EQ(Row(DeskboltController::kRowHint), L"?");
    EXPECT_EQ(page->StatusText(), L"Desk-Bolt Stopped");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page->Hwnd(), IDC_DESKBOLT_FONT)));
    HWND hint = GetDlgItem(page->Hwnd(), IDC_DESKBOLT_HINT);
    SendMessageW(hint, EM_SETSEL, 0, -1);
    // The text has 42 characters, so its last two, the exclamation marks, fall beyond the limit of
    // 40.
    SendMessageW(hint, EM_REPLACESEL, TRUE, LPARAM(L"Ring Anna on 0123456789, she has the key!!"));
    EXPECT_EQ(Row(DeskboltController::kRowHint), L"Ring Anna on 0123456789, she has the key");
    // A relabel (a language switch) keeps the typed hint.
    page->Relabel();
    EXPECT_EQ(Text(page, IDC_DESKBOLT_HINT), L"Ring Anna on 0123456789, she has the key");

    // Opened again, the lock time in the list is selected and the hint shown.
    Close();
    page = Open(nullptr);
    ASSERT_NE(page, nullptr);
    // Index 0 is the 0.5 picked before closing. The new page object can only know it from the
    // settings.
    EXPECT_EQ(SendMessageW(GetDlgItem(page->Hwnd(), IDC_DESKBOLT_LOCKTIME), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(page, IDC_DESKBOLT_HINT), L"Ring Anna on 0123456789, she has the key");
}

TEST_F(LockPageTest, StartThenStopArmsAndDisarms)
{
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    DeskboltDlg* page = Open(&controller);
    ASSERT_NE(page, nullptr);

    // One button serves both ways: this click arms and the next one disarms.
    Click(page, IDC_DESKBOLT_START_STOP);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(page->IsArmed());
    EXPECT_EQ(Row(DeskboltController::kRowArmed), L"1");
    EXPECT_TRUE(RunValuePresent());
    EXPECT_EQ(Row(DeskboltController::kRowSerial), L"SN-1");
    EXPECT_EQ(page->StatusText(), L"Desk-Bolt Running ...");

    Click(page, IDC_DESKBOLT_START_STOP);
    EXPECT_FALSE(page->IsArmed());
    EXPECT_EQ(Row(DeskboltController::kRowArmed), L"0");
    EXPECT_FALSE(RunValuePresent());
    // Disarming writes the three rows of the unlocking device empty, so none of them reads as "?".
    for (int row : {DeskboltController::kRowVendorId, DeskboltController::kRowProductId, DeskboltController::kRowSerial})
        EXPECT_EQ(Row(row), L"") << row;
    EXPECT_EQ(page->StatusText(), L"Desk-Bolt Stopped");

    // The page opens armed when row 32 says so.
    Click(page, IDC_DESKBOLT_START_STOP);
    Close();
    page = Open(&controller);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsArmed());
}

TEST_F(LockPageTest, NoSerialOrNoLockRefusesToArm)
{
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    Reselect(Stick("", "0781", "5567"));
    // Succeeds without a serial number, so the refusal has to come from the buttons.
    ASSERT_TRUE(controller.RememberUnlockDevice());
    SetDeskboltPowerCalls(&kPowerLog);
    PowerLog::calls = 0;
    // First a running controller that has no serial number, then no controller at all; both must
    // give the same message. The cast gives the two list elements one type.
    for (DeskboltController* lock : {&controller, static_cast<DeskboltController*>(nullptr)}) {
        DeskboltDlg* page = Open(lock);
        ASSERT_NE(page, nullptr);
        for (UINT button : {IDC_DESKBOLT_START_STOP, IDC_DESKBOLT_SHUT_DOWN}) {
            m_boxes.clear();
            Click(page, button);
            ASSERT_EQ(m_boxes.size(), 1u) << button;
            EXPECT_NE(m_boxes[0].find(L"serial number"), std::wstring::npos) << button;
            EXPECT_FALSE(page->IsArmed());
            // A refusal does not touch the row: it was never written, not even with 0.
            EXPECT_EQ(Row(DeskboltController::kRowArmed), L"?");
            EXPECT_FALSE(RunValuePresent());
            EXPECT_EQ(page->StatusText(), L"Desk-Bolt Stopped");
        }
        Close();
    }
    // None of the four clicks, two for each case, may get as far as the power call.
    EXPECT_EQ(PowerLog::calls, 0);
}

TEST_F(LockPageTest, AFailedRunValueIsToldAndLeavesTheLockDisarmed)
{
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    // Makes each write of the Run value fail the way lacking rights would, without changing the
    // registry's permissions.
    DeskboltController::SetRunValueWriter([](HKEY, const wchar_t*, const std::wstring&) -> LSTATUS {
        return ERROR_ACCESS_DENIED;
    });
    DeskboltDlg* page = Open(&controller);
    ASSERT_NE(page, nullptr);
    Click(page, IDC_DESKBOLT_START_STOP);
    // The writer is static and outlasts the controller, so it is put back before the checks.
    DeskboltController::SetRunValueWriter(nullptr);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(L"could not be written"), std::wstring::npos);
    EXPECT_FALSE(page->IsArmed());
    // Unlike the refusal for want of a serial number, this failure leaves the row written, with 0,
    // and the serial row emptied.
    EXPECT_EQ(Row(DeskboltController::kRowArmed), L"0");
    EXPECT_FALSE(RunValuePresent());
    EXPECT_EQ(Row(DeskboltController::kRowSerial), L"");
    EXPECT_EQ(page->StatusText(), L"Desk-Bolt Stopped");
}

TEST_F(LockPageTest, ShutDownArmsThenPowersOffWithoutForcing)
{
    DeskboltController controller(*this);
    ASSERT_TRUE(controller.Initialize(false));
    ASSERT_TRUE(controller.RememberUnlockDevice());
    SetDeskboltPowerCalls(&kPowerLog);
    struct Case {
        bool privilege;
        int calls;
    };
    // Without the shut-down privilege no power call is made; with it there is exactly one.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        PowerLog::privilege = c.privilege;
        PowerLog::calls = 0;
        PowerLog::flags = 0;
        // Both traces of the previous round are cleared, as the second page would otherwise open
        // already armed.
        m_settings.WriteSetting(DeskboltController::kRowArmed, L"0");
        controller.SetRunValue(false);
        DeskboltDlg* page = Open(&controller);
        ASSERT_NE(page, nullptr);
        Click(page, IDC_DESKBOLT_SHUT_DOWN);
        EXPECT_EQ(PowerLog::calls, c.calls) << c.privilege;
        if (c.calls) {
            EXPECT_TRUE(PowerLog::flags & EWX_POWEROFF);
            // Without EWX_FORCE, running programs can still object, for instance because of
            // unsaved work.
            EXPECT_FALSE(PowerLog::flags & EWX_FORCE);
        }
        // Powered off or not, the lock is armed for the next logon and the page says so.
        EXPECT_EQ(Row(DeskboltController::kRowArmed), L"1");
        EXPECT_TRUE(RunValuePresent());
        EXPECT_EQ(Row(DeskboltController::kRowSerial), L"SN-1");
        EXPECT_EQ(page->StatusText(), L"Desk-Bolt Running ...");
        Close();
    }
}

namespace {

// What the dialog asked of the open-file dialog, and what it answers.
struct FileChoice {
    // An empty path plays a dialog that was cancelled.
    static inline std::wstring path;
    // Copies only the structure and not the texts it points to, which is why the title is kept in
    // a string of its own.
    static inline OPENFILENAMEW seen{};
    static inline std::wstring title;
    static inline HWND dialogWindow = nullptr;   // shown to the hook as the file dialog
    static BOOL WINAPI Open(OPENFILENAMEW* request)
    {
        seen = *request;
        title = request->lpstrTitle ? request->lpstrTitle : L"";
        // An Explorer-style hook receives a child of the file dialog, not the dialog itself.
        // Passing the first child makes the hook climb to the parent as it must with the real
        // dialog.
        if (dialogWindow && request->lpfnHook)
            request->lpfnHook(GetWindow(dialogWindow, GW_CHILD), WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(request));
        if (path.empty())
            return FALSE;
        // Cuts the path to the caller's buffer if needed and terminates it in any case.
        lstrcpynW(request->lpstrFile, path.c_str(), static_cast<int>(request->nMaxFile));
        return TRUE;
    }
};

// The centre is enough to recognise a picture: SmallBmp gives its four pixels one colour, so
// stretching does not change it. For an 8 by 8 bitmap the pixel read is (4, 4).
COLORREF CentrePixel(HBITMAP bitmap)
{
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, info.bmWidth / 2, info.bmHeight / 2);
    // A bitmap can be selected into only one memory DC at a time, so it is released before its
    // owner draws with it again.
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

// The lock-picture dialog, modeless, over the page fixture's folders; the
// open-file dialog answered by FileChoice.
class PictureDialogTest : public LockPageTest {
protected:
    void SetUp() override
    {
        LockPageTest::SetUp();
        m_pcPictures = DeskboltController::PictureFolder(m_program);
        m_device = m_folder + L"\\device";
        m_devicePictures = DeskboltController::PictureFolder(m_device);
        // CreateDirectoryW makes one level only, so the device folder comes before the picture
        // folder inside it.
        CreateDirectoryW(m_device.c_str(), nullptr);
        CreateDirectoryW(m_devicePictures.c_str(), nullptr);
        // FileChoice is static and would otherwise keep the answer of the test before.
        FileChoice::path.clear();
        FileChoice::dialogWindow = nullptr;
        SetDeskboltOpenFileCall(FileChoice::Open);
    }

    void TearDown() override
    {
        // The dialog goes while m_area, the parent it was given, still exists; the base destroys
        // that window.
        CloseDialog();
        SetDeskboltOpenFileCall(nullptr);
        LockPageTest::TearDown();
    }

    CDeskboltConfig* OpenDialog()
    {
        m_dialog = new CDeskboltConfig(m_area, m_program, m_device);
        if (!m_dialog->Create())
            return nullptr;
        m_dialog->ShowWindow(SW_SHOW);
        PumpFor(100);
        return m_dialog;
    }

    void CloseDialog()
    {
        if (m_dialog)
            fw::Window::DestroyAndDelete(m_dialog);
        m_dialog = nullptr;
    }

    // Returns when the handler is done, message boxes included, because the runner answers those
    // without waiting.
    void Press(UINT id)
    {
        SendMessageW(m_dialog->Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(m_dialog->Hwnd(), id)));
    }

    std::vector<std::wstring> Rows()
    {
        std::vector<std::wstring> rows;
        CDeskboltList& list = m_dialog->List();
        for (CTreeListItem* item = list.GetRootItem(); item; item = list.GetNextSiblingItem(item))
            rows.push_back(list.GetItemText(item, 0));
        return rows;
    }

    // Hides the Row(int) of LockPageTest: in this fixture a row is an item of the picture list.
    // Returns null when no item has exactly this name.
    CTreeListItem* Row(const std::wstring& name)
    {
        CDeskboltList& list = m_dialog->List();
        for (CTreeListItem* item = list.GetRootItem(); item; item = list.GetNextSiblingItem(item))
            if (name == list.GetItemText(item, 0))
                return item;
        return nullptr;
    }

    // Writes into the scratch folder, outside both picture folders, so adding the file really has
    // to copy it. An existing file of that name is replaced.
    std::wstring Source(const std::wstring& name, const std::string& bytes)
    {
        const std::wstring path = m_folder + L"\\" + name;
        std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
        return path;
    }

    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::wstring m_pcPictures;
    std::wstring m_device;
    std::wstring m_devicePictures;
    CDeskboltConfig* m_dialog = nullptr;
};

} // namespace

TEST_F(PictureDialogTest, AddCopiesToThePcThenTheDeviceAndListsANameOnce)
{
    ASSERT_NE(OpenDialog(), nullptr);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(GetWindowTextLengthW(m_dialog->Hwnd()) > 0, true);

    // A cancelled choice copies nothing and asks nothing.
    Press(IDC_DESKBOLT_CONFIG_ADD);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(FileChoice::title, L"Select image file(s)");
    EXPECT_TRUE(FileChoice::seen.Flags & OFN_EXPLORER);
    EXPECT_TRUE(FileChoice::seen.Flags & OFN_FILEMUSTEXIST);
    EXPECT_TRUE(FileChoice::seen.Flags & OFN_NODEREFERENCELINKS);
    // A filter holds texts separated by nulls, so the string built from it ends after the first
    // one, the text shown to the user.
    EXPECT_EQ(std::wstring(FileChoice::seen.lpstrFilter), L"All (*.jpg;*.jpeg;*.bmp)");

    FileChoice::path = Source(L"red.bmp", SmallBmp(RGB(255, 0, 0)));
    Press(IDC_DESKBOLT_CONFIG_ADD);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(ReadAll(m_pcPictures + L"\\red.bmp"), SmallBmp(RGB(255, 0, 0)));
    EXPECT_EQ(ReadAll(m_devicePictures + L"\\red.bmp"), SmallBmp(RGB(255, 0, 0)));
    // Added again with other bytes under the same name: overwritten, listed once.
    Source(L"red.bmp", SmallBmp(RGB(200, 0, 0)));
    // FileChoice::path still names red.bmp, so only the bytes differ from the first time.
    Press(IDC_DESKBOLT_CONFIG_ADD);
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L"red.bmp"});
    EXPECT_EQ(ReadAll(m_devicePictures + L"\\red.bmp"), SmallBmp(RGB(200, 0, 0)));

    struct Case {
        const wchar_t* name;
        const wchar_t* brokenFolder;   // made a file, so copies into it fail
        const wchar_t* message;
        bool onPc;
    };
    // The PC copy is made first. When the device copy fails, the PC copy and its row stay; when
    // the PC copy fails, nothing is copied to the device and no row appears. The opening words of
    // the message tell the two apart.
    const Case cases[] = {
        {L"green.bmp", L"device", L"Cannot copy ", true},
        {L"blue.bmp", L"pc", L"Unable to copy ", false},
    };
    for (const Case& c : cases) {
        const std::wstring folder = std::wstring(c.brokenFolder) == L"pc" ? m_pcPictures : m_devicePictures;
        const std::wstring aside = folder + L".aside";
        // With a plain file under the folder's name, no path below it can be created, whatever
        // rights the user has.
        ASSERT_TRUE(MoveFileW(folder.c_str(), aside.c_str()));
        std::ofstream(std::filesystem::path(folder)) << "in the way";
        m_boxes.clear();
        FileChoice::path = Source(c.name, SmallBmp(RGB(0, 255, 0)));
        Press(IDC_DESKBOLT_CONFIG_ADD);
        // The real folder is put back before the checks, which look inside it.
        DeleteFileW(folder.c_str());
        ASSERT_TRUE(MoveFileW(aside.c_str(), folder.c_str()));
        ASSERT_EQ(m_boxes.size(), 1u) << c.name;
        // Finding the text from the end but at position 0 only means that the message starts with
        // it.
        EXPECT_EQ(m_boxes[0].rfind(c.message, 0), 0u) << m_boxes[0];
        EXPECT_NE(m_boxes[0].find(FileChoice::path), std::wstring::npos) << m_boxes[0];
        EXPECT_NE(m_boxes[0].find(folder + L"\\" + c.name), std::wstring::npos) << m_boxes[0];
        EXPECT_EQ(Exists(m_pcPictures + L"\\" + c.name), c.onPc) << c.name;
        EXPECT_FALSE(Exists(m_devicePictures + L"\\" + c.name)) << c.name;
        EXPECT_EQ(Row(c.name) != nullptr, c.onPc) << c.name;
    }
}

TEST_F(PictureDialogTest, DeleteAsksThenRemovesBothCopiesAndTellsWhatStayed)
{
    for (const wchar_t* name : {L"a.bmp", L"b.bmp", L"c.bmp", L"pc-only.bmp"}) {
        std::ofstream(std::filesystem::path(m_pcPictures + L"\\" + name), std::ios::binary) << SmallBmp();
        // The fourth picture lies only on the PC, to check that a lacking device copy does not
        // stop the deletion.
        if (std::wstring(name) != L"pc-only.bmp")
            std::ofstream(std::filesystem::path(m_devicePictures + L"\\" + name), std::ios::binary) << SmallBmp();
    }
    ASSERT_NE(OpenDialog(), nullptr);
    ASSERT_EQ(Rows().size(), 4u);
    CDeskboltList& list = m_dialog->List();

    // No selection: nothing is asked or deleted.
    Press(IDC_DESKBOLT_CONFIG_DELETE);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Rows().size(), 4u);

    // No keeps everything.
    list.SelectItem(Row(L"a.bmp"), 0, TRUE);
    m_answer = MB_RESULT_NO;
    Press(IDC_DESKBOLT_CONFIG_DELETE);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(L"permanently delete"), std::wstring::npos);
    EXPECT_TRUE(Exists(m_pcPictures + L"\\a.bmp"));
    EXPECT_TRUE(Exists(m_devicePictures + L"\\a.bmp"));

    // Yes: both copies go; a picture only on the PC loses its row too.
    m_answer = MB_RESULT_YES;
    for (const wchar_t* name : {L"a.bmp", L"pc-only.bmp"}) {
        m_boxes.clear();
        list.SelectItem(Row(name), 0, TRUE);
        Press(IDC_DESKBOLT_CONFIG_DELETE);
        // Only the question appears: a device copy that was never there is not reported as a
        // failure.
        EXPECT_EQ(m_boxes.size(), 1u) << name;
        EXPECT_FALSE(Exists(m_pcPictures + L"\\" + name)) << name;
        EXPECT_FALSE(Exists(m_devicePictures + L"\\" + name)) << name;
        EXPECT_EQ(Row(name), nullptr) << name;
    }

    // A device copy held open cannot go: its row stays and its name is told.
    HANDLE held = CreateFileW((m_devicePictures + L"\\c.bmp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    // Opened with a share mode of 0, the file refuses other opens, deletion included, until the
    // handle is closed.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    m_boxes.clear();
    list.SelectItem(Row(L"b.bmp"), 0, TRUE);
    // FALSE adds c.bmp to the selection, so both pictures go through one deletion.
    list.SelectItem(Row(L"c.bmp"), 0, FALSE);
    Press(IDC_DESKBOLT_CONFIG_DELETE);
    CloseHandle(held);
    // The question comes first, then the report of what stayed.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1], L"Failed to delete:\"\nc.bmp\"");
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L"c.bmp"});
    EXPECT_FALSE(Exists(m_devicePictures + L"\\b.bmp"));
}

TEST_F(PictureDialogTest, QuickSelectionsShowOnlyTheNewestPicture)
{
    // Four distinct colours, so that the centre pixel alone tells which picture is shown.
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255), RGB(250, 200, 0)};
    for (size_t i = 0; i < std::size(colours); ++i)
        std::ofstream(std::filesystem::path(m_pcPictures + L"\\p" + std::to_wstring(i) + L".bmp"), std::ios::binary)
            << SmallBmp(colours[i]);
    // The extension puts it on the list although it cannot be loaded.
    std::ofstream(std::filesystem::path(m_pcPictures + L"\\notes.jpg")) << "a text file, not a picture";
    // A picture another reader has open (an earlier worker, a viewer) still
    // renders: two quick selections of one picture load it at once.
    {
        const std::wstring path = m_pcPictures + L"\\p0.bmp";
        // This reader allows others only to read, which suffices because LoadPictureFile asks for
        // nothing more and itself shares the file fully.
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        HBITMAP rendered = RenderPicturePreview(path, 8, 8);
        CloseHandle(reader);
        ASSERT_NE(rendered, nullptr);
        EXPECT_EQ(CentrePixel(rendered), colours[0]);
        DeleteObject(rendered);
    }
    ASSERT_NE(OpenDialog(), nullptr);
    CDeskboltList& list = m_dialog->List();

    // Twenty selections without a pause: each starts a worker; whatever
    // order they end in, the last selection's picture is the one shown.
    for (int i = 0; i < 20; ++i)
        list.SelectItem(Row(L"p" + std::to_wstring(i % 4) + L".bmp"), 0, TRUE);
    // The last round has i = 19, and 19 % 4 = 3, so the colour of p3.bmp must end up on show.
    const COLORREF last = colours[19 % 4];
    // (The selections are posted: all of them are taken before any worker's picture.)
    ASSERT_TRUE(PumpUntil(
        [&] { return m_dialog->ShownSelection() != 0 && m_dialog->ShownSelection() == m_dialog->SelectionNumber(); },
        20000));
    PumpFor(500);   // late workers of older selections change nothing
    EXPECT_EQ(m_dialog->ShownSelection(), m_dialog->SelectionNumber());
    ASSERT_NE(m_dialog->Preview().GetPictureBitmap(), nullptr);
    EXPECT_EQ(CentrePixel(m_dialog->Preview().GetPictureBitmap()), last);

    // A worker of an older selection that ends last changes nothing.
    HBITMAP stale = CreateBitmap(2, 2, 1, 32, nullptr);
    // One below the current number imitates the message of an older worker. The receiver owns the
    // bitmap it is sent, so the test does not delete it.
    ASSERT_TRUE(PostMessageW(m_dialog->Hwnd(), CDeskboltConfig::kPreviewReady, m_dialog->SelectionNumber() - 1,
                             reinterpret_cast<LPARAM>(stale)));
    PumpFor(200);
    EXPECT_EQ(CentrePixel(m_dialog->Preview().GetPictureBitmap()), last);

    // A picture that does not load leaves the preview as it was.
    const WPARAM shown = m_dialog->ShownSelection();
    list.SelectItem(Row(L"notes.jpg"), 0, TRUE);
    // A worker whose picture does not load posts nothing, so there is no event to wait for and a
    // fixed time has to do.
    PumpFor(1500);
    EXPECT_EQ(m_dialog->ShownSelection(), shown);
    EXPECT_EQ(CentrePixel(m_dialog->Preview().GetPictureBitmap()), last);
}

TEST_F(PictureDialogTest, AnOpenFileDialogIsClosedWithTheDialog)
{
    static bool closed;
    // A static is initialised only once, so a repeated run of the test needs the reset.
    closed = false;
    // Plays the file dialog: a popup with one child, which FileChoice passes to the hook.
    HWND fileDialog = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 5, 5, fileDialog, nullptr, nullptr, nullptr);
    // The inner call runs first: it installs the new procedure and returns the old one, which the
    // outer call stores for the lambda to pass messages on to. The plus sign turns the lambda into
    // a plain function pointer.
    SetWindowLongPtrW(fileDialog, GWLP_USERDATA, SetWindowLongPtrW(fileDialog, GWLP_WNDPROC, LONG_PTR(
        +[](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_CLOSE) {
                closed = true;
                // The request is recorded but not carried out, so the window stays until the test
                // destroys it.
                return 0;
            }
            return CallWindowProcW(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)), hwnd, message,
                                   wParam, lParam);
        })));
    FileChoice::dialogWindow = fileDialog;
    ASSERT_NE(OpenDialog(), nullptr);
    // With an empty path the choice ends as cancelled, but by then the hook has shown the picture
    // dialog which window belongs to the file dialog.
    Press(IDC_DESKBOLT_CONFIG_ADD);
    PumpFor(100);
    EXPECT_FALSE(closed);
    CloseDialog();
    // Lets a close request that was posted, and not sent, arrive before the check.
    PumpFor(200);
    EXPECT_TRUE(closed);
    DestroyWindow(fileDialog);
}
