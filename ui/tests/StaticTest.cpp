// Labels, hyperlinks, group boxes, pictures, the fingerprint picture and
// the hand picture.
#include "platform/framework/gdi/Dc.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/pictures/PlumeFingerPrint.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/pictures/PlumeHandPicture.h"
#include "ui/labels/PlumeHyperLink.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/tests/SkinHostTest.h"
#include "ui/tests/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The colour of slot 61, with which the host fills its client area. Pixels where a control lets
// the host show through are compared with it.
constexpr COLORREF kBack = RGB(220, 222, 228);

using StaticTest = SkinHostTest<10, 550, 610, 1010>;

// Counts openings instead of passing them on to the base class, so a click on a link can be tested
// without launching anything.
class CountingLink : public PlumeHyperLink {
public:
    int opened = 0;

protected:
    void OpenTarget(const std::wstring&) override { ++opened; }
};

// A parent that paints vertical stripes, 10 pixels red, 10 pixels blue.
class StripedPanel : public fw::Window {
    FW_DECLARE_MESSAGE_MAP()
    void OnPaint()
    {
        fw::PaintDc dc(m_hwnd);
        const RECT client = GetClientRect();
        // Column x 0 to 9 is red, 10 to 19 blue, and so on. StripeAt repeats this formula and has
        // to stay equal to it.
        for (int x = 0; x < client.right; x += 10)
            dc.FillSolidRect(RECT{x, 0, x + 10, client.bottom}, (x / 10) % 2 ? RGB(0, 0, 255) : RGB(255, 0, 0));
    }
    // Reports the background as erased, so the stripes come from OnPaint alone.
    bool OnEraseBkgnd(HDC) { return true; }
};

FW_BEGIN_MESSAGE_MAP(StripedPanel, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

// Covers part of a control on screen with a colour nobody here paints, then
// lets the control repaint itself: afterwards the part shows only what the
// control drew there, never what was on screen before.
constexpr COLORREF kScribble = RGB(0, 255, 0);

void ScribbleAndRepaint(fw::Window& control, const RECT& part)
{
    {
        fw::ClientDc dc(control);
        dc.FillSolidRect(part, kScribble);
    }
    ::InvalidateRect(control, &part, FALSE);
    // The part was invalidated without asking for an erase, so the control's own painting has to
    // cover the green. UpdateWindow sends WM_PAINT at once, so the pixels can be read on return.
    control.UpdateWindow();
}

void ScribbleAndRepaint(fw::Window& control)
{
    ScribbleAndRepaint(control, control.GetClientRect());
}

// The stripe colour of StripedPanel at x of the panel.
COLORREF StripeAt(int x)
{
    // For example x 15 gives 15 / 10 = 1, odd and so blue; x 25 gives 2, even and so red.
    return (x / 10) % 2 ? RGB(0, 0, 255) : RGB(255, 0, 0);
}

// Pixels of the control that differ from the stripes of the panel under it.
int PixelsOffTheStripes(fw::Window& control)
{
    const RECT client = control.GetClientRect();
    // Shifts control columns to panel columns: for a label placed at 15, its x 0 is compared with
    // the stripe at panel x 15. The control therefore has to be a direct child of the panel.
    const int left = control.GetRectInParent().left;
    fw::ClientDc dc(control);
    int off = 0;
    // GetPixel gives CLR_INVALID outside the clipping region, which matches no stripe, so pixels
    // that cannot be read count as off too.
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            off += dc.GetPixel(x, y) != StripeAt(left + x);
    return off;
}

// The first pixel of the hit map with the given colour.
POINT FindColor(UINT hitMap, COLORREF color)
{
    fw::Bitmap bitmap;
    bitmap.Attach(LoadSkinBitmap(hitMap));
    fw::MemoryDc dc;
    const auto bitmapInDc = dc.SelectObject(bitmap);
    const SIZE size = bitmap.GetSize();
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x)
            if (dc.GetPixel(x, y) == color)
                return POINT{x, y};
    // An absent colour gives -1, -1; callers have to check x before using the point.
    return POINT{-1, -1};
}

} // namespace

