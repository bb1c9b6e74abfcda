/*
 * Exercises the skinned scroll bar alone, then around an edit and a list, and finally the list's
 * own row painting and scroll arithmetic. A lone bar gets mouse messages and reports to a
 * Recorder, which keeps the codes and positions in order. In the attached tests the control sits
 * in a limit window inside a frame; a click on the frame's bar scrolls the control, and the bar
 * then shows the position the control took. Sent messages take effect at once, while repetition
 * and the layout after attaching are checked after the message loop has run.
 */
#include "FrameTestIds.h"
#include "FrameTestSupport.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/lists/PlumeListBox.h"
#include "ui/scrollbars/PlumeScrollWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Thickness of a bar with the program's skin, which is also the length of each arrow. The track of
// a vertical bar therefore starts at y = kT.
constexpr int kT = 17;

HBITMAP Skin()
{
    return GetPlumeSkinManager()->GetScrollBarBitmap();
}

LPARAM Point(int x, int y)
{
    return MAKELPARAM(x, y);
}

// All of a window's own vertical scroll information.
SCROLLINFO VerticalScrollInfo(HWND window)
{
    SCROLLINFO info{};
    // GetScrollInfo needs the size and the mask filled in. If it fails, the zeros from the
    // initialization are what the caller gets.
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ::GetScrollInfo(window, SB_VERT, &info);
    return info;
}

// A parent that records the scroll messages of its bar.
struct Recorder {
    fw::Window window;
    // Kept in order of arrival, because the end of a drag is checked as a sequence and not just by
    // counts.
    std::vector<std::pair<UINT, int>> scrolls;   // code, position
    int sysCommands = 0;

    // The handlers capture this, so a Recorder must not be copied or moved while its window lives.
    Recorder()
    {
        window.Create(nullptr, L"recorder", WS_POPUP | WS_VISIBLE, RECT{300, 300, 400, 600}, nullptr, 0);
        window.AddHandler(WM_VSCROLL, [this](WPARAM w, LPARAM) {
            // The position travels in the 16 bits of the high word, which is ample for the ranges
            // used here.
            scrolls.emplace_back(LOWORD(w), HIWORD(w));
            return LRESULT(0);
        });
        window.AddHandler(WM_SYSCOMMAND, [this](WPARAM w, LPARAM) {
            // Windows uses the low four bits of a system command itself, so they are masked off
            // before the comparison.
            if ((w & 0xFFF0) == SC_VSCROLL)
                ++sysCommands;
            return LRESULT(0);
        });
    }
    int Count(UINT code) const
    {
        int n = 0;
        for (const auto& s : scrolls)
            n += s.first == code;
        return n;
    }
};

class ListAndScrollTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { frame_test::EnsureSkin(); }

    // A vertical bar 200 pixels of track long over 0..99 with a page of 10.
    static void MakeBar(PlumeScrollBar& bar, HWND parent)
    {
        // The width of 30 is deliberately not the skin's; setting the skin brings it to kT. The
        // height leaves exactly 200 pixels between the two arrows.
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, RECT{0, 0, 30, 200 + 2 * kT}, parent, 101));
        bar.SetSkin(Skin());
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        // 100 values with a page of 10 give a thumb of 200 x 10 / 100 = 20 pixels and a last
        // position of 99 - 10 + 1 = 90. The thumb travels 180 pixels, so two pixels make one
        // position.
        info.nMax = 99;
        info.nPage = 10;
        ::SetScrollInfo(bar, SB_CTL, &info, TRUE);
    }

    static void OpenDialog(PlumeDialog& dialog)
    {
        dialog.AddDialogStyle(PlumeDialog::kStyleEraseBackground);
        ASSERT_TRUE(dialog.Create(IDD_FRAME_TEST_EMPTY, nullptr));
        // The dialog must be shown, since IsWindowVisible on a child is true only if its ancestors
        // are visible too.
        dialog.SetWindowPos(HWND_TOP, 20, 20, 400, 300, SWP_SHOWWINDOW);
        frame_test::Pump();
    }
};

TEST_F(ListAndScrollTest, BarKeepsWhatItIsGivenAndTakesTheSkinThickness)
{
    Recorder parent;
    PlumeScrollBar bar;
    MakeBar(bar, parent.window);
    EXPECT_EQ(bar.GetRectInParent().right, kT) << "a vertical bar is t wide";
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = 500;   // stored without clamping
    // The bar answers 1 for success, not the scroll position a standard bar returns. Only SIF_POS
    // is set, so the range and page from MakeBar must survive.
    EXPECT_EQ(::SetScrollInfo(bar, SB_CTL, &info, FALSE), 1);
    SCROLLINFO out{};
    out.cbSize = sizeof(out);
    out.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(bar, SB_CTL, &out));
    EXPECT_EQ(out.nMin, 0);
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 10u);
    EXPECT_EQ(out.nPos, 500);
}

