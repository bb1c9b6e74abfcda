/*
 * Turns a scroll range into pixel spans along the bar, and a thumb drag back into a position. The
 * constructor fixes the thumb's length and offset; PartSpan derives the five parts from them and
 * HitTest searches those same spans. Products are taken in 64 bits so that large ranges do not
 * overflow.
 */
#include "ui/scrollbars/PlumeScrollGeometry.h"

#include <algorithm>
#include <initializer_list>
#include <cstdint>

namespace {

constexpr int kMinThumb = 6;

// A thumb never grows past the track, whatever page the owner set.
int LimitThumb(int64_t length, int track)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(length, kMinThumb), track));
}

}  // namespace

PlumeScrollGeometry::PlumeScrollGeometry(int length, int thickness, const PlumeScrollRange& r,
                                         int thumbPos)
    : m_length(length), m_thickness(thickness), m_track(length - 2 * thickness)
{
    const int64_t values = int64_t(r.nMax) - r.nMin + 1;
    const int64_t span = values - r.nPage;
    // Length 200, thickness 16, range 0 to 99, page 10: the track is 168, the thumb 10 * 168 / 100
    // = 16 and the room 152, so position 45 gives offset 45 * 152 / 90 = 76. A page equal to the
    // range leaves no thumb.
    if (m_track >= kMinThumb && span != 0 && values > 0)
        m_thumbLength = LimitThumb(int64_t(r.nPage) * m_track / values, m_track);
    const int room = m_track - m_thumbLength;
    if (span > 0)
        m_thumbOffset = static_cast<int>(int64_t(thumbPos) * room / span);
    else
        m_thumbOffset = room / 2;
}

bool PlumeScrollGeometry::PartSpan(int part, int& begin, int& end) const
{
    const int t = m_thickness;
    const int thumbBegin = t + m_thumbOffset;
    const int thumbEnd = thumbBegin + m_thumbLength;
    switch (part) {
    case kScrollPartLineUp: begin = 0; end = t; return true;
    case kScrollPartPageUp: begin = t; end = thumbBegin; return true;
    case kScrollPartThumb: begin = thumbBegin; end = thumbEnd; return true;
    case kScrollPartPageDown: begin = thumbEnd; end = m_length - t; return true;
    case kScrollPartLineDown: begin = m_length - t; end = m_length; return true;
    default: return false;
    }
}

int PlumeScrollGeometry::HitTest(int along) const
{
    if (along < 0)
        return kScrollPartNone;
    for (int part : {kScrollPartLineUp, kScrollPartPageUp, kScrollPartThumb, kScrollPartPageDown,
                     kScrollPartLineDown}) {
        int begin = 0, end = 0;
        PartSpan(part, begin, end);
        // Spans are half-open: a shared edge belongs to the later part, and an empty span matches
        // nothing.
        if (along >= begin && along < end)
            return part;
    }
    return kScrollPartNone;
}

int PlumeScrollGeometry::DragPosition(int length, int thickness, const PlumeScrollRange& r,
                                      int dragStart, int delta)
{
    const int track = length - 2 * thickness;
    // A range of one value (or none) has no width to divide the page by;
    // it then counts as one value wide.
    const int64_t width = std::max<int64_t>(int64_t(r.nMax) - r.nMin, 1);
    int thumb = 0;
    if (track >= kMinThumb)
        thumb = LimitThumb(int64_t(r.nPage) * track / width, track);
    int available = track - thumb;
    if (available <= 0)
        available = 1;
    const int64_t last = int64_t(r.nMax) - r.nMin - r.nPage + 1;
    // On a 200-pixel bar with thickness 16, range 0 to 99 and page 10, dragging 38 pixels from 45
    // gives 45 + 90 * 38 / 152 = 67; 100 pixels give 104, cut to 90.
    const int64_t moved = dragStart + last * delta / available;
    const int64_t high = std::max<int64_t>(last, r.nMin);
    return static_cast<int>(std::min(std::max<int64_t>(moved, r.nMin), high));
}
