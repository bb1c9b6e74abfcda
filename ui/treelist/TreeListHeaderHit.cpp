/*
 * Each hit test adds the scroll position to x and walks the headings from left to right, summing
 * widths to find their edges. Divider and insertion zones can overlap, so those two tests offer
 * their candidates to Nearest, which keeps one. The column that HitInsertion returns is the target
 * MoveHeading expects. Nothing is stored between calls, and a miss is reported through the default
 * result or kInsertNone.
 */
#include "ui/treelist/TreeListHeaderHit.h"

#include <algorithm>

namespace {

int TotalWidth(const std::vector<HeadingSpan>& spans)
{
    int sum = 0;
    for (const HeadingSpan& s : spans)
        sum += s.width;
    return sum;
}

// Keeps the nearest candidate: left of an edge the first of equals wins,
// right of it (or on it) the last.
struct Nearest {
    int best = -1;
    int distance = 0;
    bool found = false;
    void Offer(int candidate, int d, bool rightOfEdge)
    {
        if (!found || d < distance || (rightOfEdge && d == distance)) {
            best = candidate;
            distance = d;
            found = true;
        }
    }
};

} // namespace

DividerHit HitDivider(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y)
{
    DividerHit hit;
    const int X = x + scroll;
    // The extra 2 lets the last divider be grabbed just past the end of the headings.
    if (X < 0 || X > TotalWidth(spans) + 2 || y < 0 || y >= height)
        return hit;
    Nearest nearest;
    int edge = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
        // The width is added before the format test, so a column that cannot be grabbed still
        // shifts the edges after it.
        edge += spans[k].width;
        if (spans[k].format & 0x20000000)
            continue;
        // A divider reaches 3 pixels left of its edge and 2 right of it. With widths 50 and 0 both
        // edges lie at 50: X = 48 picks the first column, X = 50 the zero-width one, which can so
        // be pulled open again.
        if (X >= edge - 3 && X < edge)
            nearest.Offer(static_cast<int>(k), edge - X, false);
        else if (X >= edge && X <= edge + 2)
            nearest.Offer(static_cast<int>(k), X - edge, true);
    }
    if (!nearest.found)
        return hit;
    const HeadingSpan& s = spans[static_cast<size_t>(nearest.best)];
    hit.column = s.column;
    hit.kind = s.width != 0 ? 1 : 2;
    return hit;
}

HeadingHit HitHeading(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y)
{
    HeadingHit hit;
    const int X = x + scroll;
    if (X < 0 || X >= TotalWidth(spans) || y < 0 || y >= height)
        return hit;
    int left = 0;
    for (const HeadingSpan& s : spans) {
        const int right = left + s.width;
        // A heading of width 0 has an empty range here and is never hit.
        if (X >= left && X < right) {
            hit.column = s.column;
            if (X < left + 2 || X >= right - 3)
                hit.zones |= 1;
            // the content rectangle as the header paints it
            int l = left + 2;
            // For a heading from 0 to 100 the content runs from 2 to 96. The mark takes 88 to 95,
            // and a left-hand picture then takes 2 to 17, which leaves 18 to 87 for the text.
            int r = right - 4;
            if (s.format & 0x200000) {
                if (X >= r - 8 && X < r)
                    hit.zones |= 2;
                r -= 8;
            }
            if (s.format & 0x400000) {
                int p = l;
                if (s.format & 0x40000)
                    p = l + (r - l - 16) / 2;
                else if (s.format & 0x20000)
                    p = r - 16;
                if (X >= p && X < p + 16)
                    hit.zones |= 4;
                // A centred picture leaves no text range, so zone 8 is not reported with it.
                if (s.format & 0x40000)
                    r = l;
                else if (s.format & 0x20000)
                    r -= 16;
                else
                    l += 16;
            }
            if ((s.format & 0x100000) && X >= l && X < r)
                hit.zones |= 8;
            return hit;
        }
        left = right;
    }
    return hit;
}

int HitInsertion(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y)
{
    const int X = x + scroll;
    if (spans.empty() || X < -16 || X > TotalWidth(spans) + 16 || y < 0 || y >= height)
        return kInsertNone;
    // A zone covers half a heading but at least 16 pixels, so narrow headings overlap and the
    // nearest edge decides.
    auto half = [](int width) { return std::max(width / 2, 16); };
    Nearest nearest;
    if (X >= -16 && X < 0)
        nearest.Offer(kInsertFirst, -X, false);
    else if (X >= 0 && X <= half(spans.front().width))
        nearest.Offer(kInsertFirst, X, true);
    int edge = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
        edge += spans[k].width;
        // The zone right of an edge is measured by the next heading; after the last one it is 16.
        // With widths 100 and 40, X = 50 still means before the first column, X = 51 after it.
        const int after = k + 1 < spans.size() ? half(spans[k + 1].width) : 16;
        if (X >= edge - half(spans[k].width) && X < edge)
            nearest.Offer(spans[k].column, edge - X, false);
        else if (X >= edge && X <= edge + after)
            nearest.Offer(spans[k].column, X - edge, true);
    }
    return nearest.found ? nearest.best : kInsertNone;
}

bool MoveHeading(std::vector<int>& order, int pressed, int target)
{
    if (target == kInsertNone || target == pressed)
        return false;
    auto it = std::find(order.begin(), order.end(), pressed);
    if (it == order.end())
        return false;
    // Removed before the target is looked up, so the position fits the shortened order: moving 0
    // behind 2 in 0 1 2 3 gives 1 2 0 3.
    order.erase(it);
    if (target == kInsertFirst) {
        order.insert(order.begin(), pressed);
        return true;
    }
    auto at = std::find(order.begin(), order.end(), target);
    // A target missing from the order puts the heading at the end.
    if (at == order.end()) {
        order.push_back(pressed);
        return true;
    }
    order.insert(at + 1, pressed);
    return true;
}