TEST_F(ListAndScrollTest, ThumbDragEndsWithThumbPositionThenEndScroll)
{
    Recorder parent;
    PlumeScrollBar bar;
    MakeBar(bar, parent.window);
    // Thumb 20 pixels long at the top of the track.
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, kT + 5));
    // The press is announced to the parent once as a WM_SYSCOMMAND with SC_VSCROLL, before any
    // tracking message.
    EXPECT_EQ(parent.sysCommands, 1);
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, Point(8, kT + 5 + 18));   // 18 of 180 pixels: 9 of 90
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, Point(8, kT + 5 + 18));   // no move: no message
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, Point(8, kT + 5 + 5000)); // clamped to the end
    // Read before the release, since the tracked position exists only during a drag.
    EXPECT_EQ(bar.TrackingPosition(), 90);
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, 400));
    // The repeated move left no entry, and SB_ENDSCROLL comes last with a position of 0.
    const std::vector<std::pair<UINT, int>> expected = {
        {SB_THUMBTRACK, 9}, {SB_THUMBTRACK, 90}, {SB_THUMBPOSITION, 90}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(parent.scrolls, expected);
    // -1 means that no drag is in progress.
    EXPECT_EQ(bar.TrackingPosition(), -1);
    EXPECT_NE(::GetCapture(), bar.Hwnd());
}

TEST_F(ListAndScrollTest, ArrowRepeatsWhileHeldAndSendsNoEndScroll)
{
    Recorder parent;
    PlumeScrollBar bar;
    MakeBar(bar, parent.window);
    // The bar holds the capture: real mouse moves reach it while the loop
    // runs, so the pointer is kept where the test says the mouse is.
    auto mouseAt = [&](int x, int y, WPARAM keys) {
        const POINT screen = bar.ClientToScreen(POINT{x, y});
        ::SetCursorPos(screen.x, screen.y);
        ::SendMessageW(bar, WM_MOUSEMOVE, keys, Point(x, y));
    };
    // Below the top arrow and the 200 pixels of track, about half-way into the bottom arrow.
    const int bottomArrow = 200 + kT + 8;
    // Puts the pointer over the arrow before the press, so that moves generated by the system
    // agree with the sent ones.
    mouseAt(8, bottomArrow, 0);
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, bottomArrow));
    EXPECT_EQ(parent.Count(SB_LINEDOWN), 1) << "one message at once";
    frame_test::Pump(350);
    const int held = parent.Count(SB_LINEDOWN);
    // The count includes the message sent at the press, so this asks for at least two repetitions
    // in 350 ms and leaves room for a slow machine.
    EXPECT_GE(held, 3);
    // Off the arrow the repetition stops, back on it resumes.
    mouseAt(8, 100, MK_LBUTTON);
    // Counted after the pointer has left, so a repetition that came earlier does not disturb the
    // comparison.
    const int off = parent.Count(SB_LINEDOWN);
    frame_test::Pump(300);
    EXPECT_EQ(parent.Count(SB_LINEDOWN), off);
    // Leaving the arrow only pauses the repetition; the button is still down, so the bar keeps the
    // mouse.
    EXPECT_EQ(::GetCapture(), bar.Hwnd());
    mouseAt(8, bottomArrow, MK_LBUTTON);
    // Coming back sends one message at once, without waiting for the next repetition.
    EXPECT_EQ(parent.Count(SB_LINEDOWN), off + 1);
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, bottomArrow));
    const int released = parent.Count(SB_LINEDOWN);
    frame_test::Pump(250);
    EXPECT_EQ(parent.Count(SB_LINEDOWN), released);
    // Unlike a thumb drag, an arrow press ends without this code.
    EXPECT_EQ(parent.Count(SB_ENDSCROLL), 0);

    // A click in the track after the thumb pages down.
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, bottomArrow - 20));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, bottomArrow - 20));
    // The click lies 188 pixels down the track. The thumb still covers the first 20, because the
    // recording parent never moved it. Release follows at once, so there is no time for a second
    // page.
    EXPECT_EQ(parent.Count(SB_PAGEDOWN), 1);
}

