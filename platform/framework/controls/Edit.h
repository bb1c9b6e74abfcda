/*
 * Wraps the system edit control, with text, selection and modified flag all held by the control
 * itself.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class Edit : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE)
    {
        return Window::Create(WC_EDITW, L"", style, rect, parent, id, exStyle);
    }
    // 0 and -1 select everything; a start of -1 removes the selection.
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    // With no selection the text goes in at the caret.
    void ReplaceSel(const std::wstring& text, bool canUndo = false)
    {
        SendMessage(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Limits what the user can type, not text the program sets.
    void LimitText(int chars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
    // Returns whether the change succeeded, not the former state.
    bool SetReadOnly(bool readOnly = true) { return SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE) != 0; }
    void SetPasswordChar(wchar_t ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    bool GetModify() const { return SendMessage(EM_GETMODIFY) != 0; }
    void SetModify(bool modified) { SendMessage(EM_SETMODIFY, modified ? TRUE : FALSE); }
};

} // namespace fw
