// Holds a compression toggle's progress dialog on screen for the screenshot
// check (toggle_screens.py), which sets ZENTAVO_SCREEN_DIR to a folder that
// holds device\Reports. Once the folder has been copied to the host, the
// test writes toggle.txt with the dialog's screen rectangle and waits for
// toggle.go; then the toggle goes on to its end. Skipped in ordinary runs.
#include "storage/filesystem/FileSystemManager.h"
#include "ui/IoProgressDlg.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

const wchar_t kTitle[] = L"Compressing Reports";

std::wstring ScreenDir()
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_SCREEN_DIR");
    return dir ? dir : L"";
}

// The real steps, with a pause for the screenshot after the backup copy.
class PausingOperations : public TreeOperations {
public:
    bool CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress) override
    {
        const bool copied = TreeOperations::CopyTree(source, target, progress);
        if (!paused) {
            paused = true;
            const HWND window = WaitForOwnWindow(kTitle, 10000);
            ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::Sleep(500);
            RECT r{};
            ::GetWindowRect(window, &r);
            FILE* file = _wfopen((ScreenDir() + L"\\toggle.txt").c_str(), L"w");
            std::fprintf(file, "window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
            std::fclose(file);
            const std::wstring go = ScreenDir() + L"\\toggle.go";
            for (int i = 0; i < 1200 && ::GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
                ::Sleep(50);
        }
        return copied;
    }
    bool paused = false;
};

} // namespace

TEST(ToggleScreen, CompressUnderTheProgressDialog)
{
    if (ScreenDir().empty())
        GTEST_SKIP() << "only for the screenshot check";
    TestUiHost host;
    const std::wstring host_temp = ScreenDir() + L"\\host";
    ::CreateDirectoryW(host_temp.c_str(), nullptr);
    PausingOperations operations;
    FileSystemManager manager;
    manager.SetTempFolder(host_temp.c_str());
    manager.SetTreeOperations(&operations);
    IoProgressDlg dialog;
    dialog.SetTitle(kTitle);
    EXPECT_TRUE(manager.ToggleCompression(true, (ScreenDir() + L"\\device\\Reports").c_str(), L"", &dialog));
    EXPECT_TRUE(operations.paused);
    manager.CloseArchive();
}
