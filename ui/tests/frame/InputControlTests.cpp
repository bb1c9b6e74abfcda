/*
 * Drives the skinned progress bar, edits, combo box, date picker and rich edit as real windows,
 * mostly by sending messages and then reading back values, styles and pixels. Each control is a
 * child of a Host, which records what the control reports to its parent. The suite builds the skin
 * before the first test, because the expected fonts and bitmaps belong to it. Controls are
 * declared after their host and are therefore destroyed before it.
 */
#include "FrameTestIds.h"
#include "FrameTestSupport.h"
#include "ui/lists/PlumeComboBox.h"
#include "ui/edits/PlumeDateTime.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/edits/PlumeNumericEdit.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/edits/PlumeRichEdit.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include <string>
#include <vector>

namespace {

using frame_test::BitmapPixel;
using frame_test::WindowPixel;

// A framework parent (controls get their messages reflected) that records
// WM_HSCROLL and WM_PASTE.
struct Host {
    fw::Window window;
    // The whole WPARAM is kept, since it packs the scroll code in the low word and the position in
    // the high word.
    std::vector<WPARAM> hscrolls;
    std::wstring pasted;
    HWND pastedFrom = nullptr;

    // The handlers capture this, so a Host must stay where it was constructed for as long as its
    // window lives.
    Host()
    {
        window.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, RECT{50, 50, 450, 350}, nullptr, 0);
        window.AddHandler(WM_HSCROLL, [this](WPARAM w, LPARAM) {
            hscrolls.push_back(w);
            return LRESULT(0);
        });
        // For this notification WPARAM carries a pointer to the pasted text and LPARAM the handle
        // of the edit. The text is copied at once, so nothing depends on the pointer after the
        // handler returns.
        window.AddHandler(WM_PASTE, [this](WPARAM w, LPARAM l) {
            pasted = reinterpret_cast<const wchar_t*>(w);
            pastedFrom = reinterpret_cast<HWND>(l);
            return LRESULT(0);
        });
    }
};

class InputControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { frame_test::EnsureSkin(); }

    // Turns a plain STATIC into the bar by subclassing it, as a dialog does with a template
    // control. A failing ASSERT leaves only this helper, not the test that called it.
    static void MakeBar(PlumeProgressBar& bar, HWND parent, int width)
    {
        HWND stat = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, width, 12, parent, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bar.SubclassWindow(stat));
        bar.SetBitmaps(IDB_FRAME_PROGRESS_EMPTY, IDB_FRAME_PROGRESS_FILLED);
    }

    // Sends the characters straight to the edit, one by one and without key-down messages, so the
    // text can be checked as soon as this returns. A \b in the string acts as Backspace.
    static void Type(HWND edit, const std::wstring& keys)
    {
        for (wchar_t ch : keys)
            ::SendMessageW(edit, WM_CHAR, ch, 1);
    }

    static bool NeedsPaint(HWND hwnd)
    {
        // Passing FALSE leaves the background alone, and the query does not validate anything, so
        // a pending repaint stays pending.
        RECT r{};
        return ::GetUpdateRect(hwnd, &r, FALSE) != FALSE;
    }
};

