#pragma once
// Window classes and skin resources shared by the tree-list windows.
#include "platform/framework/gdi/ImageList.h"

// Registers a window class with the default window procedure, the arrow
// cursor and no icon or menu, unless the system knows it already. Throws
// fw::ResourceException when registration fails.
void RegisterTreeListWindowClass(const wchar_t* name, UINT classStyle, HBRUSH background);
// Makes list from bitmap `id` of the program: images cx wide, mask colour
// 0xFF00FF. False when the bitmap or the list cannot be made.
bool LoadTreeListImages(fw::ImageList& list, UINT id, int cx);
// Frames rect as a raised 3-D rectangle: top and left light, bottom and
// right dark.
void DrawRaisedFrame(HDC dc, const RECT& rect, COLORREF light, COLORREF dark);
