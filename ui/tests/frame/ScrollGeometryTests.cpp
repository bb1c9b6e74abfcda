/*
 * Checks how a scroll bar is divided into arrows, page areas and thumb, and how a thumb drag
 * becomes a scroll position. The tables fix the integer results, including the odd ones for empty,
 * one-value and oversized-page ranges. PartSpan and HitTest are tested on the same bar, so the
 * spans of one must agree with the answers of the other, and DragPosition has to use the same
 * thumb length as the drawn geometry.
 */
#include "ui/scrollbars/PlumeScrollGeometry.h"

#include <gtest/gtest.h>

namespace {

constexpr int kT = 17;  // cell size of the application's scroll-bar skin

// An arrow cell sits at each end, so a track of 200 needs a bar of 234.
int LengthForTrack(int track) { return track + 2 * kT; }

// The range carries its own position as its last value; thumbPos is passed separately and is the
// one that places the thumb.
struct GeometryRow {
    const char* name;
    PlumeScrollRange range;
    int track;
    int thumbPos;
    int thumbLength;
    int thumbOffset;
};

TEST(ScrollGeometry, ThumbLengthAndOffsetTable)
{
    // In the first row the length is 10 x 200 / 99 = 20, which leaves 180 to travel. The last
    // position is 99 - 10 + 1 = 90, so position 45 lands at 45 x 180 / 90 = 90. When the last
    // position equals nMin there is nothing to scroll, and the thumb has no length.
    const GeometryRow rows[] = {
        {"page of ten in a hundred", {0, 99, 10, 45}, 200, 45, 20, 90},
        {"thumb at the start", {0, 99, 10, 0}, 200, 0, 20, 0},
        {"thumb at the end", {0, 99, 10, 90}, 200, 90, 20, 180},
        {"tracking position wins over nPos", {0, 99, 10, 0}, 200, 45, 20, 90},
        {"short thumb grows to six", {0, 9999, 1, 0}, 200, 0, 6, 0},
        {"track below six has no thumb", {0, 99, 10, 45}, 5, 45, 0, 2},
        {"page covers the range: no thumb, centred", {0, 9, 10, 0}, 200, 0, 0, 100},
        {"one value, one page: no thumb", {0, 0, 1, 0}, 200, 0, 0, 100},
        {"one value, no page", {0, 0, 0, 0}, 200, 0, 6, 0},
        {"one value, no page, position 1", {0, 0, 0, 1}, 200, 1, 6, 194},
        {"empty range", {0, -1, 0, 0}, 200, 0, 0, 100},
        {"page larger than the range", {0, 9, 20, 0}, 200, 0, 200, 0},
        {"offset uses the position, not its distance from nMin", {10, 109, 10, 55}, 200, 55, 20, 110},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlumeScrollGeometry g(LengthForTrack(row.track), kT, row.range, row.thumbPos);
        EXPECT_EQ(g.Track(), row.track);
        EXPECT_EQ(g.ThumbLength(), row.thumbLength);
        EXPECT_EQ(g.ThumbOffset(), row.thumbOffset);
    }
}

TEST(ScrollGeometry, PartsFollowEachOtherAlongTheAxis)
{
    PlumeScrollGeometry g(LengthForTrack(200), kT, {0, 99, 10, 45}, 45);
    const int L = LengthForTrack(200);
    // Spans are half-open: each end is the next begin, so the parts cover the bar without gaps or
    // overlap.
    struct { int part, begin, end; } spans[] = {
        {kScrollPartLineUp, 0, kT},
        {kScrollPartPageUp, kT, kT + 90},
        {kScrollPartThumb, kT + 90, kT + 110},
        {kScrollPartPageDown, kT + 110, L - kT},
        {kScrollPartLineDown, L - kT, L},
    };
    for (const auto& s : spans) {
        // The start values lie outside the bar, so a span that was never written cannot pass.
        int begin = -99, end = -99;
        ASSERT_TRUE(g.PartSpan(s.part, begin, end));
        EXPECT_EQ(begin, s.begin) << "part " << s.part;
        EXPECT_EQ(end, s.end) << "part " << s.part;
    }
    int b, e;
    EXPECT_FALSE(g.PartSpan(4, b, e));
}

TEST(ScrollGeometry, HitTestTable)
{
    PlumeScrollGeometry g(LengthForTrack(200), kT, {0, 99, 10, 45}, 45);
    const int L = LengthForTrack(200);
    // Both sides of each border are tried; the border pixel itself belongs to the part that starts
    // there.
    const struct { int along, part; } hits[] = {
        {-1, kScrollPartNone}, {0, kScrollPartLineUp}, {kT - 1, kScrollPartLineUp},
        {kT, kScrollPartPageUp}, {kT + 89, kScrollPartPageUp}, {kT + 90, kScrollPartThumb},
        {kT + 109, kScrollPartThumb}, {kT + 110, kScrollPartPageDown},
        {L - kT - 1, kScrollPartPageDown}, {L - kT, kScrollPartLineDown},
        {L - 1, kScrollPartLineDown}, {L, kScrollPartNone},
    };
    for (const auto& h : hits)
        EXPECT_EQ(g.HitTest(h.along), h.part) << "at " << h.along;

    // Without a thumb the page areas meet in the middle.
    PlumeScrollGeometry flat(LengthForTrack(200), kT, {0, 0, 1, 0}, 0);
    EXPECT_EQ(flat.HitTest(kT + 99), kScrollPartPageUp);
    EXPECT_EQ(flat.HitTest(kT + 100), kScrollPartPageDown);
}

TEST(ScrollGeometry, DragPositionTable)
{
    const int L = LengthForTrack(200);
    // A delta in pixels is scaled by last position over free track and added to the start: 40 - 36
    // x 90 / 180 = 22. With one value and no page the thumb is 6 long, so only the full 194 pixels
    // of travel reach position 1.
    const struct {
        const char* name;
        PlumeScrollRange range;
        int start, delta, expected;
    } rows[] = {
        // thumb 10 x 200 / 99 = 20, available 180, last position 90
        {"proportional move", {0, 99, 10, 0}, 0, 18, 9},
        {"from the drag start", {0, 99, 10, 40}, 40, -36, 22},
        {"clamped at the end", {0, 99, 10, 0}, 0, 5000, 90},
        {"clamped at nMin", {0, 99, 10, 0}, 10, -5000, 0},
        {"one value", {0, 0, 1, 0}, 0, 50, 0},
        {"one value, no page", {0, 0, 0, 0}, 0, 50, 0},
        {"one value, no page, long drag", {0, 0, 0, 0}, 0, 194, 1},
        {"empty range", {0, -1, 0, 0}, 0, 50, 0},
        {"page larger than the range", {0, 9, 20, 0}, 0, 50, 0},
        {"huge range does not overflow", {0, 2000000000, 1000, 0}, 0, 1, 10309273},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlumeScrollGeometry::DragPosition(L, kT, row.range, row.start, row.delta), row.expected);
    }
    // A bar too short for a thumb still moves without dividing by zero.
    EXPECT_EQ(PlumeScrollGeometry::DragPosition(2 * kT + 3, kT, {0, 99, 10, 0}, 0, 1), 30);
}

}  // namespace