TEST_F(InputControlTest, ProgressPositionIsClampedAndRepaintsOnlyOnChange)
{
    Host host;
    PlumeProgressBar bar;
    MakeBar(bar, host.window, 200);
    EXPECT_TRUE(bar.GetStyle() & SS_NOTIFY);
    bar.SetPos(150.0f);
    EXPECT_FLOAT_EQ(bar.GetPos(), 100.0f);
    bar.SetPos(-5.0f);
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.0f);
    // Paints what the earlier changes left pending; otherwise the next check would see their
    // update region and not that of the repeated value.
    bar.UpdateWindow();
    bar.SetPos(0.0f);
    EXPECT_FALSE(NeedsPaint(bar)) << "the same value again does not repaint";
    bar.SetPos(30.0f);
    EXPECT_TRUE(NeedsPaint(bar));

    // One step of the stored size from 99.5 reaches the end: the position stops at 100 and the
    // FALSE result reports it.
    bar.SetPos(99.5f);
    EXPECT_FALSE(bar.StepIt(0));
    EXPECT_FLOAT_EQ(bar.GetPos(), 100.0f);
    bar.SetPos(50.0f);
    // An argument of 0 uses this stored step, 50 + 2.5 = 52.5, while a nonzero argument is the
    // step itself, 52.5 + 10 = 62.5.
    bar.SetStep(2.5f);
    EXPECT_TRUE(bar.StepIt(0));
    EXPECT_FLOAT_EQ(bar.GetPos(), 52.5f);
    EXPECT_TRUE(bar.StepIt(10));
    EXPECT_FLOAT_EQ(bar.GetPos(), 62.5f);
    bar.SetMax(50.0f);
    EXPECT_FLOAT_EQ(bar.GetPos(), 62.5f) << "a new maximum does not clamp the position";
}

TEST_F(InputControlTest, ProgressPaintsFilledAndEmptyParts)
{
    Host host;
    PlumeProgressBar bar;
    MakeBar(bar, host.window, 200);
    bar.AddProgressStyle(PlumeProgressBar::kStyleBorder | PlumeProgressBar::kStyleMarker);
    bar.SetBorderColor(RGB(0, 0, 255));
    bar.SetPos(50.0f);
    bar.Invalidate();
    // At 50 of 100 the filled part of a 200 pixel bar ends at x = 100, so 40 lies well inside it,
    // 150 well beyond it, and the marker sits on the boundary.
    EXPECT_EQ(WindowPixel(bar, 40, 6), BitmapPixel(IDB_FRAME_PROGRESS_FILLED, 0, 0));
    EXPECT_EQ(WindowPixel(bar, 150, 6), BitmapPixel(IDB_FRAME_PROGRESS_EMPTY, 0, 0));
    EXPECT_EQ(WindowPixel(bar, 0, 6), RGB(0, 0, 255)) << "border";
    EXPECT_EQ(WindowPixel(bar, 100, 6), RGB(142, 176, 208)) << "marker line at the position";
    EXPECT_TRUE(bar.IsPrepared());
}

