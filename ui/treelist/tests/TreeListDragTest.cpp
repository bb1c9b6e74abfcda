// Item drag and drop between two tree-lists of one host: consent, the order
// of notifications, drops, neutral places, hover-expand by timer messages.
#include "ui/treelist/tests/TreeListTestHost.h"

#include <gtest/gtest.h>

namespace {

// Drives drags by sending mouse messages to the source list a and reading the notes kept by the
// host's recorder. SetUp builds a host with a, which is both source and target, b, which is a
// target, and a plain button, then drains the recorder. Press, MoveTo and ReleaseAt go through a
// even for points over other windows, because the source holds the mouse capture during a drag.
// Later tests call DragOver and send timer messages directly, with no drag under way.
class TreeDrag : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureSkin();
        ASSERT_TRUE(host.CreateHost(RECT{30, 400, 730, 700}));
        ::SetWindowPos(host, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Make(a, 10, 1, kPageStyle | TLC_DRAGITEMS | TLC_DROPTARGET | TLC_DROPSELF);
        Make(b, 360, 2, kPageStyle | TLC_DROPTARGET | TLC_DROPEMPTY);
        ASSERT_TRUE(button.Create(WC_BUTTONW, L"Not a list", WS_CHILD | WS_VISIBLE, RECT{10, 240, 200, 280}, host, 9));
        a0 = a.InsertItem(L"A0");
        a1 = a.InsertItem(L"A1");
        // Both children sit under collapsed parents, so a list starts with two rows, 0 and 1, and
        // empty space below them.
        a.InsertItem(L"A1 child", a1);
        b0 = b.InsertItem(L"B0");
        b1 = b.InsertItem(L"B1");
        b.InsertItem(L"B1 child", b1);
        ::SetForegroundWindow(host);
        PumpFor(20);
        host.recorder.Take();
    }
    void TearDown() override
    {
        // RefusedTrackingNeverCaptures ends with a press not yet released, so the capture it
        // leaves is let go here.
        if (::GetCapture() != nullptr)
            ::ReleaseCapture();
        PumpFor(10);
    }
    void Make(CTreeListCtrl& tree, int x, int id, UINT style)
    {
        HWND hwnd = ::CreateWindowExW(0, CTreeListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE, x, 10, 300, 200, host,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                      nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(tree.SubclassWindow(hwnd));
        tree.SetStyle(style);
        tree.InsertColumn(L"Name", 0x104144, 150);
        tree.InsertColumn(L"Size", 0x104144, 60);
    }
    static int RowY(int row) { return kRow0 + 16 * row + 7; }
    // A point of `over` (its client coordinates) as a point of `in`.
    static LPARAM Map(const CTreeListCtrl& in, const fw::Window& over, int x, int y)
    {
        // b stands 350 to the right of a, so x 60 of b becomes 410 for a, a point outside its
        // client area that it receives through the capture.
        POINT p{x, y};
        ::MapWindowPoints(over, in, &p, 1);
        return MAKELPARAM(p.x, p.y);
    }
    POINT Screen(const CTreeListCtrl& tree, int row) const { return tree.ClientToScreen(POINT{60, RowY(row)}); }
    void Press(int row) { a.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, RowY(row))); }
    void MoveTo(const fw::Window& over, int x, int y) { a.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Map(a, over, x, y)); }
    void ReleaseAt(const fw::Window& over, int x, int y) { a.SendMessage(WM_LBUTTONUP, 0, Map(a, over, x, y)); }
    std::vector<TreeNote> Dropped()
    {
        // Take empties the recorder, so notes of other codes read here are gone for later checks.
        std::vector<TreeNote> found;
        for (const TreeNote& n : host.recorder.Take())
            if (n.code == TLN_DROPPED)
                found.push_back(n);
        return found;
    }

    RecordingHost host;
    CTreeListCtrl a, b;
    fw::Window button;
    CTreeListItem *a0 = nullptr, *a1 = nullptr, *b0 = nullptr, *b1 = nullptr;
};

TEST_F(TreeDrag, RefusedTrackingNeverCaptures)
{
    // An answer of -1 refuses the drag. Once the answers are cleared, the same press takes the
    // capture at once, before the mouse has moved.
    host.recorder.answers[TLN_BEGINDRAGTRACK] = -1;
    Press(0);
    EXPECT_NE(::GetCapture(), a.Hwnd());
    EXPECT_EQ(a.GetControlFlags(CTreeListCtrl::kFlagDragging), 0u);
    a.SendMessage(WM_LBUTTONUP, 0, At(60, RowY(0)));
    host.recorder.answers.clear();
    Press(0);
    EXPECT_EQ(::GetCapture(), a.Hwnd());
    EXPECT_NE(a.GetControlFlags(CTreeListCtrl::kFlagDragging), 0u);
}