TEST_F(StaticTest, GroupBoxTitleAndFrame)
{
    // The host is painted before the box exists, because the box captures the background of its
    // parent and should find the finished colour there.
    host.Invalidate();
    host.UpdateWindow();
    PlumeGroupBox box;
    ASSERT_TRUE(box.Create(L"Options", WS_CHILD | WS_VISIBLE, RECT{10, 10, 300, 200}, host, 200));
    // The box puts a space on each side of its title, which keeps the frame line away from the
    // letters.
    EXPECT_EQ(box.GetTitle(), L" Options ");
    box.UpdateWindow();
    fw::ClientDc dc(box);
    const RECT title = box.MeasureTitle(dc);
    EXPECT_EQ(title.left, 12);
    EXPECT_GT(title.right, 40);
    // The frame's top line runs through the middle of the title: a title 13 pixels high puts it at
    // y 6.
    const int frameTop = (title.bottom - title.top) / 2;
    EXPECT_EQ(PixelOf(box, 150, frameTop), RGB(139, 139, 144)) << "frame pen";
    EXPECT_EQ(PixelOf(box, 0, 100), RGB(139, 139, 144));
    // The title band shows the parent's background that the box captured.
    ScribbleAndRepaint(box, RECT{0, 0, 290, PlumeGroupBox::kTitleBand});
    // x 6 lies left of the title, which starts at 12, and three pixels above the line, so neither
    // text nor frame may colour it.
    EXPECT_EQ(PixelOf(box, 6, frameTop - 3), kBack) << "the parent's background above the frame";
    EXPECT_EQ(PixelOf(box, 280, 2), kBack);
    box.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Other"));
    EXPECT_EQ(box.GetTitle(), L" Other ");
    // The new title reaches GetTitle only; the window text stays as it was at creation. Code that
    // wants the current title must not read the window text.
    EXPECT_EQ(box.GetWindowText(), L"Options");
}

TEST_F(StaticTest, LabelBoxWithRoundedEnds)
{
    PlumeLabel label;
    // Style and colours are set before Create, so that the first paint already uses them.
    label.AddLabelStyle(PlumeLabel::kRoundLeft | PlumeLabel::kRoundRight);
    label.SetBackColor(RGB(255, 255, 255));
    label.SetBoxColor(RGB(93, 139, 233));
    ASSERT_TRUE(label.Create(L"Label", WS_CHILD | WS_VISIBLE, RECT{10, 220, 210, 244}, host));
    label.UpdateWindow();
    EXPECT_EQ(PixelOf(label, 0, 0), RGB(255, 255, 255)) << "rounded corner shows the background";
    // The last pixel of a label 200 x 24 in size, the corner opposite to 0, 0.
    EXPECT_EQ(PixelOf(label, 199, 23), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(label, 3, 12), RGB(93, 139, 233));
    // In row 1 the rounding ends before x 8, so the box colour has to be there.
    EXPECT_EQ(PixelOf(label, 8, 1), RGB(93, 139, 233));

    PlumeLabel square;
    square.SetBackColor(RGB(255, 255, 255));
    square.SetBoxColor(RGB(93, 139, 233));
    ASSERT_TRUE(square.Create(L"", WS_CHILD | WS_VISIBLE, RECT{10, 250, 210, 274}, host));
    square.UpdateWindow();
    // Without the rounding styles the box colour reaches right into the corner.
    EXPECT_EQ(PixelOf(square, 0, 0), RGB(93, 139, 233));
    square.SetFont(9, TRUE);
    square.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Text"));
    EXPECT_EQ(square.GetText(), L"Text");
}

TEST_F(StaticTest, TransparentStaticsShowTheParent)
{
    // Both controls below show a background taken from the host, so the host has to be painted
    // before they are.
    host.Invalidate();
    host.UpdateWindow();
    PlumeLabel label;
    label.AddLabelStyle(PlumeLabel::kTransparent);
    // Empty text leaves nothing but background, so each pixel can be compared with the host's
    // colour.
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, RECT{10, 280, 210, 300}, host));
    CountingLink link;
    ASSERT_TRUE(link.Create(L"", WS_CHILD | WS_VISIBLE, RECT{10, 310, 210, 330}, host));
    label.UpdateWindow();
    link.UpdateWindow();
    ScribbleAndRepaint(label);
    ScribbleAndRepaint(link);
    // The first, middle and last columns of controls 200 pixels wide.
    for (const int x : {0, 100, 199}) {
        EXPECT_EQ(PixelOf(label, x, 10), kBack) << x;
        EXPECT_EQ(PixelOf(link, x, 10), kBack) << x;
    }

    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(link.opened, 0) << "an empty target does nothing";
    link.SetUrl(L"https://example.invalid/");
    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Only the button press has been sent at this point: the link opens on the press and does not
    // wait for the release.
    EXPECT_EQ(link.opened, 1);
    // Without SS_NOTIFY a static control lets real mouse clicks through to its parent. The
    // messages above are sent straight to the link and would not show that, so the style is
    // checked by itself.
    EXPECT_NE(link.GetStyle() & SS_NOTIFY, 0u);
}

