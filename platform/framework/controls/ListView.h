/*
 * Declares a list-view window whose calls are thin, typed wrappers over LVM_ messages sent to the
 * control. Create makes the window; after that columns, then items, then sub-item texts are filled
 * in, and queries go straight to the control. Items are addressed by their current index, which
 * shifts when an earlier one is inserted or deleted, so lasting identity belongs in the data given
 * to InsertItem.
 */
#pragma once
#include "platform/framework/windows/Window.h"

#include <commctrl.h>

namespace fw {

class ListView : public Window {
public:
    using Window::Create;
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE)
    {
        return Window::Create(WC_LISTVIEWW, L"", style, rect, parent, id, exStyle);
    }
    int InsertColumn(int index, const std::wstring& title, int width, int format = LVCFMT_LEFT);
    // Index of the new item or -1.
    int InsertItem(int index, const std::wstring& text, int image = -1, LPARAM data = 0);
    bool SetItemText(int item, int subItem, const std::wstring& text);
    std::wstring GetItemText(int item, int subItem) const;
    bool DeleteItem(int item) { return SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)) != FALSE; }
    bool DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != FALSE; }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    LPARAM GetItemData(int item) const;
    bool SetItemState(int item, UINT state, UINT mask);
    // Returns just the state bits named in mask; the others come back as zero.
    UINT GetItemState(int item, UINT mask) const
    {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
    }
    int GetNextItem(int start, UINT flags) const
    {
        // The search begins after start, so -1 includes the first item; the result is -1 when
        // nothing matches.
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
    }
    bool EnsureVisible(int item) { return SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE) != FALSE; }
    DWORD SetExtendedStyle(DWORD styles)
    {
        // The zero WPARAM means no mask: the whole extended style is replaced, and bits missing
        // from styles are cleared. The previous style is returned.
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(styles)));
    }
    HIMAGELIST SetImageList(HIMAGELIST list, int which = LVSIL_SMALL)
    {
        // Returns the list used before. Unless the control has LVS_SHAREIMAGELISTS, it destroys
        // its image lists when it is itself destroyed.
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                                                        reinterpret_cast<LPARAM>(list)));
    }
    HWND GetHeader() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
    bool SetColumnWidth(int column, int width)
    {
        return SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)) != FALSE;
    }
    bool GetItemRect(int item, RECT& rect, int code = LVIR_BOUNDS) const
    {
        // LVM_GETITEMRECT reads the wanted part of the item from rect.left before it overwrites
        // the rectangle, so this store must precede the send.
        rect.left = code;
        return SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect)) != FALSE;
    }
    int HitTest(POINT pt) const
    {
        // The point is in client coordinates; the reply is the item index, or -1 when the point is
        // on no item.
        LVHITTESTINFO info{};
        info.pt = pt;
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    }
};

} // namespace fw
