/*
 * Paints one bitmap, m_picture, which comes either from Load at the first paint after SetBitmapId
 * or from CopyBitmap at once. AnimateFromRect moves and resizes the window by timer; meanwhile
 * OnPaint stretches the picture to the changing client area, and the last tick replaces it with a
 * copy of the display size so that a plain blit serves again. Mouse handling depends on
 * m_clickMode, and dragging relies on the capture to know when it ends.
 */
#include "ui/pictures/PlumePicture.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

#include <shellapi.h>

namespace {
constexpr UINT_PTR kAnimationTimer = 0;
}

void SetWindowTooltip(fw::ToolTip& tooltip, HWND window, LPCWSTR text, BOOL activate)
{
    if (text == nullptr || window == nullptr)
        return;
    if (!tooltip.Hwnd()) {
        if (!tooltip.Create(window))
            return;
        // Stays inactive until the tool and its text are set.
        tooltip.Activate(false);
        // A maximum width lets the tooltip break long text into several lines.
        tooltip.SetMaxTipWidth(400);
    }
    TOOLINFOW info{};
    // The version-2 size: common controls 5 (no v6 manifest) refuse the full
    // structure of newer headers, version 6 takes either.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = window;
    // The tool is a rectangle of the window, not a window of its own, so the tooltip learns of the
    // mouse through RelayEvent in PreTranslateMessage.
    info.uId = 1;
    ::GetClientRect(window, &info.rect);
    info.lpszText = const_cast<LPWSTR>(text);
    // The tool is added once; later calls only replace its text.
    if (tooltip.GetToolCount() == 0)
        tooltip.SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    tooltip.SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    tooltip.Activate(activate != FALSE);
}

FW_BEGIN_MESSAGE_MAP(PlumePicture, fw::Static)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_TIMER, OnTimer)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
    FW_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    FW_ON(WM_SETCURSOR, OnSetCursor)
FW_END_MESSAGE_MAP()

bool PlumePicture::Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    return fw::Static::Create(text, style | SS_NOTIFY, rect, parent, id);
}

void PlumePicture::PreSubclassWindow()
{
    // A control taken over from a dialog template does not pass through Create, so the style that
    // lets it receive mouse messages is added here.
    ModifyStyle(0, SS_NOTIFY);
}

void PlumePicture::SetBitmapId(UINT bitmapId)
{
    m_bitmapId = bitmapId;
    // Makes the next paint call Load; the old picture is kept until the new one has replaced it.
    m_loaded = false;
    if (m_hwnd != nullptr)
        Invalidate();
}

bool PlumePicture::CopyBitmap(HBITMAP source)
{
    BITMAP bm{};
    if (source == nullptr || ::GetObjectW(source, sizeof(bm), &bm) == 0 || m_hwnd == nullptr)
        return false;
    fw::ClientDc dc(m_hwnd);
    fw::Bitmap copy;
    if (!copy.CreateCompatible(dc, bm.bmWidth, bm.bmHeight))
        return false;
    fw::MemoryDc from(dc);
    fw::MemoryDc to(dc);
    auto sourceInFrom = from.SelectObject(source);
    auto copyInTo = to.SelectObject(copy);
    to.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, from, 0, 0);
    copyInTo.Restore();
    sourceInFrom.Restore();  // the source may be the picture replaced now
    // Replaced only after the copy is complete, so a failure above leaves the previous picture in
    // place.
    m_picture = std::move(copy);
    m_width = bm.bmWidth;
    m_height = bm.bmHeight;
    m_display = GetClientRect();
    m_loaded = true;
    Invalidate();
    return true;
}

// Stretches the skin bitmap to the client size. m_loaded is set at the very end, so after a
// failure the next paint tries again.
bool PlumePicture::Load()
{
    m_parent = GetParent();
    if (m_parent != nullptr)
        ::GetWindowRect(m_parent, &m_parentRect);
    fw::Bitmap loaded;
    loaded.Attach(LoadSkinBitmap(m_bitmapId));
    if (!loaded.IsValid())
        return false;
    m_display = GetClientRect();
    const SIZE size = loaded.GetSize();
    m_width = size.cx;
    m_height = size.cy;
    fw::ClientDc dc(m_hwnd);
    fw::Bitmap picture;
    if (!picture.CreateCompatible(dc, m_display.right, m_display.bottom))
        return false;
    fw::MemoryDc from(dc);
    fw::MemoryDc to(dc);
    const auto loadedInFrom = from.SelectObject(loaded);
    auto pictureInTo = to.SelectObject(picture);
    ::SetStretchBltMode(to, COLORONCOLOR);
    to.StretchBlt(0, 0, m_display.right, m_display.bottom, from, 0, 0, size.cx, size.cy);
    pictureInTo.Restore();
    m_picture = std::move(picture);
    m_loaded = true;
    return true;
}

void PlumePicture::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (!m_loaded && !Load())
        return;
    fw::MemoryDc source(dc);
    const auto pictureInSource = source.SelectObject(m_picture);
    if (m_animating) {
        const RECT client = GetClientRect();
        ::SetStretchBltMode(dc, COLORONCOLOR);
        dc.StretchBlt(0, 0, client.right, client.bottom, source, 0, 0, m_width, m_height);
    } else {
        dc.BitBlt(m_display.left, m_display.top, m_display.right - m_display.left, m_display.bottom - m_display.top,
                  source, 0, 0);
    }
}

