#pragma once
// A PlumeButton that, while the mouse is over it, writes an explanation
// (a string number of the language library) into a separate text control,
// and writes a default string there when the mouse leaves. UI thread only.
#include "ui/buttons/PlumeButton.h"

class CButtonTips : public PlumeButton {
public:
    CButtonTips() = default;

    void SetTipWindow(HWND tipWindow) { m_tipWindow = tipWindow; }
    // The string shown while the mouse is over the button; with alsoDefault
    // also the one shown when it leaves.
    void SetTipText(UINT stringId, BOOL alsoDefault);
    void SetDefaultTipText(UINT stringId) { m_defaultText = stringId; }

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnTipMouseMove(UINT flags, POINT pt);
    LRESULT OnTipMouseLeave(WPARAM wParam, LPARAM lParam);
    void ShowString(UINT stringId);

    bool m_armed = true;
    HWND m_tipWindow = nullptr;
    UINT m_hoverText = 0;
    UINT m_defaultText = 0;
};
