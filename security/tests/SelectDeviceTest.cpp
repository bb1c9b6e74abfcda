/*
 * Drives the real device chooser dialog against a device tree described in a text file. TreeFile
 * publishes that file's path in the registry, ChooserHost stands in for the application window,
 * and RunChooser uses a timer to run a test's script while the dialog is open. The scripts read
 * the list and send the window messages a user or Windows would send; the checks on the outcome
 * follow once the dialog has closed. The size formatting test needs none of this.
 */
#include "device/facade/SharedNotifier.h"
#include "device/light/UsbAdapterLight.h"
#include "security/device/CSelectDevice.h"
#include "security/device/SecurityDeviceRes.h"
#include "ui/AppUiHost.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The start-up window's part in these tests: texts from the English language
// library, the open-dialog stack and the splash.
class ChooserHost : public IAppUiHost {
public:
    ChooserHost()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring folder(self);
        // Cuts the program's name but keeps the backslash, so the library name can be appended
        // directly.
        folder.resize(folder.find_last_of(L'\\') + 1);
        m_language = LoadLibraryExW((folder + L"LangENG.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        SetAppUiHost(this);
    }
    ~ChooserHost() override
    {
        SetAppUiHost(nullptr);
        if (m_language)
            FreeLibrary(m_language);
    }
    std::wstring GetString(UINT id) override
    {
        const wchar_t* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the string inside the loaded
        // library instead of copying it. That text need not end in a null, so the returned length
        // decides where it stops.
        const int length = m_language ? LoadStringW(m_language, id, reinterpret_cast<LPWSTR>(&text), 0) : 0;
        return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
    }
    void PushDialog(HWND window) override { stack.push_back(window); }
    void RemoveDialog(HWND window) override { std::erase(stack, window); }
    bool HideSplash() override
    {
        ++splashHides;
        return false;
    }

    std::vector<HWND> stack;
    int splashHides = 0;

private:
    HMODULE m_language = nullptr;
};

class TreeFile {
public:
    explicit TreeFile(const std::string& text)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path = std::wstring(folder) + L"zentavo-chooser-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        Write(text);
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vrokmar\\Zentavo\\HostSim", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr);
        // The size of a REG_SZ value is in bytes and includes the terminating null, hence the + 1
        // and the multiplication.
        RegSetValueExW(key, L"DeviceTree", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~TreeFile()
    {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Vrokmar\\Zentavo\\HostSim", L"DeviceTree");
        DeleteFileW(path.c_str());
    }
    void Write(const std::string& text)
    {
        FILE* file = _wfopen(path.c_str(), L"wb");
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    std::wstring path;
};

// The first stick has one disk with volume K. The second has a disk with volume L and a CD-ROM
// drive with volume M, so three volumes should give two rows.
const char kTwoSticks[] =
    "device serial=S1 vid=0781 pid=5567\n"
    "disk vendor=SanDisk product=Cruzer number=3 name=\"SanDisk Cruzer USB Device\"\n"
    "volume letter=K type=2 size=1000\n"
    "device serial=S2 vid=090C pid=1000\n"
    "disk vendor=Generic product=Flash number=4 name=\"Generic Flash USB Device\"\n"
    "volume letter=L type=2 size=2000\n"
    "disk class=cdrom vendor=Generic product=Autorun number=0\n"
    "volume letter=M type=5 ondisk=yes\n";

// Runs the chooser modally; script runs once inside its modal loop.
INT_PTR RunChooser(CSelectDevice& dialog, const std::function<void(CSelectDevice&)>& script)
{
    // A timer callback cannot capture anything, so the script and the dialog reach it through
    // statics, which are set again on each run.
    static const std::function<void(CSelectDevice&)>* s_script;
    static CSelectDevice* s_dialog;
    s_script = &script;
    s_dialog = &dialog;
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
        // The timer is stopped before the script runs. A script that pumps messages itself would
        // otherwise let the timer fire again and start the script a second time.
        KillTimer(nullptr, id);
        if (s_dialog->Hwnd())
            (*s_script)(*s_dialog);
    });
    const INT_PTR result = dialog.DoModal();
    // Needed when the dialog closes before the 200 ms are over; otherwise the timer would fire
    // later with pointers to objects that are gone.
    KillTimer(nullptr, timer);
    return result;
}

std::wstring ItemText(HWND list, int item, int column)
{
    wchar_t text[256] = {};
    LVITEMW lv{};
    lv.iSubItem = column;
    lv.pszText = text;
    lv.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    return text;
}

// Setting the state makes the list notify its parent, as a user's click would, so the dialog can
// react to the new selection.
void MarkRow(HWND list, int row)
{
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = state.stateMask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

class SelectDeviceTest : public ::testing::Test {
protected:
    // The host member is constructed before this and destroyed after TearDown, so it is in place
    // for the whole test.
    void SetUp() override { SetUseSharedDeviceNotifier(true); }
    void TearDown() override { SetUseSharedDeviceNotifier(false); }
    ChooserHost host;
};

} // namespace

TEST(SelectDeviceSize, MegabytesUpToOneGibibyte)
{
    struct Case { uint64_t bytes; const wchar_t* text; };
    // Exactly 2^30 bytes is still shown in megabytes, as 1024.00; one byte more switches to
    // gigabytes and rounds to 1.00. 3 << 29 is 1.5 times 2^30, and 5 << 19 is 2.5 times 2^20. Each
    // text starts with a space.
    const Case cases[] = {
        {0, L" 0.00 MB"},
        {1ull << 30, L" 1024.00 MB"},
        {(1ull << 30) + 1, L" 1.00 GB"},
        {3ull << 29, L" 1.50 GB"},
        {5ull << 19, L" 2.50 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSelectDevice::FormatSize(c.bytes), c.text) << c.bytes;
}

TEST_F(SelectDeviceTest, ListsTheSticksAndADoubleClickChoosesOne)
{
    TreeFile tree(kTwoSticks);
    DeviceNotificationEx startup;
    IUSBAdapter& adapter = *startup.GetAdapter();
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    // Enumerating two sticks must leave none selected, so the device checked at the end can only
    // come from the chooser.
    ASSERT_FALSE(adapter.HasDevice());

    CSelectDevice dialog;
    // Filled inside the script, because the dialog's controls no longer exist once DoModal
    // returns.
    std::vector<std::wstring> rows, sizes;
    BOOL enabledBefore = TRUE, enabledAfter = FALSE;
    bool pushed = false;
    const INT_PTR result = RunChooser(dialog, [&](CSelectDevice& d) {
        HWND list = GetDlgItem(d.Hwnd(), IDC_SELECT_DEVICE_LIST);
        HWND use = GetDlgItem(d.Hwnd(), IDC_SELECT_DEVICE_USE);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            rows.push_back(ItemText(list, i, 0));
            sizes.push_back(ItemText(list, i, 1));
        }
        pushed = host.stack.size() == 1 && host.stack[0] == d.Hwnd();
        enabledBefore = IsWindowEnabled(use);
        MarkRow(list, 0);
        enabledAfter = IsWindowEnabled(use);
        // Moves the selection to row 1 so that it agrees with the row named in the double-click
        // below.
        MarkRow(list, 1);
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = IDC_SELECT_DEVICE_LIST;
        click.hdr.code = NM_DBLCLK;
        click.iItem = 1;
        SendMessageW(d.Hwnd(), WM_NOTIFY, IDC_SELECT_DEVICE_LIST, reinterpret_cast<LPARAM>(&click));
    });
    EXPECT_EQ(result, IDOK);
    // The CD-ROM drive of the second stick is not listed.
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"(K:) SanDisk Cruzer USB Device", L"(L:) Generic Flash USB Device"}));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_TRUE(pushed);
    EXPECT_TRUE(host.stack.empty());
    EXPECT_EQ(host.splashHides, 1);
    EXPECT_FALSE(enabledBefore);
    EXPECT_TRUE(enabledAfter);
    // The handle is compared with the drive letter of the chosen row, L for row 1.
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('L'));
}