TEST_F(InputControlTest, SliderFollowsTheMouseAndSurvivesNoRoomOrNoMaximum)
{
    Host host;
    PlumeProgressBar bar;
    // 210 pixels less the overlay's 10 leave 200 pixels of travel, which keeps the expected
    // positions whole numbers.
    MakeBar(bar, host.window, 210);
    bar.SetOverlayBitmap(IDB_FRAME_SLIDER_OVERLAY);
    bar.AddProgressStyle(PlumeProgressBar::kStyleSlider);
    bar.SetPos(50.0f);
    bar.Invalidate();
    // Overlay 10 wide at (210 - 10) x 0.5.
    EXPECT_EQ(WindowPixel(bar, 104, 6), BitmapPixel(IDB_FRAME_SLIDER_OVERLAY, 0, 0));
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(155, 5));   // (155 - 5) x 100 / 200
    EXPECT_FLOAT_EQ(bar.GetPos(), 75.0f);
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(900, 5));
    // The pointer is far outside the bar, but the drag goes on and the position stops at the
    // maximum.
    EXPECT_FLOAT_EQ(bar.GetPos(), 100.0f);
    ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(900, 5));
    // The press and the move sent one message each; the release adds none.
    ASSERT_EQ(host.hscrolls.size(), 2u);
    EXPECT_EQ(host.hscrolls[0], (WPARAM(75) << 16) | SB_THUMBTRACK);
    EXPECT_EQ(host.hscrolls[1], (WPARAM(100) << 16) | SB_THUMBTRACK);

    // A maximum of 0 would be a divisor in both painting and mouse tracking. The forced repaint
    // runs the first path and the click the second, and the position must come out as a plain 0.
    bar.SetMax(0.0f);
    bar.Invalidate();
    bar.UpdateWindow();
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 5));
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.0f);
    ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(50, 5));

    PlumeProgressBar narrow;   // exactly as wide as its overlay: nowhere to slide
    MakeBar(narrow, host.window, 10);
    narrow.SetOverlayBitmap(IDB_FRAME_SLIDER_OVERLAY);
    narrow.AddProgressStyle(PlumeProgressBar::kStyleSlider);
    narrow.UpdateWindow();
    ::SendMessageW(narrow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The travel is 10 - 10 = 0 pixels, so there is nothing to divide by and the press leaves the
    // position at its start.
    EXPECT_FLOAT_EQ(narrow.GetPos(), 0.0f);
    ::SendMessageW(narrow, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

TEST_F(InputControlTest, NumericEditTyping)
{
    Host host;
    PlumeNumericEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 150, 32}, host.window, 5));
    edit.SetMaxValue(100.0f);
    EXPECT_EQ(edit.GetFont(), GetPlumeFont(0));
    Type(edit, L"50");
    EXPECT_EQ(edit.GetWindowText(), L"50");
    Type(edit, L".");
    Type(edit, L".");
    EXPECT_EQ(edit.GetWindowText(), L"50.") << "a second '.' is ignored";
    Type(edit, L"2x-");
    EXPECT_EQ(edit.GetWindowText(), L"50.2") << "other characters are dropped";
    EXPECT_FLOAT_EQ(edit.GetValue(), 50.2f);
    // Three Backspaces remove "2", "." and "0" from "50.2".
    Type(edit, L"\b\b\b");
    EXPECT_EQ(edit.GetWindowText(), L"5");
    // "500" exceeds the maximum of 100, so the text is rewritten while typing, in the format with
    // two decimals.
    Type(edit, L"00");
    EXPECT_EQ(edit.GetWindowText(), L"100.00") << "a value above the maximum becomes the maximum";
    // Setting the text directly bypasses the character filter, so the edit can hold text that is
    // no number; it reads as 0.
    edit.SetWindowText(L"abc");
    EXPECT_FLOAT_EQ(edit.GetValue(), 0.0f);
    // The float nearest to 12.345 lies slightly above it, so two decimals round up to 12.35.
    edit.SetValue(12.345f);
    EXPECT_EQ(edit.GetWindowText(), L"12.35");
}

TEST_F(InputControlTest, EditBoxColoursAndPasteGoesToTheOwner)
{
    Host host;
    PlumeEditBox edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 150, 32}, host.window, 6));
    edit.SetWindowText(L"kept");
    HDC dc = ::CreateCompatibleDC(nullptr);
    // The message goes to the parent, as Windows sends it; the host reflects it to the edit, which
    // sets the text colour in the DC and returns its brush.
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(host.window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(edit.Hwnd())));
    EXPECT_EQ(frame_test::BrushColor(brush), RGB(255, 255, 255));
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 0));
    ::DeleteDC(dc);

    ASSERT_TRUE(::OpenClipboard(host.window));
    ::EmptyClipboard();
    // Five letters and the terminating zero. Once SetClipboardData has accepted the block the
    // system owns it, so the test does not free it.
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, 6);
    memcpy(::GlobalLock(data), "hello", 6);
    ::GlobalUnlock(data);
    ::SetClipboardData(CF_TEXT, data);
    ::CloseClipboard();
    ::SendMessageW(edit, WM_PASTE, 0, 0);
    // The paste was handed to the parent instead of being inserted. It was put on the clipboard as
    // CF_TEXT, yet the host receives wide characters.
    EXPECT_EQ(edit.GetWindowText(), L"kept");
    EXPECT_EQ(host.pasted, L"hello");
    EXPECT_EQ(host.pastedFrom, edit.Hwnd());
}

TEST_F(InputControlTest, EditBoxWithScrollBarsGetsSkinnedOnes)
{
    Host host;
    PlumeEditBox edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{10, 10, 200, 100}, host.window, 7));
    // Two levels up: the edit sits in a clipping child, and that child sits in the frame.
    HWND frame = ::GetParent(::GetParent(edit));
    wchar_t name[32] = {};
    ::GetWindowTextW(frame, name, 32);
    EXPECT_STREQ(name, L"SkinScrollBarFrame");
}

