/*
 * Wraps the header control, passing the caller's HDITEMW straight through, so its mask decides
 * which fields are read or written.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class Header : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return Window::Create(WC_HEADERW, L"", style, rect, parent, id);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    // The caller sets the mask first and, for text, also supplies the buffer and its size.
    bool GetItem(int index, HDITEMW& item) const
    {
        return SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != FALSE;
    }
    bool SetItem(int index, const HDITEMW& item)
    {
        return SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != FALSE;
    }
    // Returns the new index or -1; an index past the end appends.
    int InsertItem(int index, const HDITEMW& item)
    {
        return static_cast<int>(SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    // The rectangle is in the header's client coordinates.
    bool GetItemRect(int index, RECT& rect) const
    {
        return SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)) != FALSE;
    }
};

} // namespace fw
