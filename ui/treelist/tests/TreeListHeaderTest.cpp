// The header: its hit tests as tables, resizing, fitting and moving headings
// by synthetic mouse input, and the feedback windows' shapes.
#include "ui/treelist/TreeListFeedback.h"
#include "ui/treelist/TreeListHeaderHit.h"
#include "ui/treelist/tests/TreeListTestHost.h"

#include <gtest/gtest.h>

namespace {

// Format bits shared by the headings below; single tests add or drop bits to see what changes. The
// hit-test functions take plain spans of column, width and format, so their tests need no window.
// The TreeWindow tests send mouse messages to a real header with columns 120, 60, 60 and 60 wide,
// and the feedback tests read back regions, styles and pixels.
constexpr UINT kText = 0x104144;

TEST(TreeListHeaderHit, DividerNearestEdgeAndCursorKind)
{
    // edges at 100, 150, 150 (a hidden column), 190 (not grabbable)
    const std::vector<HeadingSpan> spans{{0, 100, kText}, {1, 50, kText}, {2, 0, kText}, {3, 40, kText | 0x20000000}};
    // A divider reaches 3 pixels to the left and 2 to the right: for the edge at 100, x 97 and 102
    // hit while 96 and 103 miss.
    struct Case {
        int scroll, x, y, column, kind;
    } cases[] = {
        {0, 96, 5, -1, 0},  {0, 97, 5, 0, 1},  {0, 100, 5, 0, 1},  {0, 102, 5, 0, 1}, {0, 103, 5, -1, 0},
        {0, 149, 5, 1, 1},                      // left of the shared edge: the earlier column
        {0, 150, 5, 2, 2},                      // on it: the later one, width 0, cursor 298
        {0, 152, 5, 2, 2},  {0, 188, 5, -1, 0}, // 0x20000000 cannot be resized
        {0, 190, 5, -1, 0}, {10, 90, 5, 0, 1},  {0, 100, 16, -1, 0}, {0, 100, -1, -1, 0},
    };
    for (const Case& c : cases) {
        // 16 is the header's height, so y 16 and -1 miss. A scroll of 10 brings the edge at 100 to
        // x 90.
        const DividerHit hit = HitDivider(spans, c.scroll, 16, c.x, c.y);
        EXPECT_EQ(hit.column, c.column) << c.x << "," << c.y << " scroll " << c.scroll;
        EXPECT_EQ(hit.kind, c.kind) << c.x;
    }
    // a double click near the edge of the locked column still finds its neighbour's divider
    const std::vector<HeadingSpan> locked{{0, 100, kText | 0x20000000}, {1, 2, kText}};
    // The locked edge at 100 is passed over. The next edge is at 102, 2 pixels away and within the
    // reach of 3, so column 1 is found.
    EXPECT_EQ(HitDivider(locked, 0, 16, 100, 5).column, 1);
}

TEST(TreeListHeaderHit, HeadingZones)
{
    const std::vector<HeadingSpan> spans{{0, 100, kText}, {1, 100, 0}, {2, 100, 0x400000 | kText},
                                         {3, 100, 0x200000 | kText}};
    // A heading does not include its right edge, so x 400, the total width, is in no column. At 96
    // the point is neither on the edge nor in the text, which gives zones of 0.
    struct Case {
        int x, column;
        UINT zones;
    } cases[] = {
        {1, 0, 1},     {50, 0, 8},   {96, 0, 0},   {97, 0, 1},   // edges: 2 left, 3 right
        {101, 1, 1},   {150, 1, 0},  {198, 1, 1},                 // no bits: only the edges
        {205, 2, 4},   {230, 2, 8},                               // the picture slot at the left
        {390, 3, 2},   {380, 3, 8},  {400, -1, 0},
    };
    for (const Case& c : cases) {
        const HeadingHit hit = HitHeading(spans, 0, 16, c.x, 5);
        EXPECT_EQ(hit.column, c.column) << c.x;
        EXPECT_EQ(hit.zones, c.zones) << c.x;
    }
}

TEST(TreeListHeaderHit, InsertionPointsAndMoves)
{
    // reach left and right of each edge: 50, 25, 20 (16 past the last)
    const std::vector<HeadingSpan> spans{{0, 100, kText}, {1, 50, kText}, {2, 40, kText}};
    // Targets change at the middle of a heading: 50 still means before the first, 51 means after
    // column 0, and 125 is the middle of the second (100 + 50 / 2). Beyond the last edge at 190
    // the reach is 16, so 206 hits and 207 does not.
    struct Case {
        int x, target;
    } cases[] = {
        {-17, kInsertNone}, {-16, kInsertFirst}, {0, kInsertFirst}, {50, kInsertFirst}, {51, 0},
        {100, 0},           {125, 0},            {126, 1},          {206, 2},           {207, kInsertNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitInsertion(spans, 0, 16, c.x, 5), c.target) << c.x;
    EXPECT_EQ(HitInsertion(spans, 0, 16, 50, 16), kInsertNone);

    struct Move {
        int pressed, target;
        std::vector<int> order;
    } moves[] = {
        {1, 0, {0, 1, 2, 3}},             // its own place: a click within the threshold
        {0, kInsertFirst, {0, 1, 2, 3}},  // the first column left of all stays first
        {0, 3, {1, 2, 3, 0}},             // after the last: last
        {3, kInsertFirst, {3, 0, 1, 2}},
        {2, 0, {0, 2, 1, 3}},
    };
    for (const Move& m : moves) {
        // MoveHeading changes the vector in place, so a new one is needed for the next move.
        std::vector<int> order{0, 1, 2, 3};
        MoveHeading(order, m.pressed, m.target);
        EXPECT_EQ(order, m.order) << m.pressed << " to " << m.target;
    }
    std::vector<int> order{0, 1, 2, 3};
    EXPECT_FALSE(MoveHeading(order, 2, 2));
    EXPECT_FALSE(MoveHeading(order, 2, kInsertNone));
}

using TreeHeader = TreeWindow;

TEST_F(TreeHeader, HeightFromTheFont)
{
    LOGFONTW lf{};
    lf.lfHeight = -13;
    wcscpy_s(lf.lfFaceName, L"Tahoma");
    fw::Font font;
    ASSERT_TRUE(font.Create(lf));
    ASSERT_TRUE(tree.SetFont(font.Get()));
    CTreeListHeaderCtrl* header = tree.GetHeaderCtrl();
    // The order matters: the header takes over the tree's new font here, and the height of -1 then
    // has it work out its own height from that font.
    header->RefreshFont();
    header->SetHeight(-1);
    EXPECT_EQ(header->GetHeight(), 19);
}

TEST_F(TreeHeader, DividerDragResizesWithinLimits)
{
    tree.SetColumnWidth(1, 60, 40, 90);   // edges 120, 180, 240, 300
    HWND header = tree.GetHeaderCtrl()->Hwnd();
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, At(180, 5));
    EXPECT_TRUE(tree.GetHeaderCtrl()->IsResizing());
    EXPECT_EQ(::GetCapture(), header);
    ::SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, At(260, 5));
    // Widths are reckoned from the press at 180, not from the previous message: 60 + 80 is held to
    // the maximum of 90, 60 - 80 to the minimum of 40, and the release at 195 gives 60 + 15 = 75.
    EXPECT_EQ(tree.Column(1).width, 90);
    ::SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, At(100, 5));
    EXPECT_EQ(tree.Column(1).width, 40);
    ::SendMessageW(header, WM_LBUTTONUP, 0, At(195, 5));
    EXPECT_EQ(tree.Column(1).width, 75);
    EXPECT_FALSE(tree.GetHeaderCtrl()->IsResizing());
    EXPECT_NE(::GetCapture(), header);
    // the cell under x 190 now belongs to column 1
    tree.InsertItem(L"row");
    int column = -1;
    tree.HitTest(190, RowY(0), nullptr, &column, nullptr);
    EXPECT_EQ(column, 1);

    // cancel mode ends a resize and lets the mouse go
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, At(195, 5));
    ASSERT_EQ(::GetCapture(), header);
    ::SendMessageW(header, WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(tree.GetHeaderCtrl()->IsResizing());
    EXPECT_NE(::GetCapture(), header);
}

