#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class ToolTip : public Window {
public:
    using Window::Create;
    // A top-level tip window owned by `owner`.
    bool Create(HWND owner, DWORD style = TTS_ALWAYSTIP | TTS_NOPREFIX)
    {
        return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr);
    }
    // A tool for the whole of window `tool` (TTF_IDISHWND | TTF_SUBCLASS).
    bool AddTool(HWND tool, const std::wstring& text)
    {
        TOOLINFOW info = ToolFor(tool);
        info.uFlags |= TTF_SUBCLASS;
        info.lpszText = const_cast<wchar_t*>(text.c_str());
        return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != FALSE;
    }
    void UpdateTipText(HWND tool, const std::wstring& text)
    {
        TOOLINFOW info = ToolFor(tool);
        info.lpszText = const_cast<wchar_t*>(text.c_str());
        SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    }
    void DelTool(HWND tool)
    {
        TOOLINFOW info = ToolFor(tool);
        SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    void Activate(bool active) { SendMessage(TTM_ACTIVATE, active ? TRUE : FALSE); }
    void RelayEvent(MSG& msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg)); }
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

private:
    TOOLINFOW ToolFor(HWND tool) const
    {
        TOOLINFOW info{};
        // The version-2 size: common controls 5 (no v6 manifest) refuse the full
        // structure of newer headers, version 6 takes either.
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        info.uFlags = TTF_IDISHWND;
        info.hwnd = ::GetParent(tool) != nullptr ? ::GetParent(tool) : tool;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        return info;
    }
};

} // namespace fw
