// Holds the device chooser on the screen for the screenshot check
// (device_chooser_screens.py), which describes two sticks, sets
// ZENTAVO_SCREEN_DIR and unplugs the sticks with hostsim_device. Once the
// list is filled it marks the first row and writes chooser.txt (the
// window's and the rows' screen rectangles); result.txt (the dialog's
// result) when it ends. Skipped in ordinary runs.
#include "device/facade/SharedNotifier.h"
#include "security/device/CSelectDevice.h"
#include "security/device/SecurityDeviceRes.h"
#include "security/device/tests/ChooserTestHost.h"
#include "ui/skin/PlumeSkinManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring g_dir;

std::string Rect(const char* key, HWND window, RECT r)
{
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    char line[128];
    std::snprintf(line, sizeof(line), "%s %ld %ld %ld %ld\n", key, r.left, r.top, r.right, r.bottom);
    return line;
}

} // namespace

TEST(Screens, DeviceChooserWithTwoSticks)
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    if (!dir)
        GTEST_SKIP() << "run by device_chooser_screens.py";
    g_dir = dir;
    ChooserHost host;
    // The program's skin, as the start-up builds it.
    SetDefaultSkinIds(*GetPlumeSkinManager());
    GetPlumeSkinManager()->BuildSkins();
    SetUseSharedDeviceNotifier(true);
    DeviceNotificationEx startup;
    ASSERT_TRUE(startup.GetAdapter()->EnumerateDevices(true, nullptr));
    CSelectDevice dialog;
    static CSelectDevice* s_dialog = &dialog;
    SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        HWND window = s_dialog->Hwnd();
        HWND list = GetDlgItem(window, IDC_SELECT_DEVICE_LIST);
        RECT whole{};
        GetWindowRect(window, &whole);
        char line[128];
        std::snprintf(line, sizeof(line), "window %ld %ld %ld %ld\n", whole.left, whole.top, whole.right, whole.bottom);
        std::string text = line;
        RECT client{};
        GetClientRect(window, &client);
        text += Rect("client", window, client);
        HWND caption = GetDlgItem(window, PlumeDialog::kIdCaptionBar);
        RECT bar{};
        GetClientRect(caption, &bar);
        text += Rect("caption", caption, bar);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        // The first row marked, as a click marks it: the button comes alive.
        SendMessageW(list, LVM_SETSELECTIONMARK, 0, 0);
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = state.stateMask;
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        UpdateWindow(window);
        text += std::string("button ") + (IsWindowEnabled(GetDlgItem(window, IDC_SELECT_DEVICE_USE)) ? "on" : "off") + "\n";
        text += "rows " + std::to_string(count) + "\n";
        for (int i = 0; i < count + 1; ++i) {
            RECT row{LVIR_BOUNDS, 0, 0, 0};
            if (i < count) {
                SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row));
            } else {
                // The empty row under the last one.
                RECT last{LVIR_BOUNDS, 0, 0, 0};
                SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last));
                row = last;
                OffsetRect(&row, 0, last.bottom - last.top);
            }
            text += Rect(i < count ? "row" : "empty", list, row);
            if (i < count) {
                // The list view's own measure of the name against its column.
                wchar_t name[300] = {};
                LVITEMW item{};
                item.iSubItem = 0;
                item.pszText = name;
                item.cchTextMax = 300;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                std::snprintf(line, sizeof(line), "name %d %d\n",
                              static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(name))),
                              static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)));
                text += line;
            }
        }
        text += "end\n";
        WriteScreenFile(g_dir, L"chooser.txt", text);
    });
    const INT_PTR result = dialog.DoModal();
    WriteScreenFile(g_dir, L"result.txt", std::to_string(result) + "\n");
    SetUseSharedDeviceNotifier(false);
    EXPECT_EQ(result, IDCANCEL);
}
