// The skin gallery: shows every skinned button and static control.
//   ui_gallery.exe                      until the window is closed
//   ui_gallery.exe READY DONE           writes READY (the window's screen
//       rectangle, then one probe a line: x y red green blue what, then
//       "end") once painted, then waits (at most 60 s) until the file DONE exists.
#include "platform/framework/windows/MessageLoop.h"
#include "ui/tests/GalleryWindow.h"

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
    if (!WriteGalleryReadyFile(gallery, gallery.Probes(), argv[1]))
        return 2;
    HoldGalleryOnTop(gallery, argv[2], PumpFor);
    return 0;
}
