#pragma once
// A child window that shows its parent's background behind itself: the
// first time each part of the transparent rectangle becomes visible, before
// the control paints over it, its screen content (what the parent painted)
// is captured and shown from then on. UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

class PlumeTransparentWnd : public fw::Window {
public:
    PlumeTransparentWnd() = default;
    ~PlumeTransparentWnd() override = default;

    // Rectangle in client coordinates; drops what was captured so far.
    void SetTransparentRect(const RECT& rect);
    // Captures what is newly visible, then paints the captured background;
    // nothing until SetTransparentRect.
    void PaintBackground(HDC dc);
    const RECT& GetTransparentRect() const { return m_rect; }

protected:
    // Focus hand-over of a disabled control: only when it held the focus
    // (disabling sends WM_CANCELMODE while it still has it).
    void NoteFocusBeforeDisable() { m_focusAtCancel = ::GetFocus() == m_hwnd; }
    void PassFocusOnDisable();

private:
    RECT m_rect{};
    fw::Region m_pending;
    fw::Bitmap m_image;
    bool m_focusAtCancel = false;
};

// DrawText flags of labels and hyperlinks from the static styles.
UINT StaticTextFormat(DWORD style);
