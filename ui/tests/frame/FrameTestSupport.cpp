/*
 * Builds the shared skin and gives the tests a timed message loop and readers for window and brush
 * colours.
 */
#include "FrameTestSupport.h"

#include "ui/skin/PlumeSkinManager.h"

#include <commctrl.h>

namespace frame_test {

void EnsureSkin()
{
    // The initializer of a static runs once, so later calls do nothing, even after a failed build.
    static const bool built = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
        ::InitCommonControlsEx(&icc);
        SetDefaultSkinIds(*GetPlumeSkinManager());
        return GetPlumeSkinManager()->BuildSkins();
    }();
    (void)built;
}

void Pump(DWORD ms)
{
    // The tick count may wrap past zero, so the loop tests the signed difference to this value
    // instead of comparing the two.
    const DWORD end = ::GetTickCount() + ms;
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (static_cast<LONG>(end - ::GetTickCount()) > 0);
}

COLORREF WindowPixel(HWND hwnd, int x, int y)
{
    ::UpdateWindow(hwnd);
    HDC dc = ::GetDC(hwnd);
    const COLORREF color = ::GetPixel(dc, x, y);
    ::ReleaseDC(hwnd, dc);
    return color;
}

COLORREF BrushColor(HBRUSH brush)
{
    LOGBRUSH lb{};
    ::GetObjectW(brush, sizeof(lb), &lb);
    return lb.lbColor;
}

}  // namespace frame_test
