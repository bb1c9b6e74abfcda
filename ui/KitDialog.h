#pragma once
// Base of the control kit's own dialogs until the skinned dialog frame takes
// its place: the style bits of the skinned frame that these dialogs use
// (erase background, border, caption bar) drawn plainly, and the caption
// metrics their layouts depend on.
#include "platform/framework/Dialog.h"

class KitDialog : public fw::Dialog {
public:
    static constexpr UINT kEraseBackground = 0x01;
    static constexpr UINT kBorder = 0x02;
    static constexpr UINT kRoundedCorners = 0x04;
    static constexpr UINT kCaptionBar = 0x08;

    KitDialog(UINT templateId, HWND parent) : fw::Dialog(templateId, parent) {}

    // Before the window is created.
    void AddDialogStyle(UINT flags) { m_style |= flags; }
    UINT GetDialogStyle() const { return m_style; }
    int CaptionTop() const { return 6; }
    int CaptionHeight() const { return 20; }

protected:
    bool OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);

    FW_DECLARE_MESSAGE_MAP()

private:
    UINT m_style = 0;
};
