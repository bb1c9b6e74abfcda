// PlumeButton: classification, drawing states, faces, clicks, radio groups,
// check handling and focus.
#include "platform/framework/gdi/Dc.h"
#include "resources/skin/SkinIds.h"
#include "ui/buttons/CButtonTips.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/host/UiStrings.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/tests/SkinHostTest.h"
#include "ui/tests/UiTestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <memory>
#include <vector>

namespace {

class ButtonTest : public SkinHostTest<10, 560, 610, 960> {
protected:
    void SetUp() override
    {
        SkinHostTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so its failure has to be
        // looked for here before the host is used.
        if (HasFatalFailure())
            return;
        // The tests compare absolute click counts, so each one has to start from zero.
        host.ResetClicks();
        ::SetForegroundWindow(host);
    }

    // Creates a visible child button of the host and gives it a shared skin; the default skin of
    // -1 leaves it without one, for tests that set their own images or use their own manager. It
    // checks with EXPECT because the ASSERT macros need a function that returns void.
    PlumeButton& Add(const std::wstring& caption, DWORD style, const RECT& r, UINT id, int skin = -1)
    {
        // Each button has its own heap object, so the references returned earlier stay valid when
        // the vector grows.
        buttons.push_back(std::make_unique<PlumeButton>());
        PlumeButton& b = *buttons.back();
        EXPECT_TRUE(b.Create(caption, WS_CHILD | WS_VISIBLE | style, r, host, id));
        if (skin >= 0)
            GetPlumeSkinManager()->ApplySkin(&b, skin);
        return b;
    }

    // Repaints the button before returning, since UpdateWindow sends WM_PAINT directly instead of
    // waiting for the message loop. Pixels and face state can then be read on the next line.
    static void Redraw(PlumeButton& b)
    {
        b.Invalidate(false);
        b.UpdateWindow();
    }

    std::vector<std::unique_ptr<PlumeButton>> buttons;
};

} // namespace

// Pins down the less expected rows: BS_3STATE is neither kind, while BS_AUTO3STATE, BS_GROUPBOX
// and BS_OWNERDRAW count as toggles.
TEST(ButtonClassification, TypesTable)
{
    struct Row {
        DWORD type;
        bool radio;
        bool toggle;
    } rows[] = {
        {BS_PUSHBUTTON, false, false},    {BS_DEFPUSHBUTTON, false, false}, {BS_CHECKBOX, false, true},
        {BS_AUTOCHECKBOX, false, true},   {BS_RADIOBUTTON, true, false},    {BS_3STATE, false, false},
        {BS_AUTO3STATE, false, true},     {BS_GROUPBOX, false, true},       {BS_AUTORADIOBUTTON, true, false},
        {BS_OWNERDRAW, false, true},
    };
    for (const Row& row : rows) {
        // WS_CHILD is mixed in so that a helper comparing the whole style, and not just the type
        // bits, would fail.
        EXPECT_EQ(IsRadioButtonType(row.type | WS_CHILD), row.radio) << "type " << row.type;
        EXPECT_EQ(IsToggleButtonType(row.type | WS_CHILD), row.toggle) << "type " << row.type;
    }
}

