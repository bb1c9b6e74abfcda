/*
 * Draws a progress bar from two bitmaps and lets it serve as a slider. A change of position,
 * maximum, style or border colour only invalidates the window. The next paint has Prepare build an
 * empty and a filled image of client size if they are not ready, then copies the filled one up to
 * the edge that belongs to the position and the empty one from there on. Scale, border, overlay
 * and marker are drawn over them in that order. With the slider style, the mouse sets the position
 * through Slide, which also notifies the owner or parent.
 */
#include "ui/progress/PlumeProgressBar.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/progress/PlumeProgressMath.h"

FW_BEGIN_MESSAGE_MAP(PlumeProgressBar, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
FW_END_MESSAGE_MAP()

namespace {

constexpr COLORREF kMarker = RGB(142, 176, 208);

}  // namespace

PlumeProgressBar::PlumeProgressBar()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_scaleText = colors.GetColor(37);
    m_unused = colors.GetColor(38);
    m_border = colors.GetColor(39);
}

void PlumeProgressBar::PreSubclassWindow()
{
    // Without SS_NOTIFY a static control is transparent to hit testing, and the slider would get
    // no mouse messages.
    ModifyStyle(0, SS_NOTIFY);
}

void PlumeProgressBar::SetBitmaps(UINT emptyId, UINT filledId)
{
    m_emptyId = emptyId;
    m_filledId = filledId;
}

void PlumeProgressBar::AddProgressStyle(UINT flags)
{
    m_style |= flags;
    // The flags decide how BuildImage lays out the images and whether Prepare loads the overlay,
    // so images built under the old flags cannot be kept.
    m_prepared = false;
    if (m_hwnd)
        Invalidate();
}

void PlumeProgressBar::SetBorderColor(COLORREF color)
{
    m_border = color;
    if (m_hwnd)
        Invalidate();
}

void PlumeProgressBar::SetMax(float maximum)
{
    m_max = maximum;
    if (m_hwnd)
        Invalidate();
}

void PlumeProgressBar::SetPos(float value)
{
    value = PlumeProgressMath::ClampPosition(value, m_max);
    if (value == m_pos)
        return;
    m_pos = value;
    if (m_hwnd)
        Invalidate();
}

// The return value is judged before clamping. At 95 of 100 a delta of 5 gives 100 and true; the
// next one gives 105, leaves the bar at 100 and returns false, which tells a caller to wrap
// around.
bool PlumeProgressBar::StepIt(UINT delta)
{
    const float next = m_pos + (delta != 0 ? static_cast<float>(delta) : m_step);
    SetPos(next);
    return next <= m_max;
}

bool PlumeProgressBar::BuildImage(HDC windowDc, UINT id, fw::Bitmap& image) const
{
    fw::Bitmap source;
    source.Attach(LoadSkinBitmap(id));
    if (!source.IsValid())
        return false;
    const int w = m_client.right - m_client.left;
    const int h = m_client.bottom - m_client.top;
    if (!image.CreateCompatible(windowDc, w, h))
        return false;
    const SIZE size = source.GetSize();
    fw::MemoryDc target(windowDc);
    fw::MemoryDc from(windowDc);
    const auto imageInTarget = target.SelectObject(image);
    const auto sourceInFrom = from.SelectObject(source);
    int y = 0;
    int height = h;
    // The image keeps its own height, centred on a plain background: a 12 pixel image in a 20
    // pixel bar starts at y 4.
    if (m_style & kStyleOwnHeight) {
        target.FillSolidRect(RECT{0, 0, w, h}, GetPlumeColorTable().GetColor(1));
        height = size.cy;
        y = (h - height) / 2;
    }
    if (!(m_style & kStyleFromRight)) {
        target.StretchBlt(0, y, w, height, from, 0, 0, size.cx, size.cy);
        return true;
    }
    // With a width of 0 the tiling loop below would never advance.
    if (size.cx <= 0)
        return false;
    // Tiles from the right edge, so that only the leftmost tile may be cut. A 100 pixel image in a
    // 250 pixel bar goes to x 150, 50 and -50.
    for (int x = w - size.cx; x > -size.cx; x -= size.cx)
        target.StretchBlt(x, y, size.cx, height, from, 0, 0, size.cx, size.cy);
    return true;
}

bool PlumeProgressBar::Prepare()
{
    m_client = GetClientRect();
    fw::ClientDc dc(m_hwnd);
    if (!BuildImage(dc, m_emptyId, m_emptyImage) || !BuildImage(dc, m_filledId, m_filledImage))
        return false;
    if (m_style & kStyleSlider) {
        m_overlay.Attach(LoadSkinBitmap(m_overlayId));
        if (!m_overlay.IsValid())
            return false;
    }
    // Set only once all needed images exist. After a failure OnPaint draws nothing, and the next
    // paint tries again.
    m_prepared = true;
    return true;
}

