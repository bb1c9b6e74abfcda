/*
 * Creates a static control for text or an image and swaps the image it shows.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class Static : public Window {
public:
    using Window::Create;
    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF)
    {
        return Window::Create(WC_STATICW, text.c_str(), style, rect, parent, id);
    }
    // SS_BITMAP / SS_ICON statics; return the image shown before.
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        // The previous bitmap is handed back, not deleted, so the caller has to free it if it owns
        // it; the same goes for SetIcon.
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HICON SetIcon(HICON icon)
    {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
};

} // namespace fw