TEST_F(ListAndScrollTest, BarWithOneValueDoesNotDivideByZero)
{
    Recorder parent;
    PlumeScrollBar bar;
    MakeBar(bar, parent.window);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    info.nMin = 0;
    // With one value and no page there are no positions to divide the thumb's travel among. The
    // repaint and the drag both have to cope with that.
    info.nMax = 0;
    info.nPage = 0;
    ::SetScrollInfo(bar, SB_CTL, &info, TRUE);
    bar.UpdateWindow();
    // One value, no page: a six-pixel thumb at the top; dragging it works.
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, kT + 2));
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, Point(8, kT + 300));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, kT + 300));
    ASSERT_FALSE(parent.scrolls.empty());
    // The sequence ends as a normal thumb drag does; an arrow press would have sent no
    // SB_ENDSCROLL.
    EXPECT_EQ(parent.scrolls.back().first, static_cast<UINT>(SB_ENDSCROLL));
}

TEST_F(ListAndScrollTest, BarWithoutSkinDrawsNothingAndStillScrolls)
{
    Recorder parent;
    PlumeScrollBar bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, RECT{0, 0, 16, 200}, parent.window, 101));
    // Without a bitmap the thickness is 0 and the arrows have no length. The click at (4, 4) would
    // hit the up arrow of a skinned bar.
    bar.SetSkin(nullptr);
    bar.Invalidate();
    bar.UpdateWindow();
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_EQ(parent.Count(SB_LINEUP), 0) << "a bar without thickness has no arrows";
}

TEST_F(ListAndScrollTest, AttachToAnEdit)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    OpenDialog(dialog);
    HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE,
                                  20, 20, 200, 120, dialog, reinterpret_cast<HMENU>(1234), nullptr, nullptr);
    // A hundred lines are far more than 120 pixels can show, so the edit has something to scroll.
    std::wstring text;
    for (int i = 0; i < 100; ++i)
        text += L"line " + std::to_wstring(i) + L"\r\n";
    ::SetWindowTextW(edit, text.c_str());

    PlumeScrollWnd* frame = AttachSkinScrollBars(edit);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetBarThickness(), kT);
    // The resulting nesting is dialog, frame, limit window, edit. Code that takes the edit's
    // direct parent for the dialog is wrong once the bars are attached.
    HWND limit = ::GetParent(edit);
    EXPECT_EQ(::GetDlgCtrlID(limit), 200);
    EXPECT_EQ(::GetParent(limit), frame->Hwnd());
    EXPECT_EQ(::GetParent(frame->Hwnd()), dialog.Hwnd());
    EXPECT_EQ(::GetDlgItem(dialog, 1234), frame->Hwnd()) << "the frame takes the target's id";
    EXPECT_EQ(frame->GetWindowText(), L"SkinScrollBarFrame");
    // The edit's user data holds the frame pointer, so nobody else may use that slot while the
    // frame exists.
    EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(frame));
    // The frame carries the sunken edge, so it surrounds the edit and the bars together.
    EXPECT_TRUE(frame->GetExStyle() & WS_EX_CLIENTEDGE);
    frame_test::Pump(300);

    PlumeScrollBar& bar = frame->VerticalBar();
    EXPECT_TRUE(bar.IsWindowVisible());
    // The edit has no WS_HSCROLL, so only the vertical bar shows.
    EXPECT_FALSE(frame->HorizontalBar().IsWindowVisible());
    const RECT client = frame->GetClientRect();
    const RECT barRect = bar.GetRectInParent();
    EXPECT_EQ(barRect.right, client.right);
    EXPECT_EQ(barRect.right - barRect.left, kT);
    // The edit keeps its own scroll information, and the skinned bar must mirror it.
    const SCROLLINFO target = VerticalScrollInfo(edit);
    EXPECT_EQ(bar.Range().nMax, target.nMax);
    EXPECT_EQ(bar.Range().nPage, static_cast<int>(target.nPage));
    EXPECT_TRUE(bar.IsWindowEnabled());

    // The skinned down arrow scrolls the edit.
    const int first = static_cast<int>(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    const RECT barClient = bar.GetClientRect();
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, barClient.bottom - 5));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, barClient.bottom - 5));
    // The press scrolls by one line at once, so no pumping is needed before this check.
    EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), first + 1);
    EXPECT_EQ(bar.Range().nPos, first + 1) << "the bar follows the edit after the scroll";
}

