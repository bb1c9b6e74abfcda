#pragma once
// Off-screen drawing for the tree-list windows: drawing goes into a bitmap
// of the target's clip box, in the target's coordinates, and is copied onto
// the target when the object goes away. A printing target is drawn on
// directly.
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"

#include <windows.h>

#include <optional>

class CTreeListDC {
public:
    explicit CTreeListDC(HDC target);
    ~CTreeListDC();
    CTreeListDC(const CTreeListDC&) = delete;
    CTreeListDC& operator=(const CTreeListDC&) = delete;

    HDC Get() const noexcept { return m_memory ? m_memory->Get() : m_target; }
    const RECT& ClipBox() const noexcept { return m_clip; }

private:
    HDC m_target;
    RECT m_clip{};
    // In this order: the bitmap is put back out of the DC before it goes.
    std::optional<fw::MemoryDc> m_memory;
    fw::Bitmap m_bitmap;
    fw::SelectedObject m_bitmapInMemory;
};
