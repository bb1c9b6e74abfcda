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
    m_memory = ::CreateCompatibleDC(target);
    m_bitmap = m_memory != nullptr ? ::CreateCompatibleBitmap(target, cx, cy) : nullptr;
    if (m_bitmap == nullptr) {
        if (m_memory != nullptr)
            ::DeleteDC(m_memory);
        m_memory = nullptr;
        return;
    }
    m_oldBitmap = ::SelectObject(m_memory, m_bitmap);
    ::SetWindowOrgEx(m_memory, m_clip.left, m_clip.top, nullptr);
}

CTreeListDC::~CTreeListDC()
{
    if (m_memory == nullptr)
        return;
    ::BitBlt(m_target, m_clip.left, m_clip.top, m_clip.right - m_clip.left, m_clip.bottom - m_clip.top, m_memory,
             m_clip.left, m_clip.top, SRCCOPY);
    ::SelectObject(m_memory, m_oldBitmap);
    ::DeleteObject(m_bitmap);
    ::DeleteDC(m_memory);
}
