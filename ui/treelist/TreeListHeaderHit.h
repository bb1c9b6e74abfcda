#pragma once
// The header's three hit tests and the heading move, as plain functions of
// the columns in display order, the horizontal scroll position S and a
// point in header coordinates (content x = x + S).
#include <windows.h>

#include <vector>

// One heading in display order.
struct HeadingSpan {
    int column;   // index into the column array
    int width;
    UINT format;
};

// The divider under a point: the column whose right edge it grabs and the
// cursor kind (1: cursor 294, 2: cursor 298 for a column of width 0), or
// column -1 and kind 0. Columns with format 0x20000000 are never grabbed.
struct DividerHit {
    int column = -1;
    int kind = 0;
};
DividerHit HitDivider(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y);

// The heading under a point and its zones: 1 near the edges, 2 the mark
// area, 4 the picture slot, 8 the text. Column -1 when none.
struct HeadingHit {
    int column = -1;
    UINT zones = 0;
};
HeadingHit HitHeading(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y);

// The insertion point under a point: kInsertNone, kInsertFirst (before the
// first column) or the column after which a heading would go.
constexpr int kInsertNone = -2;
constexpr int kInsertFirst = -1;
int HitInsertion(const std::vector<HeadingSpan>& spans, int scroll, int height, int x, int y);

// Moves `pressed` to the insertion point `target` (as HitInsertion gives
// it) in the display order; false when nothing moves.
bool MoveHeading(std::vector<int>& order, int pressed, int target);
