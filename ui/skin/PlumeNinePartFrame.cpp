/*
 * Draws a rectangle from nine bitmaps: corners at their own size, edges and centre stretched
 * between them. Load fills the parts from consecutive resource ids, and Draw works only with a
 * full set or with the centre alone.
 */
#include "ui/skin/PlumeNinePartFrame.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

namespace {

// Row by row, the same order in which Load expects the ids.
enum Part { kTopLeft, kTop, kTopRight, kLeft, kCentre, kRight, kBottomLeft, kBottom, kBottomRight };

constexpr unsigned kCentreOnly = 1u << kCentre;
constexpr unsigned kAllParts = 0x1FF;

}  // namespace

void PlumeNinePartFrame::Load(const UINT* skinIds, int first)
{
    for (int k = 0; k < kParts; ++k) {
        m_bitmaps[k].Reset();
        m_ids[k] = 0;
        // skinIds must have nine entries from first on; 0 marks an absent part.
        const UINT id = skinIds[first + k];
        if (id == 0)
            continue;
        if (HBITMAP bitmap = LoadSkinBitmap(id)) {
            m_bitmaps[k].Attach(bitmap);
            // Recorded only after a successful load, so LoadedMask counts a missing resource as
            // absent.
            m_ids[k] = id;
        }
    }
}

unsigned PlumeNinePartFrame::LoadedMask() const
{
    unsigned mask = 0;
    for (int k = 0; k < kParts; ++k)
        if (m_ids[k] != 0)
            mask |= 1u << k;
    return mask;
}

void PlumeNinePartFrame::Draw(HDC target, const RECT& r) const
{
    const unsigned mask = LoadedMask();
    if (mask != kCentreOnly && mask != kAllParts)
        return;
    fw::Dc dc(target);
    fw::MemoryDc source(target);
    auto stretch = [&](int part, int x1, int y1, int x2, int y2) {
        const SIZE size = m_bitmaps[part].GetSize();
        const auto bitmapsInSource = source.SelectObject(m_bitmaps[part]);
        dc.StretchBlt(x1, y1, x2 - x1, y2 - y1, source, 0, 0, size.cx, size.cy);
    };
    if (mask == kCentreOnly) {
        stretch(kCentre, r.left, r.top, r.right, r.bottom);
        return;
    }
    const SIZE topLeft = m_bitmaps[kTopLeft].GetSize();
    const SIZE bottomRight = m_bitmaps[kBottomRight].GetSize();
    // The top left and bottom right corners set the grid, so the other parts should match their
    // sizes. For a 100 x 60 rectangle at the origin with corners of 8 x 8 and 10 x 6, the centre
    // covers (8, 8) to (90, 54).
    const int x1 = r.left + topLeft.cx;
    const int y1 = r.top + topLeft.cy;
    const int x2 = r.right - bottomRight.cx;
    const int y2 = r.bottom - bottomRight.cy;
    auto corner = [&](int part, int x, int y) {
        const SIZE size = m_bitmaps[part].GetSize();
        stretch(part, x, y, x + size.cx, y + size.cy);
    };
    corner(kTopLeft, r.left, r.top);
    corner(kTopRight, x2, r.top);
    corner(kBottomLeft, r.left, y2);
    corner(kBottomRight, x2, y2);
    stretch(kTop, x1, r.top, x2, y1);
    stretch(kBottom, x1, y2, x2, r.bottom);
    stretch(kLeft, r.left, y1, x1, y2);
    stretch(kRight, x2, y1, r.right, y2);
    stretch(kCentre, x1, y1, x2, y2);
}
