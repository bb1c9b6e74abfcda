#pragma once
// Where the lock's dialogs put their template controls, in pixels.
#include <windows.h>

#include <cstddef>

struct ControlPlacement {
    UINT id;
    int x, y, cx, cy;
};

template <std::size_t N>
void PlaceControls(HWND dialog, const ControlPlacement (&places)[N])
{
    for (const ControlPlacement& p : places)
        ::MoveWindow(::GetDlgItem(dialog, static_cast<int>(p.id)), p.x, p.y, p.cx, p.cy, FALSE);
}