TEST_F(TreeHeader, DoubleClickFitsHeadingOrContent)
{
    tree.SetColumnText(1, L"A long heading for a short cell");
    CTreeListItem* item = tree.InsertItem(L"row");
    tree.SetItemText(item, L"x", 1);
    HWND header = tree.GetHeaderCtrl()->Hwnd();
    ::SendMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, At(180, 5));
    // The left double click makes room for the heading as well as the cell, the right one for the
    // cell alone, so the width falls from over 100 to under 30.
    const int withHeading = tree.Column(1).width;
    EXPECT_GT(withHeading, 100);
    const int edge = 120 + withHeading;
    ::SendMessageW(header, WM_RBUTTONDBLCLK, MK_RBUTTON, At(edge, 5));
    const int content = tree.Column(1).width;
    EXPECT_LT(content, 30);
    EXPECT_GT(content, 0);
    ::SendMessageW(header, WM_RBUTTONDBLCLK, MK_RBUTTON, At(120 + content + 10, 5));   // off the divider
    EXPECT_EQ(tree.Column(1).width, content);
}

TEST_F(TreeHeader, PressAndDropMovesAHeadingSilently)
{
    tree.InsertItem(L"row");
    host.recorder.Take();
    CTreeListHeaderCtrl* header = tree.GetHeaderCtrl();
    // a click without leaving the drag rectangle keeps the order and shows no ghost
    header->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(150, 8));
    EXPECT_EQ(header->GetPressedColumn(), 1);
    header->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(151, 8));
    EXPECT_EQ(header->GetGhost(), nullptr);
    header->SendMessage(WM_LBUTTONUP, 0, At(151, 8));
    EXPECT_EQ(tree.DisplayOrder(), (std::vector<int>{0, 1, 2, 3}));

    header->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(150, 8));
    header->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(10, 8));
    ASSERT_NE(header->GetGhost(), nullptr);
    ASSERT_NE(header->GetMarker(), nullptr);
    EXPECT_TRUE(header->GetGhost()->IsWindowVisible());
    // the ghost keeps the heading's size and follows horizontally
    const RECT ghost = header->GetGhost()->GetWindowRect();
    const POINT origin = header->ClientToScreen(POINT{0, 0});
    EXPECT_EQ(ghost.right - ghost.left, 60);
    // The ghost shifts by the pointer's travel: the heading starts at 120 and the pointer went
    // from 150 to 10, so the ghost starts at -20, partly outside the header.
    EXPECT_EQ(ghost.left, origin.x + 120 - 140);
    EXPECT_EQ(ghost.top, origin.y);
    // the marker's arrows point at x 0 of the header's top edge
    const RECT marker = header->GetMarker()->GetWindowRect();
    // x 10 is in the left half of the first heading, so the insertion point is the edge at 0. The
    // marker window starts 6 to the left, which puts its own x 6 on that edge.
    EXPECT_EQ(marker.left, origin.x - 6);
    EXPECT_EQ(marker.top, origin.y - 11);
    header->SendMessage(WM_LBUTTONUP, 0, At(10, 8));
    EXPECT_EQ(tree.DisplayOrder(), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(header->GetGhost(), nullptr);
    EXPECT_EQ(header->GetMarker(), nullptr);
    EXPECT_NE(::GetCapture(), header->Hwnd());
    EXPECT_TRUE(host.recorder.Take().empty());
    // the cells follow the new order
    int column = -1;
    // Column 1, 60 wide, is now leftmost, so x 30 is inside it and the next press at 30 picks it
    // up again.
    tree.HitTest(30, RowY(0), nullptr, &column, nullptr);
    EXPECT_EQ(column, 1);

    // dropped after the last column: last
    header->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(30, 8));
    header->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(295, 8));
    header->SendMessage(WM_LBUTTONUP, 0, At(295, 8));
    EXPECT_EQ(tree.DisplayOrder(), (std::vector<int>{0, 2, 3, 1}));

    // cancel mode ends the move as a release at the pointer
    header->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(30, 8));
    header->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(200, 8));
    ASSERT_NE(header->GetGhost(), nullptr);
    header->SendMessage(WM_CANCELMODE);
    EXPECT_EQ(header->GetPressedColumn(), -1);
    EXPECT_EQ(header->GetGhost(), nullptr);
    EXPECT_NE(::GetCapture(), header->Hwnd());
}

