// The skin gallery: shows every skinned button and static control.
//   ui_gallery.exe                      until the window is closed
//   ui_gallery.exe READY DONE           writes READY (the window's screen
//       rectangle, then one probe a line: x y red green blue what) once
//       painted, then waits (at most 60 s) until the file DONE exists.
#include "platform/framework/MessageLoop.h"
#include "ui/tests/GalleryWindow.h"

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    GalleryWindow gallery;
    if (!gallery.Build(POINT{500, 20}))
        return 1;
    if (argc < 3)
        return fw::RunMessageLoop();

    PumpFor(500);
    gallery.Invalidate();
    gallery.UpdateWindow();
    PumpFor(300);
    const RECT r = gallery.GetWindowRect();
    // Written beside the ready file and renamed, so a reader never sees half of it.
    const std::wstring partial = std::wstring(argv[1]) + L".part";
    FILE* out = _wfopen(partial.c_str(), L"w");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    for (const GalleryWindow::Probe& p : gallery.Probes()) {
        const POINT at = gallery.ClientToScreen(p.at);
        std::fprintf(out, "%ld %ld %d %d %d %ls\n", at.x, at.y, GetRValue(p.color), GetGValue(p.color),
                     GetBValue(p.color), p.what.c_str());
    }
    std::fclose(out);
    if (!::MoveFileExW(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING))
        return 3;
    // Other programs' topmost windows may come and go meanwhile: stay above.
    for (int i = 0; i < 600 && ::GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) {
        gallery.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        PumpFor(100);
    }
    return 0;
}