TEST_F(StaticTest, TransparentLabelKeepsWhatTheParentPainted)
{
    StripedPanel panel;
    ASSERT_TRUE(panel.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{300, 400, 500, 440}, host, 300));
    PlumeLabel label;
    label.AddLabelStyle(PlumeLabel::kTransparent);
    ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, RECT{15, 5, 115, 35}, panel));
    // Parent first, then label: the label takes its background from what the panel has painted, so
    // the stripes have to be there already.
    panel.UpdateWindow();
    label.UpdateWindow();
    // Repainted later, the label shows the captured background again: label
    // x 0 is panel x 15 (blue stripe 10..19), label x 10 is panel x 25 (red).
    ScribbleAndRepaint(label);
    EXPECT_EQ(PixelOf(label, 0, 10), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(label, 10, 10), RGB(255, 0, 0));
    // The two pixels above show that the stripes are aligned; this compares the whole label, so a
    // single leftover green pixel fails.
    EXPECT_EQ(PixelsOffTheStripes(label), 0);
}

TEST_F(StaticTest, TransparentTextReplacedLeavesNoTraceOfTheOld)
{
    StripedPanel panel;
    ASSERT_TRUE(panel.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{300, 400, 500, 440}, host, 300));
    PlumeLabel label;
    label.AddLabelStyle(PlumeLabel::kTransparent);
    // Green text occurs in neither stripe colour, so every solid text pixel counts as off the
    // stripes.
    label.SetTextColors(kScribble, kScribble);
    ASSERT_TRUE(label.Create(L"WWWWWWWW", WS_CHILD | WS_VISIBLE, RECT{15, 5, 115, 35}, panel));
    CountingLink link;
    ASSERT_TRUE(link.Create(L"WWWWWWWW", WS_CHILD | WS_VISIBLE, RECT{120, 5, 195, 35}, panel));
    panel.UpdateWindow();
    label.UpdateWindow();
    link.UpdateWindow();
    // Text must be visible first, or the zero expected at the end would also be reached by
    // controls that never drew anything.
    ASSERT_GT(PixelsOffTheStripes(label), 0) << "the text is drawn";
    ASSERT_GT(PixelsOffTheStripes(link), 0);
    label.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    link.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    // UpdateWindow does nothing while no region is invalid, and the test invalidates none. The
    // controls themselves have to ask for a repaint when their text changes.
    label.UpdateWindow();
    link.UpdateWindow();
    EXPECT_EQ(PixelsOffTheStripes(label), 0);
    EXPECT_EQ(PixelsOffTheStripes(link), 0);
}

TEST_F(StaticTest, PictureLoadsAtPaintAndAnimates)
{
    PlumePicture picture;
    ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, RECT{300, 10, 333, 43}, host));
    picture.SetBitmapId(IDB_SIGN_INFORMATION);
    // Setting the id loads nothing yet; the bitmap is loaded by the first paint, which
    // UpdateWindow forces.
    EXPECT_FALSE(picture.IsLoaded());
    picture.UpdateWindow();
    EXPECT_TRUE(picture.IsLoaded());
    // Control and bitmap are both 33 x 33, so a control pixel matches the bitmap pixel at the same
    // place.
    EXPECT_EQ(PixelOf(picture, 16, 16), BitmapPixel(IDB_SIGN_INFORMATION, 16, 16));
    EXPECT_EQ(PixelOf(picture, 2, 30), BitmapPixel(IDB_SIGN_INFORMATION, 2, 30));

    PlumePicture missing;
    ASSERT_TRUE(missing.Create(L"", WS_CHILD | WS_VISIBLE, RECT{340, 10, 373, 43}, host));
    missing.SetBitmapId(524);
    missing.UpdateWindow();
    // A bitmap that does not exist leaves the picture unloaded even after painting.
    EXPECT_FALSE(missing.IsLoaded());

    PlumePicture still;
    ASSERT_TRUE(still.Create(L"", WS_CHILD | WS_VISIBLE, RECT{300, 50, 333, 83}, host));
    still.SetBitmapId(IDB_SIGN_ERROR);
    still.AnimateFromRect(100, 100, 110, 110, 0);
    PumpFor(100);
    EXPECT_TRUE(still.IsAnimating()) << "no timer runs for 0 steps";

    PlumePicture grow;
    ASSERT_TRUE(grow.Create(L"", WS_CHILD | WS_VISIBLE, RECT{400, 100, 433, 133}, host));
    grow.SetBitmapId(IDB_SIGN_WARNING);
    grow.UpdateWindow();
    // The animation starts from a rectangle in screen coordinates, here 10 x 10 in size and 50
    // pixels up and left of the picture. It ends at the place the picture had before.
    const RECT end = grow.GetWindowRect();
    grow.AnimateFromRect(end.left - 50, end.top - 50, end.left - 40, end.top - 40, 10);
    // Stops after about 3 seconds at the latest, so an animation that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 100 && grow.IsAnimating(); ++i)
        PumpFor(30);
    EXPECT_FALSE(grow.IsAnimating());
    // Steps 0 to 10 are eleven positions, and the counter has moved past the last one when the
    // animation ends.
    EXPECT_EQ(grow.GetAnimationStep(), 11) << "steps 0 to 10";
    const RECT placed = grow.GetRectInParent();
    EXPECT_EQ(placed.left, 400);
    EXPECT_EQ(placed.right - placed.left, 33);
}

