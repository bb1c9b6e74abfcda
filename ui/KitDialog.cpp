/*
 * Paints the dialog's background, title strip and two-line border by hand inside the client area,
 * each part switched by a bit of m_style. The hit test then reports the painted strip as a
 * caption, which lets the user drag the window by it. Painting and hit testing both take the
 * strip's height from CaptionTop() + CaptionHeight(), 6 + 20 = 26 pixels, so the two must change
 * together.
 */
#include "ui/KitDialog.h"

#include "platform/framework/Dc.h"

FW_BEGIN_MESSAGE_MAP(KitDialog, fw::Dialog)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_NCHITTEST, OnNcHitTest)
FW_END_MESSAGE_MAP()

bool KitDialog::OnEraseBkgnd(HDC dc)
{
    if (!(m_style & kEraseBackground))
        return true;
    const RECT client = GetClientRect();
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

void KitDialog::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    const RECT client = GetClientRect();
    if (m_style & kCaptionBar) {
        RECT bar{0, 0, client.right, CaptionTop() + CaptionHeight()};
        dc.FillSolidRect(bar, RGB(40, 70, 120));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.SelectObject(GetFont());
        RECT text{CaptionTop() + 4, CaptionTop(), client.right - 8, bar.bottom};
        dc.DrawText(GetWindowText(), text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    if (m_style & kBorder) {
        HBRUSH outer = ::CreateSolidBrush(RGB(99, 99, 99));
        dc.FrameRect(client, outer);
        ::DeleteObject(outer);
        RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        dc.FrameRect(inner, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    }
}

LRESULT KitDialog::OnNcHitTest(WPARAM, LPARAM lParam)
{
    // Screen coordinates are negative on a monitor left of or above the primary one; the casts to
    // short restore the sign that LOWORD and HIWORD drop.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    pt = ScreenToClient(pt);
    const RECT client = GetClientRect();
    if ((m_style & kCaptionBar) && pt.y >= 0 && pt.y < CaptionTop() + CaptionHeight() && pt.x >= 0 &&
        pt.x < client.right)
        return HTCAPTION;
    return Default();
}