TEST_F(TreeDrag, FromAToBLeavesABeforeEnteringBAndDrops)
{
    Press(0);
    MoveTo(a, 60, RowY(2) + 20);   // out of the drag rectangle, over A's own empty space
    ASSERT_NE(a.GetDragWnd(), nullptr);
    EXPECT_EQ(a.GetDropTarget(), &a);
    if (a.GetDragWnd()->IsLayered()) {
        const std::uint32_t* pixels = a.GetDragWnd()->Pixels();
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[0], 0u);
        EXPECT_EQ(pixels[160 * 320 + 160] >> 24, 160u);   // the selected row at the pointer
    }
    // Discards the notes from the start of the drag, so that index 0 below is the first note
    // caused by crossing into b.
    host.recorder.Take();
    MoveTo(b, 60, RowY(0));
    EXPECT_EQ(a.GetDropTarget(), &b);
    EXPECT_EQ(b.GetDropHighlight(), b0);
    ASSERT_NE(a.GetDropWnd(), nullptr);
    EXPECT_TRUE(a.GetDropWnd()->IsWindowVisible());
    const auto notes = host.recorder.Take();
    ASSERT_GE(notes.size(), 3u);
    // The expected notes name no sender, so `from` is compared on its own: a reports the end of
    // its part first, then b asks for consent.
    EXPECT_EQ(notes[0], (TreeNote{TLN_ENDDRAG, nullptr, 0, &a}));
    EXPECT_EQ(notes[0].from, a.Hwnd());
    EXPECT_EQ(notes[1], (TreeNote{TLN_BEGINDRAG, nullptr, 0, &a}));
    EXPECT_EQ(notes[1].from, b.Hwnd());
    EXPECT_EQ(notes[2], (TreeNote{TLN_DRAGOVER, b0, 0, &a}));

    // The last move was over row 0 but the release is over row 1. The target is worked out again
    // from the release point, so b1 gets the drop, not b0.
    ReleaseAt(b, 60, RowY(1));
    EXPECT_EQ(Dropped(), (std::vector<TreeNote>{{TLN_DROPPED, b1, 0, &a}}));
    EXPECT_EQ(a.GetDragWnd(), nullptr);
    EXPECT_EQ(a.GetDropWnd(), nullptr);
    EXPECT_NE(::GetCapture(), a.Hwnd());
    EXPECT_EQ(b.GetDropHighlight(), nullptr);

    // a second drag into B asks it again
    Press(0);
    MoveTo(b, 60, RowY(0));
    bool asked = false;
    for (const TreeNote& n : host.recorder.Take())
        asked = asked || (n.code == TLN_BEGINDRAG && n.from == b.Hwnd());
    EXPECT_TRUE(asked);
    a.SendMessage(WM_CANCELMODE);
    EXPECT_EQ(a.GetDragWnd(), nullptr);
    EXPECT_EQ(a.GetDropTarget(), nullptr);
    EXPECT_TRUE(Dropped().empty());
}

TEST_F(TreeDrag, NoDropOverOtherWindowsOrOnAClick)
{
    Press(0);
    MoveTo(b, 60, RowY(0));
    MoveTo(button, 20, 20);
    EXPECT_EQ(a.GetDropTarget(), nullptr);
    ReleaseAt(button, 20, 20);
    EXPECT_TRUE(Dropped().empty());
    EXPECT_EQ(a.GetDragWnd(), nullptr);

    // a click, and a press and release within the drag rectangle over the next row
    Press(0);
    a.SendMessage(WM_LBUTTONUP, 0, At(60, RowY(0)));
    // Row 0 covers kRow0 to kRow0 + 15, so the press is on its last line and the release on the
    // second line of row 1. The row changes, but two pixels do not start a drag.
    a.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, kRow0 + 15));
    a.SendMessage(WM_LBUTTONUP, 0, At(60, kRow0 + 17));
    EXPECT_TRUE(Dropped().empty());
    EXPECT_EQ(a.GetControlFlags(CTreeListCtrl::kFlagDragging), 0u);
}

