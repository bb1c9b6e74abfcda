/*
 * Drawing goes to a memory bitmap when one can be made and otherwise straight to the target, which
 * covers printers, an empty clip box and a failed allocation; the destructor copies back only if
 * m_memory still exists.
 */
#include "ui/treelist/CTreeListDC.h"

CTreeListDC::CTreeListDC(HDC target) : m_target(target)
{
    ::GetClipBox(target, &m_clip);
    if (::GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER)
        return;
    const int cx = m_clip.right - m_clip.left;
    const int cy = m_clip.bottom - m_clip.top;
    if (cx <= 0 || cy <= 0)
        return;
    m_memory.emplace(target);
    if (!m_memory->IsValid() || !m_bitmap.CreateCompatible(target, cx, cy)) {
        m_memory.reset();
        return;
    }
    // Moving the origin puts target point (left, top) on bitmap pixel (0, 0), so callers keep
    // using target coordinates.
    m_bitmapInMemory = m_memory->SelectObject(m_bitmap);
    ::SetWindowOrgEx(*m_memory, m_clip.left, m_clip.top, nullptr);
}

CTreeListDC::~CTreeListDC()
{
    if (!m_memory)
        return;
    ::BitBlt(m_target, m_clip.left, m_clip.top, m_clip.right - m_clip.left, m_clip.bottom - m_clip.top, *m_memory,
             m_clip.left, m_clip.top, SRCCOPY);
}
