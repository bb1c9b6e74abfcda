#pragma once
// Bitmap and layout helpers shared by the skinned controls and the pages.
#include "platform/framework/gdi/GdiObject.h"

struct PlumeRect {
    int x;
    int y;
    int width;
    int height;
};

// Loads a bitmap resource of the program's module (nullptr when missing).
HBITMAP LoadSkinBitmap(UINT bitmapId);
// Size of a bitmap resource of the program; 0 x 0 when it does not exist.
SIZE GetBitmapSize(UINT bitmapId);
// Replaces the bitmap by an 8-bit grey copy (palette entry i = grey i);
// false, bitmap unchanged, when the copy cannot be made.
bool ToGrayscaleBitmap(fw::Bitmap& bitmap);
// SetWindowPos with SWP_NOZORDER (and SWP_NOACTIVATE).
bool PlaceWindow(HWND wnd, int x, int y, int cx, int cy);
bool PlaceWindowRect(HWND wnd, const PlumeRect& r);
// Hands the focus of a control on: to the next tab stop of its parent, or
// to the parent when there is none.
void PassFocusOn(HWND wnd);