TEST(TreeListFeedback, ArrowRegionsAndOpaqueFallback)
{
    CTreeListCtrl tree;
    CTreeListHeaderCtrl& header = *tree.GetHeaderCtrl();
    header.SetStyle(0x1);
    header.SetHeight(16);
    CTLHDropWnd columns;
    ASSERT_TRUE(columns.Create(&header));
    // GetWindowRgn copies into a region that must already exist, hence the empty one. The test
    // owns it, reuses it for the second window and deletes it.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetWindowRgn(columns, region), ERROR);
    // The two arrows leave the header's 16 rows free. The window starts 11 above the header, which
    // therefore lies at y 11 to 26; y 10 and 26 are outside the region, 8 and 28 inside.
    struct Probe {
        int x, y;
        bool in;
    } columnProbes[] = {{6, 8, true}, {6, 1, true}, {6, 10, false}, {6, 28, true}, {6, 26, false}, {10, 15, false}};
    for (const Probe& p : columnProbes)
        EXPECT_EQ(::PtInRegion(region, p.x, p.y) != FALSE, p.in) << p.x << "," << p.y;
    EXPECT_EQ(columns.GetExStyle() & 0x000800FF, columns.IsLayered() ? 0x00080088u : 0x88u);

    CTLCDropWnd items;
    ASSERT_TRUE(items.Create(&tree));
    ASSERT_NE(::GetWindowRgn(items, region), ERROR);
    Probe itemProbes[] = {{14, 8, true}, {2, 8, true}, {16, 8, false}, {2, 2, false}, {7, 1, true}};
    for (const Probe& p : itemProbes)
        EXPECT_EQ(::PtInRegion(region, p.x, p.y) != FALSE, p.in) << p.x << "," << p.y;
    ::DeleteObject(region);
    items.MoveTo(300, 200);
    const RECT r = items.GetWindowRect();
    // The arrow's tip, at (15, 8) in the window, goes 3 left of and 1 above the given point, so
    // the window starts at (282, 191).
    EXPECT_EQ(r.left + 15, 300 - 3);
    EXPECT_EQ(r.top + 8, 200 - 1);

    CTLCDropWnd plain;
    plain.SetOpaque();
    ASSERT_TRUE(plain.Create(&tree));
    EXPECT_EQ(plain.GetExStyle() & 0x000800FF, 0x88u);
    EXPECT_EQ(plain.GetStyle() & (WS_POPUP | WS_DISABLED), static_cast<DWORD>(WS_POPUP | WS_DISABLED));
}

