#pragma once
// The band's toolbar: one "Save Password" button whose arrow opens the menu
// of the store library's list and About box. Its notifications come back
// to it from the reflection window, raised by kReflectBase. UI thread.
#include "platform/com/ComPtr.h"
#include "platform/framework/gdi/ImageList.h"
#include "platform/framework/windows/Window.h"
#include "sigilboxie/PassKeeper.h"

#include <exdisp.h>

namespace sigilboxie {

// What the reflection window adds to a child's WM_COMMAND, WM_NOTIFY and
// other notifications when it sends them back to the child.
inline constexpr UINT kReflectBase = 0x2000;

class CBandToolBarCtrl : public fw::Window {
public:
    // Child, visible, clip siblings and children, tab stop, tooltips, flat,
    // transparent, top, no resize, no parent alignment, no divider.
    static constexpr DWORD kStyle = 0x5601894D;
    // Drop-down arrows drawn, mixed buttons.
    static constexpr DWORD kExtendedStyle = 0x9;

    explicit CBandToolBarCtrl(sigilbox::SigilboxLibrary& library) noexcept : m_library(library), m_keeper(library) {}
    // Destroys its window when it still exists (the browser may have moved
    // it out of the reflection window).
    ~CBandToolBarCtrl() override;

    // Holds `browser` (a reference of its own) in place of the earlier one;
    // null lets go.
    void SetBrowser(IWebBrowser2* browser) { m_browser = com::ComPtr<IWebBrowser2>(browser); }
    IWebBrowser2* Browser() const noexcept { return m_browser.Get(); }
    // Saves and fills the pages of this toolbar's browser window.
    PassKeeper& Keeper() noexcept { return m_keeper; }

    // Loads the language modules, then creates the toolbar from toolbar
    // resource `resourceId` (type 241) and bitmap 205 with the button text
    // 765 in list style; the button 40000 gets a drop-down arrow. The
    // window, or nullptr (resource or bitmap missing, no window).
    HWND CreateToolBar(HWND parent, UINT resourceId, bool leadingSeparator, DWORD style);

    // The reflection window offers each of its own messages here first.
    bool ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        return DispatchToMaps(msg, wParam, lParam, result);
    }

private:
    LRESULT OnReflectedCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnReflectedNotify(WPARAM wParam, LPARAM lParam);
    void ShowMenu();
    void OnSavedLogins();
    void OnAbout();

    sigilbox::SigilboxLibrary& m_library;
    PassKeeper m_keeper;
    com::ComPtr<IWebBrowser2> m_browser;
    fw::ImageList m_images;
    UINT m_resourceId = 0;
    bool m_leadingSeparator = false;

    FW_DECLARE_MESSAGE_MAP()
};

} // namespace sigilboxie
