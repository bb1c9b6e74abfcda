// Holds a message box and a progress dialog with both bars on the screen for
// the screenshot check (dialog_screens.py), which sets ZENTAVO_SCREEN_DIR.
// For each window it writes <name>.txt with screen rectangles, waits for
// <name>.go and then lets the window end. Skipped in ordinary runs.
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::wstring ScreenDir()
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    return dir ? dir : L"";
}

RECT ScreenRect(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

RECT ClientOnScreen(HWND window)
{
    RECT r{};
    ::GetClientRect(window, &r);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void WriteRects(const std::wstring& name, std::initializer_list<std::pair<const char*, RECT>> rects)
{
    FILE* file = _wfopen((ScreenDir() + L"\\" + name + L".txt").c_str(), L"w");
    ASSERT_NE(file, nullptr);
    for (const auto& [key, r] : rects)
        std::fprintf(file, "%s %ld %ld %ld %ld\n", key, r.left, r.top, r.right, r.bottom);
    std::fclose(file);
}

void WaitForGo(const std::wstring& name)
{
    const std::wstring go = ScreenDir() + L"\\" + name + L".go";
    for (int i = 0; i < 600 && ::GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(50);
}

} // namespace

TEST(Screens, MessageBoxAndProgressDialogWithBothBars)
{
    if (ScreenDir().empty())
        GTEST_SKIP() << "only for the screenshot check";
    TestUiHost host;
    {
        BoxAnswerer user(L"Zentavo", Answer::Enter, false, [](HWND box) {
            // Painted through before the screenshot, however busy the machine:
            // the pictures load at their first paint.
            ::RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::Sleep(300);
            const RECT client = ClientOnScreen(box);
            WriteRects(L"box", {{"window", ScreenRect(box)}, {"client", client}});
            WaitForGo(L"box");
        });
        ShowAppMessageBox(nullptr, L"Do you want to synchronize your files now?\nThis may take a few minutes.",
                          MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL, 330, 317, L"Do not show this message again", 0);
    }
    IoProgressDlg dlg;
    dlg.SetTitle(L"Synchronizing");
    dlg.SetLine1Text(L"Copying My Documents");
    dlg.SetLine2Text(L"report.doc");
    dlg.SetCancelable(TRUE);
    dlg.SetSubProgressVisible(TRUE);
    dlg.SetWaitForWindow();
    std::thread worker([&] {
        dlg.BeginProgress(100);
        dlg.StepProgress(60);
        dlg.BeginSubProgress(10);
        dlg.StepSubProgress(3);
        const HWND window = WaitForOwnWindow(L"Synchronizing", 10000);
        ::Sleep(500);
        WriteRects(L"progress", {{"window", ScreenRect(window)},
                                 {"main", ScreenRect(::GetDlgItem(window, IDC_PROGRESS_MAIN_BAR))},
                                 {"sub", ScreenRect(::GetDlgItem(window, IDC_PROGRESS_SUB_BAR))}});
        WaitForGo(L"progress");
        dlg.EndProgress(TRUE);
    });
    dlg.RunModal(nullptr, FALSE);
    worker.join();
    EXPECT_FALSE(dlg.HasFailed());
}