// Subclassing replaces the type bits with BS_OWNERDRAW, so the original kind can no longer be read
// from the style. The button has to remember it elsewhere: a radio button by a marker in the
// window's user data, a default button by IsDefault.
TEST_F(ButtonTest, SubclassingMarksRadiosAndMakesOwnerDraw)
{
    PlumeButton& radio = Add(L"Radio", BS_AUTORADIOBUTTON, RECT{10, 10, 150, 30}, 101, 3);
    PlumeButton& three = Add(L"Three", BS_AUTO3STATE, RECT{10, 40, 150, 60}, 102, 4);
    PlumeButton& push = Add(L"Push", BS_DEFPUSHBUTTON, RECT{10, 70, 118, 94}, 103, 0);
    EXPECT_TRUE(radio.IsRadio());
    EXPECT_EQ(::GetWindowLongPtrW(radio, GWLP_USERDATA), PlumeButton::kRadioMarker);
    EXPECT_FALSE(three.IsRadio());
    EXPECT_EQ(::GetWindowLongPtrW(three, GWLP_USERDATA), 0);
    EXPECT_TRUE(push.IsDefault());
    for (PlumeButton* b : {&radio, &three, &push})
        EXPECT_EQ(b->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
}

// Drives a push button and a check box through the same inputs and compares their two ways of
// numbering states.
TEST_F(ButtonTest, DrawStates)
{
    PlumeButton& push = Add(L"OK", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101, 0);
    PlumeButton& check = Add(L"Check", BS_AUTOCHECKBOX, RECT{10, 50, 200, 70}, 102, 4);
    // The push column is hover + 2 * pushed + 4 * default, or 8 when disabled; the check column is
    // hover + 3 * checked, or 6 when disabled. The row with default and pushed set gives 4 + 2 = 6
    // for the push button and 3 for the check box, which ignores the default mark.
    struct Row {
        bool isDefault, hover, pushed, disabled;
        int push, check;   // expected states (check box: pushed means checked)
    } rows[] = {
        {false, false, false, false, 0, 0}, {false, true, false, false, 1, 1}, {false, false, true, false, 2, 3},
        {false, true, true, false, 3, 4},   {true, false, false, false, 4, 0}, {true, true, false, false, 5, 1},
        {true, false, true, false, 6, 3},   {true, true, true, false, 7, 4},   {true, true, true, true, 8, 6},
    };
    for (const Row& row : rows) {
        push.SendMessage(BM_SETSTYLE, row.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, FALSE);
        push.SendMessage(BM_SETSTATE, row.pushed);
        check.SendMessage(BM_SETCHECK, row.pushed ? BST_CHECKED : BST_UNCHECKED);
        for (PlumeButton* b : {&push, &check}) {
            // Drops the hover left by the row before, so that each row starts with the mouse
            // outside.
            b->SendMessage(WM_MOUSELEAVE);
            if (row.hover)
                b->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
            // Disabling comes after the mouse move, so the last row is hovered and pushed as well.
            // Disabled still wins: 8 and not 7, 6 and not 4.
            b->EnableWindow(!row.disabled);
            Redraw(*b);
        }
        EXPECT_EQ(push.GetDrawState(), row.push);
        EXPECT_EQ(check.GetDrawState(), row.check);
        // Undoes the push and the disabling, so the next row and the mouse messages after the loop
        // find both buttons enabled.
        push.SendMessage(BM_SETSTATE, FALSE);
        push.EnableWindow(true);
        check.EnableWindow(true);
    }
    // Mouse over with the left button down in a check set.
    check.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    check.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    check.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(check.GetDrawState(), 2);
    // The box is 190 by 20 pixels, so this release falls outside it and ends the press.
    check.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 300));
}

