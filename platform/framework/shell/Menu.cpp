/*
 * Loads or creates a menu and swaps it in only once that has succeeded, so a failed call keeps the
 * menu held before. The static functions change items of the HMENU they are given and turn the
 * differing failure values of the Win32 calls into a bool. Track hands the choice back as its
 * result.
 */
#include "platform/framework/shell/Menu.h"

#include "platform/framework/windows/Module.h"

namespace fw {

void Menu::Reset() noexcept
{
    // DestroyMenu takes the pop-ups inside the menu with it, so handles got from SubMenu end here
    // too.
    if (m_menu != nullptr)
        ::DestroyMenu(m_menu);
    m_menu = nullptr;
}

bool Menu::Load(UINT id, HINSTANCE module)
{
    HMENU menu = ::LoadMenuW(module != nullptr ? module : ResourceModule(), MAKEINTRESOURCEW(id));
    if (menu == nullptr)
        return false;
    Reset();
    m_menu = menu;
    return true;
}

bool Menu::CreatePopup()
{
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr)
        return false;
    Reset();
    m_menu = menu;
    return true;
}

bool Menu::Append(HMENU menu, UINT id, const std::wstring& text)
{
    return ::AppendMenuW(menu, MF_STRING, id, text.c_str()) != FALSE;
}

bool Menu::AppendSeparator(HMENU menu)
{
    return ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
}

bool Menu::Check(HMENU menu, UINT id, bool checked)
{
    // The call returns the item's previous state, and unchecked is 0, so only -1 means that the
    // item does not exist.
    return ::CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) != static_cast<DWORD>(-1);
}

bool Menu::Enable(HMENU menu, UINT id, bool enabled)
{
    return ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)) != -1;
}

bool Menu::SetText(HMENU menu, UINT id, const std::wstring& text)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    // The cast is needed because the same structure also serves for reading text; setting does not
    // write through it.
    info.dwTypeData = const_cast<wchar_t*>(text.c_str());
    return ::SetMenuItemInfoW(menu, id, FALSE, &info) != FALSE;
}

bool Menu::Remove(HMENU menu, UINT id)
{
    return ::RemoveMenu(menu, id, MF_BYCOMMAND) != FALSE;
}

std::wstring Menu::GetText(HMENU menu, UINT id)
{
    wchar_t text[256] = {};
    const int n = ::GetMenuStringW(menu, id, text, 256, MF_BYCOMMAND);
    // Text beyond 255 characters is cut; a missing item gives an empty string.
    return std::wstring(text, n > 0 ? static_cast<size_t>(n) : 0);
}

UINT Menu::Track(HMENU popup, HWND owner, POINT screen, UINT flags)
{
    ::SetForegroundWindow(owner);
    // TPM_RETURNCMD makes the BOOL carry the command id. An item with id 0 could not be told from
    // a dismissed menu.
    const BOOL chosen = ::TrackPopupMenu(popup, flags | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner,
                                         nullptr);
    ::PostMessageW(owner, WM_NULL, 0, 0);   // lets the menu close on the next click elsewhere
    return static_cast<UINT>(chosen);
}

} // namespace fw
