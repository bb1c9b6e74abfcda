// Holds a compression toggle's progress dialog on screen for the screenshot
// check (toggle_screens.py), which sets ZENTAVO_SCREEN_DIR to a folder that
// holds device\Reports. Once the folder has been copied to the host, the
// test writes toggle.txt with the dialog's screen rectangle and waits for
// toggle.go; then the toggle goes on to its end. Skipped in ordinary runs.
#include "ScreenPause.h"
#include "storage/filesystem/FileSystemManager.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const wchar_t kTitle[] = L"Compressing Reports";

std::wstring ScreenDir()
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    return dir ? dir : L"";
}

} // namespace

TEST(ToggleScreen, CompressUnderTheProgressDialog)
{
    if (ScreenDir().empty())
        GTEST_SKIP() << "only for the screenshot check";
    TestUiHost host;
    const std::wstring host_temp = ScreenDir() + L"\\host";
    ::CreateDirectoryW(host_temp.c_str(), nullptr);
    PausingOperations operations(kTitle, ScreenDir());
    FileSystemManager manager;
    manager.SetTempFolder(host_temp.c_str());
    manager.SetTreeOperations(&operations);
    IoProgressDlg dialog;
    dialog.SetTitle(kTitle);
    EXPECT_TRUE(manager.ToggleCompression(true, (ScreenDir() + L"\\device\\Reports").c_str(), L"", &dialog));
    EXPECT_TRUE(operations.paused);
    manager.CloseArchive();
}