// Turns a screen rectangle into position and size: right holds the width and bottom the height.
// With the parent's client origin at screen (100, 200), {110, 220, 310, 320} becomes {10, 20, 200,
// 100}. Without a parent the position stays in screen coordinates.
RECT PlumePicture::ToParentRect(RECT r) const
{
    POINT topLeft{r.left, r.top};
    HWND parent = GetParent();
    if (parent != nullptr)
        ::ScreenToClient(parent, &topLeft);
    return RECT{topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top};
}

// The window must already stand at its final place, because its current rectangle is taken as the
// target.
void PlumePicture::AnimateFromRect(int left, int top, int right, int bottom, int steps)
{
    m_from = ToParentRect(RECT{left, top, right, bottom});
    m_to = ToParentRect(GetWindowRect());
    m_steps = steps;
    m_step = 0;
    m_loaded = true;
    m_animating = true;
    if (steps > 0)
        SetTimer(kAnimationTimer, 30);
    else
        KillTimer(kAnimationTimer);   // an earlier animation's timer would divide by 0 steps
}

void PlumePicture::OnTimer(UINT_PTR id)
{
    // m_inTimer keeps out a tick that arrives while an earlier one is still being handled.
    if (id != kAnimationTimer || m_inTimer)
        return;
    m_inTimer = true;
    if (m_step <= m_steps) {
        // Multiplies before dividing to keep the integer steps even: from 10 to 20 in 4 steps
        // gives 10, 12, 15, 17, 20. Steps 0 to m_steps are all shown, so the tick after them
        // finishes the animation.
        auto at = [this](LONG from, LONG to) { return static_cast<int>(from + (to - from) * m_step / m_steps); };
        SetWindowPos(nullptr, at(m_from.left, m_to.left), at(m_from.top, m_to.top), at(m_from.right, m_to.right),
                     at(m_from.bottom, m_to.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
        Invalidate();
        ++m_step;
    } else {
        KillTimer(kAnimationTimer);
        m_animating = false;
        fw::ClientDc dc(m_hwnd);
        fw::Bitmap final;
        const int w = m_display.right - m_display.left;
        const int h = m_display.bottom - m_display.top;
        // Bakes the picture to its display size, as OnPaint no longer stretches once m_animating
        // is false. If the bitmap cannot be created, the old picture stays.
        if (final.CreateCompatible(dc, w, h)) {
            fw::MemoryDc from(dc);
            fw::MemoryDc to(dc);
            auto pictureInFrom = from.SelectObject(m_picture);
            auto finalInTo = to.SelectObject(final);
            ::SetStretchBltMode(to, COLORONCOLOR);
            to.StretchBlt(0, 0, w, h, from, 0, 0, m_width, m_height);
            finalInTo.Restore();
            pictureInFrom.Restore();  // before the old picture is deleted
            m_picture = std::move(final);
        }
        Invalidate();
    }
    m_inTimer = false;
}

void PlumePicture::OnDestroy()
{
    if (m_animating)
        KillTimer(kAnimationTimer);
    Default();
}

void PlumePicture::OnLButtonDown(UINT, POINT pt)
{
    if (m_clickMode == kClickOpensTarget && !m_target.empty()) {
        ::ShellExecuteW(nullptr, L"open", m_target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (m_clickMode == kClickDragsParent) {
        ::SetCapture(m_hwnd);
        // Set after SetCapture, since a WM_CAPTURECHANGED raised by that call would clear the
        // flag.
        m_dragging = true;
        m_dragStart = pt;
        if (HWND parent = GetParent())
            ::GetWindowRect(parent, &m_parentRect);
    }
    Default();
}

void PlumePicture::OnMouseMove(UINT, POINT pt)
{
    if (m_dragging && m_clickMode == kClickDragsParent) {
        // The picture moves with its parent, so after each step the cursor is back at m_dragStart
        // in client coordinates and the difference is just the newest movement. Pressed at x = 5
        // and moved to 8, the parent goes 3 to the right, and the cursor is at 5 again.
        m_parentRect.left += pt.x - m_dragStart.x;
        m_parentRect.top += pt.y - m_dragStart.y;
        if (HWND parent = GetParent())
            ::SetWindowPos(parent, nullptr, m_parentRect.left, m_parentRect.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Default();
}

void PlumePicture::OnLButtonUp(UINT, POINT)
{
    // Releases the capture only if a drag took it; the flag is cleared first because
    // ReleaseCapture sends WM_CAPTURECHANGED.
    if (m_dragging) {
        m_dragging = false;
        ::ReleaseCapture();
    }
    Default();
}

LRESULT PlumePicture::OnCaptureChanged(WPARAM, LPARAM)
{
    // Losing the capture to another window ends the drag too; otherwise the parent would follow
    // the mouse with no button held.
    m_dragging = false;
    return Default();
}

bool PlumePicture::OnSetCursor(HWND, UINT, UINT)
{
    if (m_cursor == nullptr)
        return Default() != FALSE;
    ::SetCursor(m_cursor);
    // True stops further processing, which would set the default cursor again.
    return true;
}

void PlumePicture::SetTooltipText(LPCWSTR text, BOOL activate)
{
    SetWindowTooltip(m_tooltip, m_hwnd, text, activate);
}

bool PlumePicture::PreTranslateMessage(MSG& msg)
{
    if (m_tooltip.Hwnd())
        m_tooltip.RelayEvent(msg);
    // The second press of a double click arrives as WM_LBUTTONDBLCLK; rewritten before dispatch,
    // it reaches OnLButtonDown like any other press.
    if (msg.hwnd == m_hwnd && msg.message == WM_LBUTTONDBLCLK)
        msg.message = WM_LBUTTONDOWN;
    return false;
}