TEST_F(InputControlTest, ComboGeometry)
{
    // The top moves down by 3, plus 1 because the bottom is 22, and the left edge moves in by 1.
    RECT button{100, 0, 118, 22};
    PlumeComboBox::AdjustDropButton(button);
    EXPECT_EQ(button.top, 4) << "bottom 22: three pixels and one more";
    EXPECT_EQ(button.left, 101);
    RECT small{100, 2, 118, 21};
    // With a bottom of 21 the extra pixel does not apply: 2 + 3 = 5.
    PlumeComboBox::AdjustDropButton(small);
    EXPECT_EQ(small.top, 5);

    Host host;
    PlumeComboBox combo;
    // Given as x, y, width and height. The call overwrites the last two with right = 10 + 150 and
    // bottom = 20 + 200, so the same variable cannot be passed on for a second control.
    PlumeRect r{10, 20, 150, 200};
    ASSERT_TRUE(combo.CreateControl(&r, host.window, IDB_FRAME_DROP_BUTTON, 8));
    EXPECT_EQ(r.width, 160) << "width became right";
    EXPECT_EQ(r.height, 220) << "height became bottom";
    COMBOBOXINFO raw{};
    // GetComboBoxInfo fails unless the structure size is set first.
    raw.cbSize = sizeof(raw);
    ASSERT_TRUE(::GetComboBoxInfo(combo, &raw));
    EXPECT_FALSE(::IsRectEmpty(&combo.ItemRect())) << "the info was read with this platform's structure size";
    RECT expected = raw.rcButton;
    PlumeComboBox::AdjustDropButton(expected);
    EXPECT_TRUE(::EqualRect(&combo.DropButtonRect(), &expected));
    EXPECT_EQ(combo.DropButtonRect().right - combo.DropButtonRect().left, 17);

    combo.AddString(L"English");
    combo.AddString(L"Deutsch");
    EXPECT_EQ(combo.GetItemHeight(0), 18);
    EXPECT_EQ(combo.SelectItem(1), 1);
    EXPECT_EQ(combo.SelectedText(), L"Deutsch");
    // There are only two items. The failed selection also clears the current one, so the selected
    // text is empty afterwards.
    EXPECT_EQ(combo.SelectItem(5), CB_ERR);
    EXPECT_EQ(combo.SelectedText(), L"");
}

TEST_F(InputControlTest, DateTimeAndRichEditFonts)
{
    Host host;
    PlumeDateTime date;
    PlumeRect r{10, 10, 150, 22};
    // The first argument chooses between a date picker (FALSE) and a time picker (TRUE).
    ASSERT_TRUE(date.CreateControl(FALSE, &r, host.window, 9));
    EXPECT_EQ(r.width, 160);
    EXPECT_EQ(date.GetStyle() & DTS_TIMEFORMAT, 0u);
    EXPECT_TRUE(date.GetStyle() & DTS_LONGDATEFORMAT);
    EXPECT_EQ(date.GetFont(), GetPlumeFont(5));

    PlumeDateTime time;
    PlumeRect t{10, 40, 150, 22};
    ASSERT_TRUE(time.CreateControl(TRUE, &t, host.window, 10));
    // DTS_TIMEFORMAT consists of more than one bit, so the masked value is compared as a whole; a
    // nonzero test would pass with just one of them.
    EXPECT_EQ(time.GetStyle() & DTS_TIMEFORMAT, static_cast<DWORD>(DTS_TIMEFORMAT));

    PlumeRichEdit rich;
    ASSERT_TRUE(rich.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, RECT{10, 70, 200, 150}, host.window, 11));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_FACE;
    // SCF_DEFAULT reads the format that new text will get, so the control needs no text for this
    // check.
    rich.SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    EXPECT_STREQ(format.szFaceName, L"Tahoma");
}

}  // namespace
