#pragma once
// The program's icon (resource 100 of the resource module) in its two sizes, as
// the suite's own dialogs put it on their caption. The small one is owned
// and destroyed here; the big one is a shared icon of the module.
#include "platform/framework/windows/Module.h"

#include <windows.h>

class ProgramIcons {
public:
    ProgramIcons()
    {
        const HINSTANCE module = fw::ResourceModule();
        m_big = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
        m_small = static_cast<HICON>(
            ::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, LR_VGACOLOR));
    }
    ~ProgramIcons()
    {
        if (m_small)
            ::DestroyIcon(m_small);
    }
    ProgramIcons(const ProgramIcons&) = delete;
    ProgramIcons& operator=(const ProgramIcons&) = delete;

    // Sets both on the window; the window must not outlive this object.
    void SetOn(HWND window) const
    {
        ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_big));
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_small));
    }

private:
    static constexpr UINT kProgramIcon = 100;

    HICON m_big = nullptr;
    HICON m_small = nullptr;
};
