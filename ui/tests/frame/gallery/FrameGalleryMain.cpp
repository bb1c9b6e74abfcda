// The frame gallery: a framed skinned dialog with the frame family's controls.
//   ui_frame_gallery.exe               until the window is closed
//   ui_frame_gallery.exe READY DONE    writes READY (the window's screen
//       rectangle, then one probe a line: x y red green blue what, then
//       "end") once painted, then waits (at most 60 s) until the file DONE exists.
#include "FrameGallery.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/tests/frame/FrameTestSupport.h"

#include <shellapi.h>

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
    if (!WriteGalleryReadyFile(gallery, gallery.Probes(), argv[1]))
        return 2;
    HoldGalleryOnTop(gallery, argv[2], frame_test::Pump);
    return 0;
}
