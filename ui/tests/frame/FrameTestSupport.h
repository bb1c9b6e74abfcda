#pragma once
// Shared by the frame tests: the program's skin, message pumping and pixel
// reading of windows on the Xvfb display.
#include "ui/tests/UiTestSupport.h"

#include <windows.h>

namespace frame_test {

// Fills the skin manager with the program's ids and builds the skins (once).
void EnsureSkin();
// Runs the message loop of this thread for about ms milliseconds.
void Pump(DWORD ms = 50);
using ::BitmapPixel;
// The colour shown at a client point of a window (after it has painted).
COLORREF WindowPixel(HWND hwnd, int x, int y);
// The colour of a solid brush.
COLORREF BrushColor(HBRUSH brush);

}  // namespace frame_test