TEST(TreeListFeedback, DragPictureFadesToTransparentAtTheRim)
{
    std::vector<std::uint32_t> pixels(320 * 320, 0x00FF8040u);
    pixels[160 * 320 + 5] = 0xFFFFFFFFu;   // not drawn
    CTLCDragWnd::Fade(pixels.data());
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 320 + x]; };
    // Alpha falls from 160 at the centre to 0 at distance 160, and the colours are multiplied by
    // it: 0x80 becomes 128 * 160 / 255 = 80 and 0x40 becomes 40, both rounded down.
    EXPECT_EQ(at(160, 160), (160u << 24) | ((0xFFu * 160 / 255) << 16) | ((0x80u * 160 / 255) << 8) | (0x40u * 160 / 255));
    EXPECT_EQ(at(160, 0), 0u);     // distance 160
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(319, 160), 0x01010000u);   // distance 159: alpha 1, colours round down
    EXPECT_EQ(at(160, 1) >> 24, 1u);
    // This pixel is 155 from the centre, inside the circle, yet its mark for undrawn makes it
    // fully transparent.
    EXPECT_EQ(at(5, 160), 0u);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x)
            if ((x - 160) * (x - 160) + (y - 160) * (y - 160) >= 160 * 160)
                ASSERT_EQ(at(x, y), 0u) << x << "," << y;
}

} // namespace