TEST_F(TreeDrag, DropResultsInsideAndAcross)
{
    a.SelectItem(a0, 0, TRUE);
    host.recorder.Take();
    CTreeListItem* under = nullptr;
    // The results seen below are 0 for refused, 1 for a neutral place, 2 for a drop on an item and
    // 3 for a drop into empty space.
    EXPECT_EQ(a.DragOver(&a, Screen(a, 0), &under), 1);   // over the dragged item itself
    EXPECT_EQ(under, a0);
    EXPECT_EQ(a.DragOver(&a, Screen(a, 1), &under), 2);   // the parent answers 0
    host.recorder.answers[TLN_DRAGOVER] = -1;
    EXPECT_EQ(a.DragOver(&a, Screen(a, 1), &under), 0);
    // The -1 answer is still set, yet empty space gives 1 in a and 3 in b: the refusal applies to
    // the rows.
    EXPECT_EQ(a.DragOver(&a, a.ClientToScreen(POINT{60, 150}), &under), 1);   // empty space of the source
    EXPECT_EQ(b.DragOver(&a, b.ClientToScreen(POINT{60, 150}), &under), 3);   // TLC_DROPEMPTY
    EXPECT_EQ(b.DragOver(&a, Screen(b, 0), &under), 0);
    host.recorder.answers.clear();
    EXPECT_EQ(b.DragOver(&a, Screen(b, 0), &under), 2);
    b.SetStyle(b.GetStyle() & ~TLC_DROPTARGET);
    EXPECT_FALSE(b.DragEnter(&a));
}

TEST_F(TreeDrag, HoverExpandsOnTheTimer)
{
    CTreeListItem* under = nullptr;
    ASSERT_FALSE(b1->IsExpanded());
    ASSERT_EQ(b.DragOver(&a, Screen(b, 1), &under), 2);
    EXPECT_EQ(b.GetHoverItem(), b1);
    ::SetCursorPos(Screen(b, 0).x, Screen(b, 0).y);   // elsewhere: nothing
    // The timer goes by the real cursor, not by the point last given to DragOver, which is why
    // this test moves the cursor.
    b.SendMessage(WM_TIMER, 1);
    EXPECT_FALSE(b1->IsExpanded());
    host.recorder.answers[TLN_DRAGOVER] = -1;   // refused drops still expand
    ASSERT_EQ(b.DragOver(&a, Screen(b, 1), &under), 0);
    ::SetCursorPos(Screen(b, 1).x, Screen(b, 1).y);
    host.recorder.Take();
    b.SendMessage(WM_TIMER, 1);
    EXPECT_TRUE(b1->IsExpanded());
    std::vector<int> codes;
    for (const TreeNote& n : host.recorder.Take())
        codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<int>{TLN_ITEMEXPANDING, TLN_ITEMEXPANDED}));
    b.DragLeave(&a);
}

TEST_F(TreeDrag, AutoScrollsAtTheEdgesOnTheTimer)
{
    for (int i = 0; i < 30; ++i)
        b.InsertItem(L"more");
    // (200 - 16) / 16 gives 11 whole rows, or 176 pixels, and leaves 8 for part of row 11. The
    // offset of 7 in RowY still falls within them.
    const int page = (200 - 16) / 16;
    const POINT bottom = Screen(b, page);   // the partly shown row below the page
    CTreeListItem* under = nullptr;
    ASSERT_EQ(b.DragOver(&a, bottom, &under), 2);
    ::SetCursorPos(bottom.x, bottom.y);
    b.SendMessage(WM_TIMER, 2);
    EXPECT_EQ(b.GetScrollPosition(SB_VERT), 1);
    // After scrolling by one line, row 12 is under the unmoved pointer and becomes the hover item.
    EXPECT_EQ(b.GetHoverItem(), b.GetVisibleItem(page + 1));
    const POINT top = Screen(b, 0);   // the first shown row, not row 0: one line up
    ::SetCursorPos(top.x, top.y);
    b.SendMessage(WM_TIMER, 2);
    EXPECT_EQ(b.GetScrollPosition(SB_VERT), 0);
    b.SendMessage(WM_TIMER, 2);   // row 0 first: nothing more
    EXPECT_EQ(b.GetScrollPosition(SB_VERT), 0);
    b.DragLeave(&a);
}

TEST_F(TreeDrag, OpaqueDragWindowIsOneRowOfTheOwner)
{
    CTLCDragWnd plain;
    plain.SetOpaque();
    ASSERT_TRUE(plain.Create(100, 100, 420, 420, &a));
    // The rectangle passed to Create does not set the size here: the window is as wide as a's
    // client area and one row high.
    const RECT r = plain.GetWindowRect();
    EXPECT_EQ(r.right - r.left, a.GetClientRect().right);
    EXPECT_EQ(r.bottom - r.top, a.GetItemHeight());
    EXPECT_EQ(plain.GetExStyle() & 0x000800FF, 0x88u);
    EXPECT_TRUE(plain.Show());
    EXPECT_EQ(plain.Pixels(), nullptr);   // no picture: the window paints the row itself

    CTLCDragWnd layered;
    if (layered.IsLayered()) {
        ASSERT_TRUE(layered.Create(100, 100, 420, 420, &a));
        EXPECT_EQ(layered.GetExStyle() & 0x000800FF, 0x000800A8u);   // also transparent to the mouse
    }
}

} // namespace
