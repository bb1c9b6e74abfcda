/*
 * Builds button face images from bitmap resources and copies the one for a given state to the
 * screen. The setters choose between one strip with all faces and a bitmap per state; Prepare then
 * builds the images at the button's size, and the draw methods do nothing before it has succeeded.
 * Setters called after that no longer change the built images.
 */
#include "ui/skin/PlumeButtonSkin.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

namespace plume_face {

// Scales the whole strip in one step, so it must hold exactly count faces: 9 faces for a rectangle
// 20 high become an image of 180 x 20. The caller's image is replaced only on success.
bool BuildStrip(HDC dc, UINT stripId, COLORREF transparent, UINT count, const RECT& rect, COLORREF background,
                fw::Bitmap& image)
{
    fw::Bitmap strip;
    strip.Attach(LoadSkinBitmap(stripId));
    const int h = rect.bottom - rect.top;
    if (!strip.IsValid() || h <= 0)
        return false;
    const SIZE stripSize = strip.GetSize();
    fw::Bitmap result;
    if (!result.CreateCompatible(dc, static_cast<int>(count) * h, h))
        return false;
    fw::MemoryDc source(dc);
    fw::MemoryDc target(dc);
    const auto stripInSource = source.SelectObject(strip);
    auto resultInTarget = target.SelectObject(result);
    const RECT all{0, 0, static_cast<LONG>(count) * h, h};
    target.FillSolidRect(all, background);
    if (!target.TransparentBlt(0, 0, all.right, h, source, 0, 0, stripSize.cx, stripSize.cy, transparent))
        return false;
    // The finished bitmap must be out of the device context before it changes owner.
    resultInTarget.Restore();
    image = std::move(result);
    return true;
}

bool BuildStretched(HDC dc, UINT bitmapId, const RECT& rect, fw::Bitmap& image)
{
    fw::Bitmap state;
    state.Attach(LoadSkinBitmap(bitmapId));
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (!state.IsValid() || w <= 0 || h <= 0)
        return false;
    const SIZE size = state.GetSize();
    fw::Bitmap result;
    if (!result.CreateCompatible(dc, w, h))
        return false;
    fw::MemoryDc source(dc);
    fw::MemoryDc target(dc);
    const auto stateInSource = source.SelectObject(state);
    auto resultInTarget = target.SelectObject(result);
    ::SetStretchBltMode(target, COLORONCOLOR);
    if (!target.StretchBlt(0, 0, w, h, source, 0, 0, size.cx, size.cy))
        return false;
    resultInTarget.Restore();
    image = std::move(result);
    return true;
}

bool BuildStates(HDC dc, const UINT* ids, const int* map, UINT count, const RECT& rect, fw::Bitmap* images)
{
    for (UINT i = 0; i < count; ++i) {
        // A state mapped elsewhere gets no image of its own: with map[3] = 0, state 3 is skipped
        // and drawn from image 0. The map is followed one step only, so an entry must name a state
        // below count that maps to itself.
        if (map[i] != static_cast<int>(i))
            continue;
        if (!BuildStretched(dc, ids[i], rect, images[i]))
            return false;
    }
    return true;
}

} // namespace plume_face

PlumeButtonSkin::PlumeButtonSkin() noexcept
{
    // At first each state uses its own image.
    for (int i = 0; i < kStates; ++i)
        m_map[i] = i;
}

void PlumeButtonSkin::SetStateBitmap(UINT state, UINT bitmapId)
{
    if (state >= kStates)
        return;
    m_mode = kModeStates;
    m_ids[state] = bitmapId;
}

void PlumeButtonSkin::SetStateImage(UINT state, UINT image)
{
    if (state >= kStates || image >= kStates)
        return;
    m_map[state] = static_cast<int>(image);
}

void PlumeButtonSkin::SetStrip(UINT bitmapId, COLORREF transparent)
{
    m_mode = kModeStrip;
    m_ids[0] = bitmapId;
    m_transparent = transparent;
}

bool PlumeButtonSkin::Prepare(HDC dc, UINT count, COLORREF background)
{
    if (m_prepared)
        return true;
    ::GetClientRect(::WindowFromDC(dc), &m_rect);
    // The arrays have kStates entries, so a larger count would run past them.
    if (count > kStates)
        count = kStates;
    bool ok = true;
    if (m_mode == kModeStrip)
        ok = PrepareStrip(dc, count, background);
    else if (m_mode == kModeStates)
        ok = PrepareStates(dc, count);
    // Stays false after a failure, so the next call builds everything again.
    m_prepared = ok;
    return ok;
}

bool PlumeButtonSkin::PrepareStrip(HDC dc, UINT count, COLORREF background)
{
    return plume_face::BuildStrip(dc, m_ids[0], m_transparent, count, m_rect, background, m_images[0]);
}

bool PlumeButtonSkin::PrepareStates(HDC dc, UINT count)
{
    return plume_face::BuildStates(dc, m_ids.data(), m_map.data(), count, m_rect, m_images.data());
}

void PlumeButtonSkin::DrawState(HDC dc, int state) const
{
    if (!m_prepared)
        return;
    // The map is applied here too, so that a shared state finds the image BuildStates made for it.
    HBITMAP image = GetImage(GetStateImage(state));
    if (image == nullptr)
        return;
    fw::MemoryDc source(dc);
    const auto imageInSource = source.SelectObject(image);
    ::BitBlt(dc, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, source, 0, 0,
             SRCCOPY);
}

// Copies one square out of the strip: with a height of 20, state 2 starts at x = 40. The state
// must be below the count given to Prepare.
void PlumeButtonSkin::DrawStripState(HDC dc, int state) const
{
    if (!m_prepared || !m_images[0].IsValid())
        return;
    const int h = m_rect.bottom - m_rect.top;
    fw::MemoryDc source(dc);
    const auto imagesInSource = source.SelectObject(m_images[0]);
    ::BitBlt(dc, 0, 0, h, h, source, state * h, 0, SRCCOPY);
}