void PlumeProgressBar::DrawScale(HDC target) const
{
    const auto labels = PlumeProgressMath::ScaleLabels(m_max);
    if (m_max == 0.0f)
        return;
    fw::Dc dc(target);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(0));
    dc.SetTextColor(m_scaleText);
    dc.SetBkMode(TRANSPARENT);
    const RECT& c = m_client;
    const int w = c.right - c.left;
    auto draw = [&](const std::wstring& text, int left) {
        const SIZE extent = dc.GetTextExtent(text);
        RECT r{left, c.top, left + extent.cx, c.bottom};
        dc.DrawText(text, r, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    };
    draw(labels[0], 2);
    // The inner labels are centred on the thirds of the width, while the outer ones keep 2 pixels
    // from the ends.
    draw(labels[1], w / 3 - dc.GetTextExtent(labels[1]).cx / 2);
    draw(labels[2], 2 * w / 3 - dc.GetTextExtent(labels[2]).cx / 2);
    draw(labels[3], w - 2 - dc.GetTextExtent(labels[3]).cx);
}

void PlumeProgressBar::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (!m_prepared && !Prepare())
        return;
    const RECT& c = m_client;
    const int w = c.right - c.left;
    const int h = c.bottom - c.top;
    const int x = PlumeProgressMath::FillEdge(m_pos, m_max, c.left, c.right);
    fw::MemoryDc source(dc);
    if (c.left < x) {
        const auto filledImageInSource = source.SelectObject(m_filledImage);
        // With kStyleFromRight the visible piece is the right end of the filled image, so its
        // pattern moves along with the edge. At 25 of 100 in a 200 pixel bar, x is 50 and the copy
        // starts at source column 150.
        dc.BitBlt(c.left, c.top, x - c.left, h, source, (m_style & kStyleFromRight) ? w - x : 0, 0);
    }
    if (x < c.right) {
        const auto emptyImageInSource = source.SelectObject(m_emptyImage);
        dc.BitBlt(x, c.top, c.right - x, h, source, x, 0);
    }
    if (m_style & kStyleScale)
        DrawScale(dc);
    if (m_style & kStyleBorder) {
        fw::Pen pen;
        pen.Create(PS_SOLID, 1, m_border);
        const auto penInDc = dc.SelectObject(pen);
        // Rectangle also fills its inside with the current brush; the null brush keeps the images
        // drawn before.
        const auto nullBrushInDc = dc.SelectObject(::GetStockObject(NULL_BRUSH));
        dc.Rectangle(c);
    }
    if (m_style & kStyleSlider) {
        const SIZE size = m_overlay.GetSize();
        const int left = PlumeProgressMath::OverlayLeft(w, size.cx, m_pos, m_max);
        const auto overlayInSource = source.SelectObject(m_overlay);
        if (m_style & kStyleOverlayOwnHeight)
            dc.BitBlt(left, (h - size.cy) / 2, size.cx, size.cy, source, 0, 0);
        else
            dc.StretchBlt(left, 0, size.cx, h, source, 0, 0, size.cx, size.cy);
    }
    int marker = 0;
    if ((m_style & kStyleMarker) && PlumeProgressMath::MarkerX(w, m_pos, m_max, marker)) {
        fw::Pen pen;
        pen.Create(PS_SOLID, 1, kMarker);
        const auto markerInDc = dc.SelectObject(pen);
        dc.MoveTo(marker, c.top);
        dc.LineTo(marker, c.bottom);
    }
}

void PlumeProgressBar::Slide(POINT pt)
{
    const RECT c = GetClientRect();
    const int overlayWidth = m_overlay.IsValid() ? m_overlay.GetSize().cx : 0;
    // SliderPosition has already clamped the value, so it is stored without SetPos, and the owner
    // is notified even if it did not change.
    m_pos = PlumeProgressMath::SliderPosition(pt.x, c.right - c.left, overlayWidth, m_max);
    Invalidate();
    HWND owner = ::GetWindow(m_hwnd, GW_OWNER);
    if (!owner)
        owner = GetParent();
    // Laid out like a scroll bar message, with the code in the low word and the position in the
    // high word. The fraction is dropped: 37.8 arrives as 37.
    const WPARAM position = static_cast<WPARAM>(static_cast<unsigned>(m_pos)) << 16;
    ::SendMessageW(owner, WM_HSCROLL, position | SB_THUMBTRACK, 0);
}

// The capture keeps mouse moves coming while the button is held and the pointer is outside the
// bar; OnLButtonUp gives it back.
void PlumeProgressBar::OnLButtonDown(UINT, POINT pt)
{
    if (!(m_style & kStyleSlider))
        return;
    ::SetCapture(m_hwnd);
    Slide(pt);
}

void PlumeProgressBar::OnMouseMove(UINT flags, POINT pt)
{
    if ((m_style & kStyleSlider) && (flags & MK_LBUTTON))
        Slide(pt);
}

void PlumeProgressBar::OnLButtonUp(UINT, POINT)
{
    if ((m_style & kStyleSlider) && ::GetCapture() == m_hwnd)
        ::ReleaseCapture();
}
