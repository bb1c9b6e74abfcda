#pragma once
// Menu: owner of an HMENU (a menu resource or a pop-up made at run time),
// the item changes the windows need, and tracking a pop-up. UI thread.
#include <windows.h>

#include <string>
#include <utility>

namespace fw {

class Menu {
public:
    Menu() noexcept = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    Menu(Menu&& other) noexcept : m_menu(std::exchange(other.m_menu, nullptr)) {}
    Menu& operator=(Menu&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_menu = std::exchange(other.m_menu, nullptr);
        }
        return *this;
    }
    ~Menu() { Reset(); }

    HMENU Get() const noexcept { return m_menu; }
    operator HMENU() const noexcept { return m_menu; }
    void Reset() noexcept;

    // Menu resource `id` of `module` (nullptr: ResourceModule()).
    bool Load(UINT id, HINSTANCE module = nullptr);
    bool CreatePopup();
    // The pop-up at `position`, owned by this menu (nullptr when none).
    HMENU SubMenu(int position) const { return ::GetSubMenu(m_menu, position); }

    // Item changes on `menu` (this menu or one of its pop-ups), by command id.
    static bool Append(HMENU menu, UINT id, const std::wstring& text);
    static bool AppendSeparator(HMENU menu);
    static bool Check(HMENU menu, UINT id, bool checked);
    static bool Enable(HMENU menu, UINT id, bool enabled);
    static bool SetText(HMENU menu, UINT id, const std::wstring& text);
    static bool Remove(HMENU menu, UINT id);
    static std::wstring GetText(HMENU menu, UINT id);

    // Runs `popup` at `screen` for `owner` (brought to the foreground first,
    // so that a click elsewhere closes it, as a tray menu needs) and returns
    // the chosen command id, 0 when none. The owner gets WM_INITMENUPOPUP
    // but no WM_COMMAND.
    static UINT Track(HMENU popup, HWND owner, POINT screen, UINT flags = TPM_RIGHTBUTTON);

private:
    HMENU m_menu = nullptr;
};

} // namespace fw
