/*
 * Drives a list-view control by messages: a method fills a zeroed LVCOLUMNW or LVITEMW on the
 * stack, sends it, and turns the reply into an index, a bool or text. The send is synchronous, so
 * the structure and the caller's string need to live just until it returns. No row or column data
 * is cached here; the control holds it.
 */
#include "platform/framework/controls/ListView.h"

namespace fw {

int ListView::InsertColumn(int index, const std::wstring& title, int width, int format)
{
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    column.iSubItem = index;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

int ListView::InsertItem(int index, const std::wstring& text, int image, LPARAM data)
{
    LVITEMW item{};
    // LVIF_IMAGE is left out for a negative image, so the control then ignores iImage.
    item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0u);
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.iImage = image;
    item.lParam = data;
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListView::SetItemText(int item, int subItem, const std::wstring& text)
{
    LVITEMW lv{};
    lv.iSubItem = subItem;
    lv.pszText = const_cast<wchar_t*>(text.c_str());
    return SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)) != FALSE;
}

std::wstring ListView::GetItemText(int item, int subItem) const
{
    std::wstring text(256, L'\0');
    for (;;) {
        LVITEMW lv{};
        lv.iSubItem = subItem;
        lv.pszText = text.data();
        lv.cchTextMax = static_cast<int>(text.size());
        auto n = static_cast<size_t>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                                 reinterpret_cast<LPARAM>(&lv)));
        // A reply that fills the buffer may have been cut, so the text is taken when at least one
        // character is spare: with 256 characters, 254 is returned, while 255 doubles the buffer
        // to 512 and asks again.
        if (n + 1 < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

LPARAM ListView::GetItemData(int item) const
{
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    // A failed query gives 0, the same as an item whose stored data is 0.
    if (SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv)) == FALSE)
        return 0;
    return lv.lParam;
}

bool ListView::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW lv{};
    lv.state = state;
    // Bits outside mask keep their present value.
    lv.stateMask = mask;
    return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)) != FALSE;
}

} // namespace fw
