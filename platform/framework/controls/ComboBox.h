/*
 * Wraps the system combo box: each method turns its arguments into one CB_ message and converts
 * the reply, so items and selection live in the control and not in this class. Only GetLBText
 * needs two messages, one for the length and one for the text.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class ComboBox : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return Window::Create(WC_COMBOBOXW, L"", style, rect, parent, id);
    }
    // Index of the new item, or CB_ERR / CB_ERRSPACE.
    int AddString(const std::wstring& text)
    {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    // Index -1 appends. Unlike AddString, this does not sort, even with CBS_SORT.
    int InsertString(int index, const std::wstring& text)
    {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index),
                                            reinterpret_cast<LPARAM>(text.c_str())));
    }
    // Returns the number of items left, or CB_ERR for a bad index.
    int DeleteString(int index) { return static_cast<int>(SendMessage(CB_DELETESTRING, static_cast<WPARAM>(index))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // Index -1 clears the selection and returns CB_ERR although nothing failed.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    std::wstring GetLBText(int index) const
    {
        LRESULT len = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
        if (len == CB_ERR)
            return {};
        // One more for the terminator the control writes: "abc" has length 3, needs 4 characters
        // and is cut back to 3 below.
        std::wstring text(static_cast<size_t>(len) + 1, L'\0');
        LRESULT n = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        // CB_ERR is negative, so a failed read gives an empty string.
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }
    // Matches whole items without regard to case, starting after the given index; -1 searches from
    // the top.
    int FindStringExact(const std::wstring& text, int after = -1) const
    {
        return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after),
                                            reinterpret_cast<LPARAM>(text.c_str())));
    }
    bool SetItemData(int index, LPARAM data)
    {
        return SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), data) != CB_ERR;
    }
    LPARAM GetItemData(int index) const { return SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)); }
    // index -1: the selection field.
    int SetItemHeight(int index, int height)
    {
        return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
    }
    int GetItemHeight(int index) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
    void ShowDropDown(bool show = true) { SendMessage(CB_SHOWDROPDOWN, show ? TRUE : FALSE); }
    bool GetDroppedState() const { return SendMessage(CB_GETDROPPEDSTATE) != 0; }
};

} // namespace fw
