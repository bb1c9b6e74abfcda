#pragma once
// The hidden child window that creates the band's toolbar and sends the
// toolbar's notifications back to it (message number + kReflectBase). The
// toolbar's own message handling sees every message of this window first.
// UI thread.
#include "sigilboxie/BandToolBarCtrl.h"

namespace sigilboxie {

class CReflectionWnd : public fw::Window {
public:
    explicit CReflectionWnd(sigilbox::SigilboxLibrary& library) noexcept : m_toolbar(library) {}
    ~CReflectionWnd() override;

    // As a child of `parent` over `rect`, child style only (never shown);
    // true when the toolbar inside it exists afterwards.
    bool Create(HWND parent, const RECT& rect);
    CBandToolBarCtrl& ToolBar() noexcept { return m_toolbar; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int OnCreate(CREATESTRUCTW& create);

    CBandToolBarCtrl m_toolbar;

    FW_DECLARE_MESSAGE_MAP()
};

} // namespace sigilboxie
