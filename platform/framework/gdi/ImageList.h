/*
 * Keeps an image list handle together with a flag that tells Reset whether to destroy it. Create
 * sets the flag, Borrow leaves it clear, and Detach or a move hands the handle on and leaves the
 * source empty. Adding and drawing pass the handle straight to the common controls, so a
 * successful Create or a Borrow comes first.
 */
#pragma once
// Owner of an HIMAGELIST (or a borrowed one, such as a list view's).
#include <windows.h>

#include <commctrl.h>

#include <utility>

namespace fw {

class ImageList {
public:
    ImageList() noexcept = default;
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;
    ImageList(ImageList&& other) noexcept
        : m_list(std::exchange(other.m_list, nullptr)), m_owned(std::exchange(other.m_owned, false)) {}
    ImageList& operator=(ImageList&& other) noexcept
    {
        // Without this test a move onto itself would destroy the list and end up empty.
        if (this != &other) {
            Reset();
            m_list = std::exchange(other.m_list, nullptr);
            m_owned = std::exchange(other.m_owned, false);
        }
        return *this;
    }
    ~ImageList() { Reset(); }

    HIMAGELIST Get() const noexcept { return m_list; }
    operator HIMAGELIST() const noexcept { return m_list; }

    // flags: ILC_COLOR32 | ILC_MASK and the like.
    bool Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        // The former list goes first, so a failed Create leaves the object empty.
        Reset();
        m_list = ::ImageList_Create(cx, cy, flags, initial, grow);
        m_owned = m_list != nullptr;
        return m_list != nullptr;
    }
    void Borrow(HIMAGELIST list) noexcept
    {
        // Reset also clears m_owned, which keeps the borrowed list from being destroyed later.
        Reset();
        m_list = list;
    }
    HIMAGELIST Detach() noexcept
    {
        m_owned = false;
        return std::exchange(m_list, nullptr);
    }
    void Reset() noexcept
    {
        if (m_list != nullptr && m_owned)
            ::ImageList_Destroy(m_list);
        m_list = nullptr;
        m_owned = false;
    }

    // Index of the new image, or -1. The bitmaps are copied.
    int Add(HBITMAP image, HBITMAP mask = nullptr) { return ::ImageList_Add(m_list, image, mask); }
    // The bitmap's width decides how many images are added: 16 wide in a list of 8 wide images
    // gives two, and the first one's index is returned.
    int AddMasked(HBITMAP image, COLORREF maskColor) { return ::ImageList_AddMasked(m_list, image, maskColor); }
    // Index -1 appends the icon instead of replacing an image.
    int AddIcon(HICON icon) { return ::ImageList_ReplaceIcon(m_list, -1, icon); }
    int GetCount() const { return ::ImageList_GetImageCount(m_list); }
    bool Draw(int index, HDC dc, int x, int y, UINT style = ILD_NORMAL) const
    {
        return ::ImageList_Draw(m_list, index, dc, x, y, style) != FALSE;
    }
    // Images after the removed one move down by one index; -1 removes them all.
    bool Remove(int index) { return ::ImageList_Remove(m_list, index) != FALSE; }

private:
    HIMAGELIST m_list = nullptr;
    bool m_owned = false;
};

} // namespace fw
