// The frame gallery: a framed skinned dialog with the frame family's controls.
//   ui_frame_gallery.exe               until the window is closed
//   ui_frame_gallery.exe READY DONE    writes READY (the window's screen
//       rectangle, then one probe a line: x y red green blue what, then
//       "end") once painted, then waits (at most 60 s) until the file DONE exists.
#include "FrameGallery.h"
#include "platform/framework/MessageLoop.h"
#include "ui/tests/frame/FrameTestSupport.h"

#include <shellapi.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    frame_test::EnsureSkin();
    FrameGallery gallery;
    if (!gallery.Build(POINT{20, 560}))
        return 1;
    if (argc < 3)
        return fw::RunMessageLoop();

    frame_test::Pump(600);
    gallery.Invalidate();
    gallery.UpdateWindow();
    frame_test::Pump(300);
    const RECT r = gallery.GetWindowRect();
    FILE* out = _wfopen(argv[1], L"w");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    for (const FrameGallery::Probe& p : gallery.Probes()) {
        const POINT at = gallery.ClientToScreen(p.at);
        std::fprintf(out, "%ld %ld %d %d %d %ls\n", at.x, at.y, GetRValue(p.color), GetGValue(p.color),
                     GetBValue(p.color), p.what.c_str());
    }
    std::fprintf(out, "end\n");
    std::fclose(out);
    for (int i = 0; i < 600 && ::GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) {
        gallery.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        frame_test::Pump(100);
    }
    return 0;
}