TEST_F(ListAndScrollTest, ShortEditDisablesItsBar)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    OpenDialog(dialog);
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"one line", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
                                  20, 20, 200, 120, dialog, nullptr, nullptr, nullptr);
    PlumeScrollWnd* frame = AttachSkinScrollBars(edit);
    ASSERT_NE(frame, nullptr);
    ::InvalidateRect(edit, nullptr, TRUE);
    frame_test::Pump(300);
    const SCROLLINFO target = VerticalScrollInfo(edit);
    // The expected state comes from the edit's own numbers: there is something to scroll when nMax
    // reaches nPage. A range of 0..99 with a page of 10 enables the bar, one of 0..0 with a page
    // of 1 does not.
    EXPECT_EQ(frame->VerticalBar().IsWindowEnabled(), target.nMax >= static_cast<int>(target.nPage))
        << "nMax " << target.nMax << " nPage " << target.nPage;
}

TEST_F(ListAndScrollTest, AttachToAListOfHundredRowsAndDragIt)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    OpenDialog(dialog);
    PlumeListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{20, 20, 320, 220}, dialog, 77));
    list.InsertColumn(0, L"Name", 200);
    for (int i = 0; i < 100; ++i)
        list.InsertItem(i, L"row " + std::to_wstring(i));
    PlumeScrollWnd* frame = AttachSkinScrollBars(list);
    ASSERT_NE(frame, nullptr);
    frame_test::Pump(300);

    PlumeScrollBar& bar = frame->VerticalBar();
    ASSERT_TRUE(bar.IsWindowVisible());
    EXPECT_TRUE(bar.IsWindowEnabled());
    const SCROLLINFO target = VerticalScrollInfo(list);
    EXPECT_EQ(bar.Range().nMax, target.nMax);
    EXPECT_EQ(bar.Range().nPage, static_cast<int>(target.nPage));

    // Drag the thumb half-way down the track: the list follows.
    const PlumeScrollGeometry g = bar.Geometry();
    // Receives the thumb's extent along the bar. The drag grabs it two pixels in, so the press is
    // sure to hit the thumb.
    int begin = 0, end = 0;
    g.PartSpan(kScrollPartThumb, begin, end);
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, begin + 2));
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, Point(8, begin + 2 + g.Track() / 2));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, Point(8, begin + 2 + g.Track() / 2));
    frame_test::Pump(200);
    // Half the track should lead to about row 50 whatever the page size, because the thumb
    // shortens in the same proportion as the range of positions. With 10 visible rows, 100 of 180
    // pixels times 90 positions is 50. The wide bounds allow for rounding and the least thumb
    // length.
    const int top = static_cast<int>(list.SendMessage(LVM_GETTOPINDEX));
    EXPECT_GT(top, 30);
    EXPECT_LT(top, 70);
    // The bar must take its position from the list and not keep the one the drag computed.
    EXPECT_EQ(bar.Range().nPos, top) << "the bar shows where the list is";
}

TEST_F(ListAndScrollTest, ThreeRowListPaintsAnEmptyFourthRow)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    OpenDialog(dialog);
    PlumeListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, RECT{20, 20, 320, 260}, dialog, 78, 0));
    list.InsertColumn(0, L"Name", 150);
    list.InsertColumn(1, L"Size", 100);
    for (int i = 0; i < 3; ++i) {
        list.InsertItem(i, L"row " + std::to_wstring(i));
        list.SetItemText(i, 1, L"12 KB");
    }
    // The focus gives row 1 a colour of its own, so the test can tell a painted row from the plain
    // background.
    list.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_TRUE(list.GetStyle() & LVS_OWNERDRAWFIXED);
    list.UpdateWindow();
    frame_test::Pump();

    RECT row2{};
    ASSERT_TRUE(list.GetItemRect(2, row2));
    // Row height, used as the step from one row centre to the next.
    const int h = row2.bottom - row2.top;
    // Paint over the list, then let only WM_PAINT draw (no erase).
    {
        HDC dc = ::GetDC(list);
        const RECT client = list.GetClientRect();
        // Red occurs nowhere in the list's own colours, so any pixel still red afterwards was not
        // painted.
        HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
        ::FillRect(dc, &client, red);
        ::DeleteObject(red);
        ::ReleaseDC(list, dc);
    }
    ::InvalidateRect(list, nullptr, FALSE);
    list.UpdateWindow();
    // The second column covers x = 150 to 249.
    const int x = 240;   // in the second column, right of its text
    EXPECT_EQ(frame_test::WindowPixel(list, x, row2.top + h / 2), RGB(255, 255, 255)) << "third row";
    EXPECT_EQ(frame_test::WindowPixel(list, x, row2.bottom + h / 2), RGB(255, 255, 255)) << "empty fourth row";
    // Painting stops after one empty row: where a fifth row would be, the red is still there.
    EXPECT_EQ(frame_test::WindowPixel(list, x, row2.bottom + h + h / 2), RGB(255, 0, 0)) << "nothing below it";
    EXPECT_EQ(frame_test::WindowPixel(list, x, row2.top - h / 2), RGB(166, 202, 240)) << "focused row";
}