// Compares pixels on the screen with the bitmap resources, for push buttons and for a strip.
TEST_F(ButtonTest, FacesComeFromTheSkinImages)
{
    // The rectangles have the size of their faces, 108 by 24 and 173 wide, so button and bitmap
    // pixels match one to one. The captions are empty because text would cover the probed points.
    PlumeButton& push = Add(L"", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101, 0);
    PlumeButton& wide = Add(L"", BS_PUSHBUTTON, RECT{10, 50, 183, 74}, 102, 2);
    Redraw(push);
    Redraw(wide);
    ASSERT_TRUE(push.IsFaceReady());
    for (POINT p : {POINT{0, 0}, POINT{1, 12}, POINT{54, 2}, POINT{54, 20}, POINT{107, 23}})
        EXPECT_EQ(PixelOf(push, p.x, p.y), BitmapPixel(IDB_BUTTON108_NORMAL, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(PixelOf(wide, 90, 12), BitmapPixel(IDB_BUTTON173_NORMAL, 90, 12));
    push.EnableWindow(false);
    Redraw(push);
    EXPECT_EQ(PixelOf(push, 54, 20), BitmapPixel(IDB_BUTTON108_DISABLED, 54, 20));
    // Sent directly, this move reaches the disabled window, which real mouse input would not. The
    // hover face is expected only after the button is enabled and the mouse moves again.
    push.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    push.EnableWindow(true);
    push.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    Redraw(push);
    EXPECT_EQ(PixelOf(push, 54, 20), BitmapPixel(IDB_BUTTON108_HOVER, 54, 20));

    // A check box shows the strip square of its state over the background.
    PlumeButton& check = Add(L"Check", BS_AUTOCHECKBOX, RECT{10, 90, 200, 110}, 103, 4);
    // Checked without hover is state 3. The strip's squares are 20 pixels wide, so the middle of
    // square 3 is at x = 3 * 20 + 10 = 70.
    check.SendMessage(BM_SETCHECK, BST_CHECKED);
    Redraw(check);
    EXPECT_EQ(PixelOf(check, 0, 0), RGB(220, 222, 228)) << "key colour left out";
    EXPECT_EQ(PixelOf(check, 10, 10), BitmapPixel(IDB_CHECK_STRIP, 3 * 20 + 10, 10));
}

// Two buttons of different size, 108 by 24 and 60 by 30, share skin 0. The skin's image rectangle
// keeps the size of the one served first, and the other still gets a face.
TEST_F(ButtonTest, SharedSkinKeepsTheFirstButtonsSize)
{
    // A separate manager starts with fresh skins, while those of the process-wide one may already
    // have been sized by another test's buttons.
    PlumeSkinManager manager;
    SetDefaultSkinIds(manager);
    manager.BuildSkins();
    PlumeButton& first = Add(L"A", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101);
    PlumeButton& second = Add(L"B", BS_PUSHBUTTON, RECT{10, 50, 70, 80}, 102);
    manager.ApplySkin(&first, 0);
    manager.ApplySkin(&second, 0);
    Redraw(first);
    Redraw(second);
    const RECT r = manager.GetSkin(0)->GetImageRect();
    EXPECT_EQ(r.right - r.left, 108);
    EXPECT_EQ(r.bottom - r.top, 24);
    EXPECT_TRUE(second.IsFaceReady());
}

TEST_F(ButtonTest, MissingFaceIsNotRetriedUntilRedrawFace)
{
    PlumeButton& b = Add(L"Own", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101);
    // An id meant to match no bitmap, so that the first attempt to make the face fails.
    b.SetStateBitmap(0, 9999);
    Redraw(b);
    EXPECT_FALSE(b.IsFaceReady());
    b.SetStateBitmap(0, IDB_BUTTON108_NORMAL);
    // Every state gets a valid image, so the face that is still missing after the next repaint can
    // only come from the remembered failure.
    for (UINT s = 1; s < 9; ++s)
        b.SetStateBitmap(s, IDB_BUTTON108_HOVER);
    Redraw(b);
    EXPECT_FALSE(b.IsFaceReady()) << "a failed face stays until RedrawFace";
    b.RedrawFace();
    EXPECT_TRUE(b.IsFaceReady());
}

// Clicks three kinds of button twice each. Two clicks tell a latch, which stays down, from a check
// set, which goes on and off again.
TEST_F(ButtonTest, ClicksLatchesAndChecks)
{
    PlumeButton& latch = Add(L"Latch", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101, 0);
    latch.SetToggle(TRUE);
    PlumeButton& check = Add(L"Check", BS_AUTOCHECKBOX, RECT{10, 50, 200, 70}, 102, 4);
    PlumeButton& tab = Add(L"Tab", BS_CHECKBOX, RECT{10, 80, 156, 104}, 103, 5);
    for (int i = 0; i < 2; ++i) {
        latch.Click();
        check.Click();
        tab.Click();
    }
    EXPECT_TRUE(latch.IsChecked()) << "a latched push button stays down";
    EXPECT_FALSE(check.IsChecked()) << "a check box flips twice";
    EXPECT_FALSE(tab.IsChecked()) << "skin 5 is a check set";
    // Each click is reported to the parent, also the latch's second one, which changes nothing in
    // its state.
    EXPECT_EQ(host.Clicks(101), 2);
    EXPECT_EQ(host.Clicks(102), 2);

    // There is no third state: BST_INDETERMINATE is stored as checked, and the value 3 leaves an
    // unchecked box unchecked.
    check.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_CHECKED);
    check.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    check.SendMessage(BM_SETCHECK, 3);
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_UNCHECKED);
}

// The program's windows hold one set of radio buttons each: a click unchecks
// every other radio button of the parent, group marks or not, and leaves the
// other buttons alone.
TEST_F(ButtonTest, RadioClickUnchecksEveryRadioOfTheParent)
{
    // The WS_GROUP marks on a1, box and b1 would split the radio buttons into separate groups
    // under the usual dialog rules. With a2 and b2 both checked, the single click on a1 has to
    // clear one on each side of a mark.
    PlumeButton& a1 = Add(L"A1", BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 10, 150, 30}, 101, 3);
    PlumeButton& a2 = Add(L"A2", BS_AUTORADIOBUTTON, RECT{10, 40, 150, 60}, 102, 3);
    PlumeButton& box = Add(L"Box", BS_AUTOCHECKBOX | WS_GROUP, RECT{10, 70, 150, 90}, 103, 4);
    PlumeButton& b1 = Add(L"B1", BS_AUTORADIOBUTTON | WS_GROUP, RECT{200, 10, 340, 30}, 104, 3);
    PlumeButton& b2 = Add(L"B2", BS_RADIOBUTTON, RECT{200, 40, 340, 60}, 105, 3);
    a2.SendMessage(BM_SETCHECK, BST_CHECKED);
    box.SendMessage(BM_SETCHECK, BST_CHECKED);
    b2.SendMessage(BM_SETCHECK, BST_CHECKED);
    a1.Click();
    // Lets queued messages run before the states are read.
    PumpFor(0);
    EXPECT_TRUE(a1.IsChecked());
    EXPECT_FALSE(a2.IsChecked());
    EXPECT_FALSE(b2.IsChecked()) << "a radio button after another group mark";
    EXPECT_TRUE(box.IsChecked()) << "a check box is no radio button";
    b1.Click();
    PumpFor(0);
    EXPECT_TRUE(b1.IsChecked());
    EXPECT_FALSE(a1.IsChecked()) << "a radio button before the clicked one's group";
    EXPECT_TRUE(box.IsChecked());
}

