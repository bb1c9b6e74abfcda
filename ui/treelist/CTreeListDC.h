#pragma once
// Off-screen drawing for the tree-list windows: drawing goes into a bitmap
// of the target's clip box, in the target's coordinates, and is copied onto
// the target when the object goes away. A printing target is drawn on
// directly.
#include <windows.h>

class CTreeListDC {
public:
    explicit CTreeListDC(HDC target);
    ~CTreeListDC();
    CTreeListDC(const CTreeListDC&) = delete;
    CTreeListDC& operator=(const CTreeListDC&) = delete;

    HDC Get() const noexcept { return m_memory != nullptr ? m_memory : m_target; }
    const RECT& ClipBox() const noexcept { return m_clip; }

private:
    HDC m_target;
    HDC m_memory = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    RECT m_clip{};
};