TEST_F(SelectDeviceTest, UnpluggingTheLastDeviceCancels)
{
    TreeFile tree(kTwoSticks);
    DeviceNotificationEx startup;
    ASSERT_TRUE(startup.GetAdapter()->EnumerateDevices(true, nullptr));
    CSelectDevice dialog;
    int rowsAfterFirst = -1;
    const INT_PTR result = RunChooser(dialog, [&](CSelectDevice& d) {
        HWND list = GetDlgItem(d.Hwnd(), IDC_SELECT_DEVICE_LIST);
        HWND watcher = FindWindowW(L"WinNotifClass", L"WinNotif");
        auto remove = [&](char letter) {
            DEV_BROADCAST_VOLUME volume{};
            volume.dbcv_size = sizeof(volume);
            volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
            // Bit 0 stands for drive A, so K sets bit 10 (0x400) and L sets bit 11 (0x800).
            volume.dbcv_unitmask = 1u << (letter - 'A');
            SendMessageW(watcher, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
        };
        // The tree is emptied before either removal is announced. The count of 1 below therefore
        // expects L to stay listed until its own message arrives, even though the file no longer
        // names it.
        tree.Write("");
        remove('K');
        MSG msg;
        // Handles messages posted by the first removal, so that the row count is read after their
        // effect.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        rowsAfterFirst = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        // No button is pressed after this; losing the last row has to end the dialog with
        // IDCANCEL.
        remove('L');
    });
    EXPECT_EQ(rowsAfterFirst, 1);
    EXPECT_EQ(result, IDCANCEL);
}
