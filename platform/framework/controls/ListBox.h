/*
 * Wraps the system list box in the same way for each call: one LB_ message out, its reply
 * converted. The control holds the items, and GetText alone asks twice, first for the length.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <string>

namespace fw {

class ListBox : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE)
    {
        return Window::Create(L"LISTBOX", L"", style, rect, parent, id, exStyle);
    }
    // Index of the new item, or LB_ERR / LB_ERRSPACE.
    int AddString(const std::wstring& text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()))); }
    // Index -1 appends, and LBS_SORT is not applied.
    int InsertString(int index, const std::wstring& text)
    {
        return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str())));
    }
    int DeleteString(int index) { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    // Meant for single-selection list boxes; LB_ERR means nothing is selected.
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // Clearing with -1 makes the control answer LB_ERR even on success, so that case counts as
    // true.
    bool SetCurSel(int index) { return SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)) != LB_ERR || index == -1; }
    std::wstring GetText(int index) const
    {
        const LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
        if (length == LB_ERR)
            return {};
        // Room for the terminator as well: a 5-character item needs 6, and the string is then
        // trimmed to the 5 copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT n = SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(n == LB_ERR ? 0 : static_cast<size_t>(n));
        return text;
    }
    bool SetItemData(int index, LPARAM data) { return SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), data) != LB_ERR; }
    LPARAM GetItemData(int index) const { return static_cast<LPARAM>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index))); }
    // Compares whole items, ignoring case; the search wraps round to the top after the last item.
    int FindStringExact(const std::wstring& text, int after = -1) const
    {
        return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text.c_str())));
    }
};

} // namespace fw
