#pragma once
// A top-level window in the dialog background colour that hosts skinned
// controls in the UI tests and the gallery, and counts the clicks its
// children report.
#include "platform/framework/windows/Window.h"

#include <map>

class SkinTestHost : public fw::Window {
public:
    // Creates the host visible and topmost at rect (screen coordinates).
    bool CreateHost(const RECT& rect, const wchar_t* title = L"Skin test");
    int Clicks(UINT id) const;
    void ResetClicks() { m_clicks.clear(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

    std::map<UINT, int> m_clicks;
};

// Fills the process-wide skin table with the program's skin and builds the
// shared skins once.
void EnsureSkin();
// Handles the messages queued so far, and those that arrive within ms.
void PumpFor(DWORD ms);
// The colour of a pixel of a window, read from its own window surface.
COLORREF PixelOf(HWND window, int x, int y);
