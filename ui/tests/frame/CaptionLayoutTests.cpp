/*
 * Checks the caption layout and the rounded dialog region as plain computations, without opening a
 * window. One set of metrics feeds both layout tests at a width of 400, and the region is probed
 * pixel by pixel at its four corners. Rectangles go through a helper that prints both sides when
 * they differ.
 */
#include "ui/dialogs/PlumeCaptionMetrics.h"

#include <gtest/gtest.h>

namespace {

::testing::AssertionResult SameRect(const RECT& a, const RECT& b)
{
    if (EqualRect(&a, &b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << ","
                                         << a.bottom << ") != (" << b.left << "," << b.top << ","
                                         << b.right << "," << b.bottom << ")";
}

// Left and top margin, icon width, caption height, button size, right margin, gap. At width 400
// the bar ends at 394, the close button at 394 - 3 = 391 and the minimize button at 377 - 2 = 375;
// both start at 6 + (20 - 14) / 2 = 9.
const PlumeCaptionMetrics kSkin{6, 6, 19, 20, 14, 14, 3, 2};

TEST(CaptionLayout, WithIconTheBarStartsRightOfIt)
{
    const PlumeCaptionLayout l = LayoutCaption(kSkin, 400, true);
    EXPECT_TRUE(SameRect(l.icon, {6, 6, 25, 26}));
    EXPECT_TRUE(SameRect(l.bar, {25, 6, 394, 26}));
    EXPECT_TRUE(SameRect(l.closeButton, {377, 9, 391, 23}));
    EXPECT_TRUE(SameRect(l.minimizeButton, {361, 9, 375, 23}));
}

TEST(CaptionLayout, WithoutIconTheBarStartsAtTheMargin)
{
    const PlumeCaptionLayout l = LayoutCaption(kSkin, 400, false);
    EXPECT_TRUE(SameRect(l.bar, {6, 6, 394, 26}));
    EXPECT_TRUE(SameRect(l.closeButton, {377, 9, 391, 23}));
}

TEST(CaptionLayout, RoundedRegionCutsFiveRowsAtEachCorner)
{
    const int w = 100, h = 50;
    HRGN region = CreateRoundedDialogRegion(w, h);
    ASSERT_NE(region, nullptr);
    // Pixels missing at the outer end of each row, counted from the outermost row inwards.
    const int inset[5] = {5, 3, 2, 1, 1};
    for (int row = 0; row < 5; ++row) {
        for (int x = 0; x < 7; ++x) {
            const bool cut = x < inset[row];
            // the four corners, mirrored
            const POINT probes[] = {{x, row}, {w - 1 - x, row}, {x, h - 1 - row}, {w - 1 - x, h - 1 - row}};
            for (const POINT& p : probes)
                EXPECT_EQ(!PtInRegion(region, p.x, p.y), cut) << "pixel " << p.x << "," << p.y;
        }
    }
    EXPECT_TRUE(PtInRegion(region, 0, 5));
    EXPECT_TRUE(PtInRegion(region, 50, 25));
    // The right edge is exclusive: 99 is the last column inside.
    EXPECT_FALSE(PtInRegion(region, 100, 25));
    DeleteObject(region);
}

}  // namespace
