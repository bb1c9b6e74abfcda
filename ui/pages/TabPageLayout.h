#pragma once
// The layout of a host page's tab row and sub-pages, shared by every host
// page with a tab row (security, browser and mail pages): the tab buttons
// centred in a row at the top, the frame 1220 below them and every page
// filling the frame's width. UI thread only.
#include "platform/framework/dialogs/Dialog.h"

class PlumeButton;

constexpr UINT kTabPageFrameId = 1220;
constexpr int kTabButtonWidth = 155;
constexpr int kTabButtonHeight = 24;
constexpr int kTabRowTop = 28;
constexpr int kTabFrameTop = 51;
constexpr int kTabPageHeight = 346;

// Skins and places the n buttons (state bitmaps of the tab row, text colours
// 41, 40 and 42), places the host's frame 1220 and sizes each page.
void LayoutTabPages(fw::Window& host, int buttonCount, PlumeButton* const* buttons, int pageCount,
                    fw::Window* const* pages);