TEST_F(ListAndScrollTest, ArrowStopsRepeatingWhenTheCaptureGoesElsewhere)
{
    Recorder parent;
    PlumeScrollBar bar;
    MakeBar(bar, parent.window);
    const int bottomArrow = 200 + kT + 8;
    const POINT screen = bar.ClientToScreen(POINT{8, bottomArrow});
    ::SetCursorPos(screen.x, screen.y);
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, Point(8, bottomArrow));
    frame_test::Pump(250);
    // One message from the press and at least one repetition, which shows that the repetition was
    // running before the capture is taken away.
    ASSERT_GE(parent.Count(SB_LINEDOWN), 2);
    // Another window takes the mouse, as a menu or a message box does; no
    // button-up reaches the bar.
    ::SetCapture(parent.window);
    // SetCapture tells the bar of its loss before it returns, so the count must not change from
    // here on.
    const int lost = parent.Count(SB_LINEDOWN);
    frame_test::Pump(400);
    EXPECT_EQ(parent.Count(SB_LINEDOWN), lost);
    ::ReleaseCapture();
}

// A target taken out of its frame lives on after the frame: it must not call
// into the deleted frame, and it works as before the frame came.
TEST_F(ListAndScrollTest, TargetThatOutlivesItsFrameGetsItsProcedureBack)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    OpenDialog(dialog);
    // In the first round the frame's procedure is the topmost one and can be taken out; in the
    // second another procedure sits above it.
    for (const bool subclassedAfter : {false, true}) {
        SCOPED_TRACE(subclassedAfter);
        HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE,
                                      20, 20, 200, 120, dialog, nullptr, nullptr, nullptr);
        // Read before attaching, as the procedure the edit must have again in the end.
        const LONG_PTR ownProc = ::GetWindowLongPtrW(edit, GWLP_WNDPROC);
        PlumeScrollWnd* frame = AttachSkinScrollBars(edit);
        ASSERT_NE(frame, nullptr);
        // Subclassed once more on top of the frame's procedure: that one stays
        // in the chain and must pass on to the edit's own procedure.
        static WNDPROC s_frameProc = nullptr;
        // The previous procedure is held in a static, since a lambda that captures cannot be
        // converted to a WNDPROC.
        if (subclassedAfter)
            s_frameProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
                edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                    return ::CallWindowProcW(s_frameProc, h, m, w, l);
                })));
        ::SetParent(edit, dialog);
        ::DestroyWindow(frame->Hwnd());   // the frame deletes itself
        // The edit was moved back to the dialog first, because destroying the frame destroys its
        // children as well. The user data must be cleared, or it would still point to the deleted
        // frame.
        EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_USERDATA), 0);
        // In the second round the topmost procedure is the test's own, so only the behaviour below
        // can show that the chain still works.
        if (!subclassedAfter)
            EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_WNDPROC), ownProc);
        ::SetWindowTextW(edit, L"one\r\ntwo\r\nthree");
        ::SetWindowPos(edit, nullptr, 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        ::InvalidateRect(edit, nullptr, TRUE);
        ::UpdateWindow(edit);
        // Setting the text, resizing and painting have all gone through the chain by now; a call
        // into the deleted frame would have shown there.
        EXPECT_EQ(::SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3) << "the edit's own procedure answers";
        ::DestroyWindow(edit);
    }
}

TEST(ListScrollArithmetic, ThumbScrollDelta)
{
    // The last two arguments are the new and the old thumb offset: swapping them only changes the
    // sign.
    EXPECT_EQ(PlumeListBox::ThumbScrollDelta(99, 10, 200, 45, 0), 900);
    EXPECT_EQ(PlumeListBox::ThumbScrollDelta(99, 10, 200, 0, 45), -900);
    // A page of 0 still scrolls: the result is a tenth of that for a page of 10, not zero.
    EXPECT_EQ(PlumeListBox::ThumbScrollDelta(99, 0, 200, 45, 0), 90);
    // A maximum of -1 leaves no values at all, so a real movement of 5 pixels must still give 0.
    EXPECT_EQ(PlumeListBox::ThumbScrollDelta(-1, 0, 200, 5, 0), 0) << "an empty range scrolls nothing";
}

}  // namespace
