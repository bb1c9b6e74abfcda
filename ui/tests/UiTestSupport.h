#pragma once
// Shared by the UI test programs and the galleries: pixels of the skin's
// bitmaps, and the ready file through which a gallery tells its screenshot
// check what to look for.
#include "platform/framework/windows/Window.h"

#include <windows.h>

#include <string>
#include <vector>

// The colour of a pixel of a bitmap resource of the skin.
COLORREF BitmapPixel(UINT bitmapId, int x, int y);

// A point of a gallery's client area and the colour it must show there.
struct GalleryProbe {
    POINT at;
    COLORREF color;
    std::wstring what;
};

// Writes the ready file: the gallery's screen rectangle, one probe a line
// (x y red green blue what, in screen coordinates), then "end". It is
// written beside path and renamed, so a reader never sees half of it.
bool WriteGalleryReadyFile(const fw::Window& gallery, const std::vector<GalleryProbe>& probes,
                           const std::wstring& path);
// Keeps the gallery above other programs' topmost windows, which may come
// and go meanwhile, until the file done exists (at most 60 s).
void HoldGalleryOnTop(fw::Window& gallery, const wchar_t* done, void (*pump)(DWORD ms));
