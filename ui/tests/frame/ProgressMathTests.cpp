/*
 * Checks the arithmetic behind the progress bar and slider on plain numbers, with no window
 * involved. Positions become pixels for the fill, overlay and marker, and a mouse point becomes a
 * position again. A zero maximum has its own result in each direction: the fill is full and the
 * overlay stands at the far end, while the clamp and the slider give 0.
 */
#include "ui/progress/PlumeProgressMath.h"

#include <gtest/gtest.h>

namespace {

using namespace PlumeProgressMath;

TEST(ProgressMath, PositionIsClampedToTheRange)
{
    EXPECT_FLOAT_EQ(ClampPosition(150.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(ClampPosition(-5.0f, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(ClampPosition(42.5f, 100.0f), 42.5f);
    EXPECT_FLOAT_EQ(ClampPosition(3.0f, 0.0f), 0.0f);
}

TEST(ProgressMath, FillEdgeOverlayAndMarker)
{
    EXPECT_EQ(FillEdge(50.0f, 100.0f, 0, 200), 100);
    EXPECT_EQ(FillEdge(0.0f, 100.0f, 0, 200), 0);
    EXPECT_EQ(FillEdge(100.0f, 100.0f, 0, 200), 200);
    EXPECT_EQ(FillEdge(1.0f, 3.0f, 10, 110), 43);   // 33.33 + 10 rounds to 43
    EXPECT_EQ(FillEdge(0.0f, 0.0f, 0, 200), 200);   // no maximum: drawn full

    // The left edge travels over width less overlay, 200 - 20 = 180, so half way is 90.
    EXPECT_EQ(OverlayLeft(200, 20, 50.0f, 100.0f), 90);
    EXPECT_EQ(OverlayLeft(200, 20, 100.0f, 100.0f), 180);
    EXPECT_EQ(OverlayLeft(200, 20, 0.0f, 0.0f), 180);

    int x = -1;
    // A marker exists only strictly between the two ends.
    EXPECT_FALSE(MarkerX(200, 0.0f, 100.0f, x));
    EXPECT_FALSE(MarkerX(200, 100.0f, 100.0f, x));
    EXPECT_FALSE(MarkerX(200, 0.0f, 0.0f, x));
    ASSERT_TRUE(MarkerX(200, 25.0f, 100.0f, x));
    EXPECT_EQ(x, 50);
}

TEST(ProgressMath, SliderReadsTheMousePoint)
{
    // The mouse holds the overlay by its centre: (110 - 10) / 180 x 100 = 55.555.
    EXPECT_NEAR(SliderPosition(110, 200, 20, 100.0f), 55.555f, 0.01f);
    EXPECT_FLOAT_EQ(SliderPosition(0, 200, 20, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(SliderPosition(500, 200, 20, 100.0f), 100.0f);
    // No room for the overlay to travel, or no maximum: no division by zero.
    EXPECT_FLOAT_EQ(SliderPosition(10, 20, 20, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(SliderPosition(10, 10, 20, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ(SliderPosition(150, 200, 20, 0.0f), 0.0f);
}

TEST(ProgressMath, ScaleLabels)
{
    const std::array<std::wstring, 4> gb = {L"0.00GB", L"0.67GB", L"1.33GB", L"2.00GB"};
    EXPECT_EQ(ScaleLabels(2048.0f), gb);
    const std::array<std::wstring, 4> mb = {L"0.00MB", L"166.67MB", L"333.33MB", L"500.00MB"};
    EXPECT_EQ(ScaleLabels(500.0f), mb);
    // The unit changes at exactly 1024, and the four labels stand at thirds of the maximum.
    EXPECT_EQ(ScaleLabels(1023.0f)[3], L"1023.00MB");
    EXPECT_EQ(ScaleLabels(1024.0f)[3], L"1.00GB");
    EXPECT_EQ(ScaleLabels(0.0f)[0], L"");
}

}  // namespace