TEST_F(StaticTest, PictureRestartedWithoutStepsStopsItsTimer)
{
    PlumePicture picture;
    ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, RECT{450, 10, 483, 43}, host));
    picture.SetBitmapId(IDB_SIGN_WARNING);
    picture.UpdateWindow();
    picture.AnimateFromRect(100, 100, 110, 110, 10);
    // The timer of the first animation must not step the second one, which has no steps to divide by.
    picture.AnimateFromRect(100, 100, 110, 110, 0);
    // Gives a timer left over from the first animation time to fire; the step must still be 0
    // afterwards.
    PumpFor(100);
    EXPECT_TRUE(picture.IsAnimating());
    EXPECT_EQ(picture.GetAnimationStep(), 0);
}

TEST_F(StaticTest, FingerPrintImageSizes)
{
    PlumeFingerPrint print;
    ASSERT_TRUE(print.Create(WS_CHILD | WS_VISIBLE, RECT{300, 150, 451, 157}, host));
    // A width of 0 is refused and leaves nothing prepared.
    EXPECT_FALSE(print.SetImageSize(0, 150));
    EXPECT_FALSE(print.IsPrepared());
    // An odd width: 151 columns whose grey level follows the column.
    const UINT w = 151, h = 7;
    // Rows arrive packed at 151 bytes, while a DIB pads each row to a multiple of four, here 152.
    // Mixing up the two would shift every row by one more column, which the column pattern makes
    // visible.
    ASSERT_TRUE(print.SetImageSize(w, h));
    std::vector<BYTE> pixels(w * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            pixels[y * w + x] = static_cast<BYTE>(x);
    ASSERT_TRUE(print.SetImage(pixels.data()));
    print.UpdateWindow();
    for (int x : {0, 1, 75, 150}) {
        for (int y : {0, 3, 6}) {
            const COLORREF c = PixelOf(print, x, y);
            // Grey levels are scaled so that white becomes the dialog colour 220, 222, 228. Column
            // 75 gives red 75 * 220 / 255 = 64 and blue 75 * 228 / 255 = 67, rounded down.
            EXPECT_EQ(GetRValue(c), x * 220 / 255) << x << "," << y;
            EXPECT_EQ(GetBValue(c), x * 228 / 255) << x << "," << y;
        }
    }

    // A control larger than the image shows the whole stretched picture.
    PlumeFingerPrint large;
    ASSERT_TRUE(large.Create(WS_CHILD | WS_VISIBLE, RECT{300, 170, 500, 370}, host));
    ASSERT_TRUE(large.SetImageSize(150, 150));
    std::vector<BYTE> white(150 * 150, 255);
    ASSERT_TRUE(large.SetImage(white.data()));
    large.UpdateWindow();
    // Both points lie beyond the 150 pixels of the image, so they are white only if the picture is
    // stretched over the 200 x 200 control.
    EXPECT_EQ(PixelOf(large, 199, 199), RGB(220, 222, 228));
    EXPECT_EQ(PixelOf(large, 160, 10), RGB(220, 222, 228));

    // A smaller image later is read as the small image it is, over the whole control.
    ASSERT_TRUE(large.SetImageSize(10, 10));
    // Only 100 bytes are passed now. Reading them with the former size of 150 x 150 would run far
    // past the end of the buffer.
    std::vector<BYTE> grey(10 * 10, 128);
    ASSERT_TRUE(large.SetImage(grey.data()));
    large.UpdateWindow();
    // Level 128 gives 110, 111, 114 after scaling, and it has to reach the corners as well as the
    // middle.
    for (const POINT p : {POINT{0, 0}, POINT{199, 0}, POINT{100, 100}, POINT{0, 199}})
        EXPECT_EQ(PixelOf(large, p.x, p.y), RGB(128 * 220 / 255, 128 * 222 / 255, 128 * 228 / 255))
            << p.x << "," << p.y;
}

TEST_F(StaticTest, HandPictureHitTestAndComposition)
{
    // The result is a mask bit, not a finger number: 2 means finger 1, 1 means finger 0, and 0
    // means no finger.
    EXPECT_EQ(PlumeHandPicture::FingerFromColor(RGB(130, 130, 135)), 2);
    EXPECT_EQ(PlumeHandPicture::FingerFromColor(RGB(0, 0, 0)), 1);
    EXPECT_EQ(PlumeHandPicture::FingerFromColor(RGB(255, 255, 255)), 0);
    EXPECT_EQ(PlumeHandPicture::FingerFromColor(RGB(255, 255, 10)), 1 << 9);

    PlumeHandPicture hand;
    // The control is 248 x 195, the size of the large hand bitmaps, so points found in the hit map
    // can be used as control coordinates unchanged.
    ASSERT_TRUE(hand.Create(WS_CHILD | WS_VISIBLE, RECT{10, 240, 258, 435}, host));
    hand.SetImageIds(IDB_HAND_LARGE_BASE, IDB_HAND_LARGE_HITMAP, IDB_HAND_LARGE_ENROLLED,
                     IDB_HAND_LARGE_HIGHLIGHT, IDB_HAND_LARGE_FOURTH);
    std::vector<POINT> at;
    for (int i = 0; i < PlumeHandPicture::kFingers; ++i) {
        at.push_back(FindColor(IDB_HAND_LARGE_HITMAP, PlumeHandPicture::kFingerColors[i]));
        ASSERT_GE(at.back().x, 0) << "finger " << i;
        // Points are looked up in the hit map instead of being written down, so they follow the
        // artwork when it changes.
        EXPECT_EQ(hand.HitTestFinger(at.back().x, at.back().y), 1 << i);
    }
    EXPECT_EQ(hand.HitTestFinger(2, 2), 0);

    // Enrolled fingers take the enrolled look, the others keep the base.
    ASSERT_TRUE(hand.SetFingerMask((1 << 2) | (1 << 7)));
    hand.UpdateWindow();
    const POINT f2 = at[2], f3 = at[3];
    EXPECT_EQ(PixelOf(hand, f2.x, f2.y), BitmapPixel(IDB_HAND_LARGE_ENROLLED, f2.x, f2.y));
    EXPECT_EQ(PixelOf(hand, f3.x, f3.y), BitmapPixel(IDB_HAND_LARGE_BASE, f3.x, f3.y));
    ASSERT_TRUE(hand.HighlightFingers(1 << 3));
    hand.UpdateWindow();
    // Highlighting finger 3 must leave finger 2 with its enrolled look, so the two masks are kept
    // apart.
    EXPECT_EQ(PixelOf(hand, f3.x, f3.y), BitmapPixel(IDB_HAND_LARGE_HIGHLIGHT, f3.x, f3.y));
    EXPECT_EQ(PixelOf(hand, f2.x, f2.y), BitmapPixel(IDB_HAND_LARGE_ENROLLED, f2.x, f2.y));

    hand.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at[5].x, at[5].y));
    EXPECT_EQ(hand.GetHotFinger(), 1 << 5);
    hand.EnableSelection(FALSE);
    hand.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at[6].x, at[6].y));
    // With selection off, moving to finger 6 neither selects it nor clears finger 5, which was hot
    // before.
    EXPECT_EQ(hand.GetHotFinger(), 1 << 5);
}

TEST_F(StaticTest, PictureDragsItsParent)
{
    PlumePicture picture;
    ASSERT_TRUE(picture.Create(L"", WS_CHILD | WS_VISIBLE, RECT{500, 10, 533, 43}, host));
    picture.SetBitmapId(IDB_SIGN_INFORMATION);
    picture.SetClickMode(PlumePicture::kClickDragsParent);
    const RECT before = host.GetWindowRect();
    picture.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Positions are relative to the picture: from 5, 5 to 15, 25 is a move of 10 to the right and
    // 20 down, which the host has to follow without changing its size.
    picture.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(15, 25));
    picture.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(15, 25));
    const RECT after = host.GetWindowRect();
    EXPECT_EQ(after.left - before.left, 10);
    EXPECT_EQ(after.top - before.top, 20);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // The release has to give up the mouse capture, or later mouse input would still go to the
    // picture.
    EXPECT_EQ(::GetCapture(), nullptr);
    // The host is shared by the whole suite, so it is put back for the tests that follow.
    host.SetWindowPos(nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
