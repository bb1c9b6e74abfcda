#pragma once
// Wrappers over the standard controls: a Window whose Create supplies the
// class name, plus one-call helpers. Subclass them (SubclassDlgItem) for
// controls of a dialog template.
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class Button : public Window {
public:
    using Window::Create;
    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return Window::Create(WC_BUTTONW, text.c_str(), style, rect, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(bool pushed) { SendMessage(BM_SETSTATE, pushed ? TRUE : FALSE); }
    void SetButtonStyle(UINT style, bool redraw = true) { SendMessage(BM_SETSTYLE, style, redraw ? TRUE : FALSE); }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HICON SetIcon(HICON icon)
    {
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    void Click() { SendMessage(BM_CLICK); }
};

} // namespace fw
