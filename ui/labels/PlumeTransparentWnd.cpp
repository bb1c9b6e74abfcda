/*
 * Imitates transparency by copying the parent's pixels from the screen into a bitmap before the
 * control draws over them. SetTransparentRect starts with the whole rectangle pending; each
 * PaintBackground call captures the pending part that is visible, removes it from the pending
 * region and paints the bitmap. A derived control must therefore call PaintBackground before its
 * own drawing. The focus helpers work as a pair, one noting the focus and the other passing it on.
 */
#include "ui/labels/PlumeTransparentWnd.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

UINT StaticTextFormat(DWORD style)
{
    // The static types are numbers, not separate bits, so they are masked and compared whole;
    // types other than right and centre come out left-aligned.
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_RIGHT)
        return DT_RIGHT | DT_WORDBREAK;
    return DT_WORDBREAK | (type == SS_CENTER ? DT_CENTER : 0);
}

void PlumeTransparentWnd::SetTransparentRect(const RECT& rect)
{
    m_rect = rect;
    m_pending.Reset();
    m_image.Reset();
    m_pending.CreateRect(rect);
    // Without a window there is no bitmap, and PaintBackground does nothing until this is called
    // again with one.
    if (m_hwnd != nullptr) {
        fw::ClientDc dc(m_hwnd);
        m_image.CreateCompatible(dc, rect.right - rect.left, rect.bottom - rect.top);
    }
}

void PlumeTransparentWnd::PaintBackground(HDC dc)
{
    if (!m_pending.IsValid() || !m_image.IsValid())
        return;
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    fw::Region visible;
    visible.CreateRect(RECT{0, 0, 0, 0});
    // The system region is in screen coordinates and is moved to client ones: with the client
    // origin at (200, 150), a screen x of 210 becomes 10. If it cannot be had, the whole client
    // area counts as visible.
    if (::GetRandomRgn(dc, visible, SYSRGN) == 1) {
        POINT origin{0, 0};
        ::ClientToScreen(m_hwnd, &origin);
        ::OffsetRgn(visible, -origin.x, -origin.y);
    } else {
        visible.Reset();
        visible.CreateRect(GetClientRect());
    }
    RECT box{};
    if (visible.Combine(m_pending, RGN_AND) && ::GetRgnBox(visible, &box) != NULLREGION) {
        fw::MemoryDc image(dc);
        const auto imageInImage = image.SelectObject(m_image);
        // The bitmap's origin is the rectangle's corner, so the clip is a copy of the region
        // shifted by that corner. It protects parts captured earlier from being overwritten with
        // the control's own pixels.
        fw::Region clip;
        clip.CreateRect(RECT{0, 0, 0, 0});
        ::CombineRgn(clip, visible, nullptr, RGN_COPY);
        ::OffsetRgn(clip, -m_rect.left, -m_rect.top);
        image.SelectClipRgn(clip);
        image.BitBlt(0, 0, w, h, dc, m_rect.left, m_rect.top);
        image.SelectClipRgn(nullptr);
        // Captured parts leave the pending region, so later paints do not take the control's own
        // drawing for background.
        m_pending.Combine(visible, RGN_DIFF);
    }
    // The capturing DC has gone out of scope by now; a bitmap can be selected into one memory DC
    // at a time.
    fw::MemoryDc image(dc);
    const auto imageInImage = image.SelectObject(m_image);
    ::BitBlt(dc, m_rect.left, m_rect.top, w, h, image, 0, 0, SRCCOPY);
}

void PlumeTransparentWnd::PassFocusOnDisable()
{
    const bool hadFocus = m_focusAtCancel || ::GetFocus() == m_hwnd;
    // Cleared at once so that a noted focus counts for one disabling and not for a later one.
    m_focusAtCancel = false;
    if (hadFocus)
        PassFocusOn(m_hwnd);
}