// Windows sends the second press of a double click as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN.
// A button that ignored it would lose every second click of a fast user.
TEST_F(ButtonTest, DoubleClickGivesTwoClicks)
{
    PlumeButton& b = Add(L"Twice", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101, 0);
    const LPARAM at = MAKELPARAM(20, 10);
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        b.PostMessage(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    // The messages were posted, so nothing is counted until the loop has run.
    PumpFor(0);
    EXPECT_EQ(host.Clicks(101), 2);
    // Sent straight to the window, past the loop, it still counts.
    for (UINT msg : {WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        b.SendMessage(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    // Two clicks from the posted messages plus one from the pair sent directly.
    EXPECT_EQ(host.Clicks(101), 3);
}

// A new text goes to the button's own caption, while the window text stays as it was at creation;
// code that needs the shown text has to ask GetCaption.
TEST_F(ButtonTest, TextAndCursor)
{
    PlumeButton& b = Add(L"Before", BS_PUSHBUTTON, RECT{10, 10, 118, 34}, 101, 0);
    b.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"After"));
    EXPECT_EQ(b.GetCaption(), L"After");
    EXPECT_EQ(b.GetWindowText(), L"Before");
    // The dialog code tells the dialog manager which push button can take the default mark, and
    // owner-draw style bits cannot express that. It therefore has to follow BM_SETSTYLE while the
    // type bits stay BS_OWNERDRAW.
    EXPECT_EQ(b.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON, static_cast<LRESULT>(DLGC_UNDEFPUSHBUTTON));
    b.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_TRUE(b.IsDefault());
    EXPECT_EQ(b.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON, static_cast<LRESULT>(DLGC_DEFPUSHBUTTON));
    EXPECT_EQ(b.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
}

// Only a button that has the focus may pass it on when disabled; otherwise disabling any control
// would pull the focus away from where the user is.
TEST_F(ButtonTest, DisablingKeepsTheFocusElsewhere)
{
    PlumeButton& a = Add(L"A", BS_PUSHBUTTON | WS_TABSTOP, RECT{10, 10, 118, 34}, 101, 0);
    PlumeButton& b = Add(L"B", BS_PUSHBUTTON | WS_TABSTOP, RECT{10, 50, 118, 74}, 102, 0);
    PlumeButton& c = Add(L"C", BS_PUSHBUTTON | WS_TABSTOP, RECT{10, 90, 118, 114}, 103, 0);
    PlumeGroupBox group;
    ASSERT_TRUE(group.Create(L"Group", WS_CHILD | WS_VISIBLE, RECT{200, 10, 400, 200}, host, 104));
    a.SetFocus();
    ASSERT_EQ(::GetFocus(), a.Hwnd());
    b.EnableWindow(false);
    EXPECT_EQ(::GetFocus(), a.Hwnd()) << "disabling another button leaves the focus";
    group.EnableWindow(false);
    EXPECT_EQ(::GetFocus(), a.Hwnd()) << "disabling a group box leaves the focus";
    // b comes next in tab order but was disabled above, so the focus skips it and lands on c.
    a.EnableWindow(false);
    EXPECT_EQ(::GetFocus(), c.Hwnd()) << "the focused button hands it to the next tab item";
}

// Follows one visit of the mouse: entering writes the button's own text to the tip window, leaving
// writes the default text, and entering again writes the first once more.
TEST_F(ButtonTest, TipButtonWritesItsExplanation)
{
    fw::Window tip;
    ASSERT_TRUE(tip.Create(WC_STATICW, L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 220}, host, 150));
    CButtonTips button;
    ASSERT_TRUE(button.Create(L"Option", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE, RECT{10, 10, 200, 30}, host, 151));
    GetPlumeSkinManager()->ApplySkin(&button, 4);
    button.SetTipWindow(tip);
    button.SetTipText(IDS_UI_OK, FALSE);
    button.SetDefaultTipText(IDS_UI_CANCEL);
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(tip.GetWindowText(), L"OK");
    EXPECT_TRUE(button.IsHover());
    // Changing the text by hand shows whether the next move inside the button writes it again.
    tip.SetWindowText(L"changed");
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(6, 5));
    EXPECT_EQ(tip.GetWindowText(), L"changed") << "written once per visit";
    button.SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(tip.GetWindowText(), L"Cancel");
    EXPECT_FALSE(button.IsHover());
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(tip.GetWindowText(), L"OK");
}
