/*
 * Opens real dialogs with various style bits and checks what they make of them: caption parts,
 * region, background, border, tray behaviour, control colours and framed panels. A test constructs
 * the dialog, and Open adds the bits, creates and sizes the window and pumps messages; after that,
 * parts are found by their control ids and compared by rectangle or pixel. Expected pixels are
 * read from the skin's own bitmaps where possible. The skin manager is shared by all tests, so a
 * test that changes it has to put the default ids back.
 */
#include "FrameTestIds.h"
#include "FrameTestSupport.h"
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/dialogs/PlumeTab.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using frame_test::BitmapPixel;
using frame_test::WindowPixel;

RECT ChildRect(HWND dialog, UINT id)
{
    RECT r{};
    HWND child = ::GetDlgItem(dialog, static_cast<int>(id));
    // A missing child yields a rectangle no real part can have, so the comparison fails with
    // readable numbers.
    if (!child)
        return RECT{-1, -1, -1, -1};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

::testing::AssertionResult SameRect(const RECT& a, const RECT& b)
{
    if (::EqualRect(&a, &b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << "," << a.bottom
                                         << ") != (" << b.left << "," << b.top << "," << b.right << "," << b.bottom
                                         << ")";
}

// Records each call of the tray hook with its argument, so both the number and the direction of
// the changes can be checked.
class TrayDialog : public PlumeDialog {
public:
    TrayDialog() : PlumeDialog(IDD_FRAME_TEST_EMPTY) {}
    void OnMinimizeToTray(BOOL minimizing) override { calls.push_back(minimizing); }
    std::vector<BOOL> calls;
};

class PlumeDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { frame_test::EnsureSkin(); }

    // A modeless dialog with the given style bits, placed on the screen.
    static void Open(PlumeDialog& dialog, UINT style, int cx, int cy)
    {
        // The bits go in before Create, so the window is built with them.
        dialog.AddDialogStyle(style);
        ASSERT_TRUE(dialog.Create(IDD_FRAME_TEST_EMPTY, nullptr));
        // The caption parts are expected at positions for this size and not the template's, so
        // they have to follow the resize.
        dialog.SetWindowPos(HWND_TOP, 40, 40, cx, cy, SWP_SHOWWINDOW);
        frame_test::Pump();
    }
};

TEST_F(PlumeDialogTest, DefaultMetricsComeFromTheSkin)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    // This pointer is kept across SetCaptionMargins and must show the new values, so it refers to
    // the dialog's live metrics and not to a copy.
    const PlumeCaptionMetrics* m = dialog.GetCaptionMetrics();
    EXPECT_EQ(m->iconWidth, 19);
    EXPECT_EQ(m->captionHeight, 20);
    EXPECT_EQ(m->buttonWidth, 14);
    EXPECT_EQ(m->buttonHeight, 14);
    // Only the margins and the gap are taken over. The 1s stand in the size fields, and the icon
    // width and button height checked below keep the skin's values.
    dialog.SetCaptionMargins(PlumeCaptionMetrics{9, 8, 1, 1, 1, 1, 7, 5});
    EXPECT_EQ(m->leftMargin, 9);
    EXPECT_EQ(m->topMargin, 8);
    EXPECT_EQ(m->rightMargin, 7);
    EXPECT_EQ(m->gap, 5);
    EXPECT_EQ(m->iconWidth, 19);
    EXPECT_EQ(m->buttonHeight, 14);
}

TEST_F(PlumeDialogTest, RoundedRegionCutsTheCorners)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x05, 100, 50);
    // GetWindowRgn copies into an existing region, so an empty one is made first. It returns ERROR
    // for a window that has no region.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetWindowRgn(dialog, region), ERROR);
    // The same steps as in the layout test, now read from the region the window really has. The
    // mirrored probes use 99 and 49, the last column and row of a 100 x 50 window.
    const int inset[5] = {5, 3, 2, 1, 1};
    for (int row = 0; row < 5; ++row)
        for (int x = 0; x < 6; ++x) {
            const bool cut = x < inset[row];
            EXPECT_EQ(!::PtInRegion(region, x, row), cut) << x << "," << row;
            EXPECT_EQ(!::PtInRegion(region, 99 - x, row), cut) << 99 - x << "," << row;
            EXPECT_EQ(!::PtInRegion(region, x, 49 - row), cut) << x << "," << 49 - row;
            EXPECT_EQ(!::PtInRegion(region, 99 - x, 49 - row), cut) << 99 - x << "," << 49 - row;
        }
    ::DeleteObject(region);
}

TEST_F(PlumeDialogTest, CaptionPartsWithIcon)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x78, 400, 200);
    EXPECT_TRUE(SameRect(ChildRect(dialog, 256), {6, 6, 25, 26}));
    // The bar begins where the icon ends, 6 + 19 = 25.
    EXPECT_TRUE(SameRect(ChildRect(dialog, 259), {25, 6, 394, 26}));
    EXPECT_TRUE(SameRect(ChildRect(dialog, 258), {377, 9, 391, 23}));
    EXPECT_TRUE(SameRect(ChildRect(dialog, 257), {361, 9, 375, 23}));
    HWND bar = ::GetDlgItem(dialog, 259);
    // Next to an icon the caption is aligned left; without one it is centred.
    EXPECT_EQ(::GetWindowLongW(bar, GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
    // No next window means the bar is at the bottom of the z-order, so it cannot cover the parts
    // that lie on it.
    EXPECT_EQ(::GetWindow(bar, GW_HWNDNEXT), nullptr) << "caption bar lies beneath the icon and buttons";
    EXPECT_FALSE(dialog.GetStyle() & WS_SYSMENU);
}

TEST_F(PlumeDialogTest, CaptionPartsWithoutIcon)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x48, 400, 200);
    EXPECT_EQ(::GetDlgItem(dialog, 256), nullptr);
    EXPECT_EQ(::GetDlgItem(dialog, 257), nullptr);
    EXPECT_TRUE(SameRect(ChildRect(dialog, 259), {6, 6, 394, 26}));
    // The close button is measured from the right end of the bar, so it stays put when the icon is
    // missing.
    EXPECT_TRUE(SameRect(ChildRect(dialog, 258), {377, 9, 391, 23}));
    EXPECT_EQ(::GetWindowLongW(::GetDlgItem(dialog, 259), GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
}

TEST_F(PlumeDialogTest, CaptionBarFollowsTheWindowText)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x08, 300, 100);
    dialog.SetWindowText(L"Backup");
    // FromHandle finds the framework object behind the handle; the cast gives null if it is any
    // other kind of window.
    auto* bar = dynamic_cast<PlumeTitleBar*>(fw::Window::FromHandle(::GetDlgItem(dialog, 259)));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetText(), L"Backup");
    EXPECT_EQ(dialog.GetWindowText(), L"Backup");
}

TEST_F(PlumeDialogTest, ACaptionTooWideForItsBarKeepsItsBeginning)
{
    fw::MemoryDc dc;
    // 195 pixels wide: enough for the short text and far too little for the long one.
    const RECT r{5, 0, 200, 20};
    const std::wstring shortText = L"Backup";
    const std::wstring longText = L"Synchronizing Outlook (this computer) - Outlook (Zentavo device profile) folders";
    EXPECT_EQ(PlumeTitleBar::CaptionTextFormat(dc.Get(), shortText, r, SS_CENTER), UINT(DT_SINGLELINE | DT_VCENTER | DT_CENTER));
    EXPECT_EQ(PlumeTitleBar::CaptionTextFormat(dc.Get(), shortText, r, SS_RIGHT), UINT(DT_SINGLELINE | DT_VCENTER | DT_RIGHT));
    // When the text does not fit, the alignment style is ignored. DT_LEFT is 0, so the missing
    // alignment flag means left, and the ellipsis cuts the end. Centred or right-aligned text
    // would lose its beginning.
    for (DWORD style : {DWORD(SS_CENTER), DWORD(SS_RIGHT), DWORD(SS_LEFT)})
        EXPECT_EQ(PlumeTitleBar::CaptionTextFormat(dc.Get(), longText, r, style),
                  UINT(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS)) << style;
}

TEST_F(PlumeDialogTest, CaptionBarDragsTheDialog)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x08, 300, 100);
    HWND bar = ::GetDlgItem(dialog, 259);
    // The pointer goes from (10, 5) to (30, 15) within the bar, so the dialog has to move by 20
    // and 10. The release at the same point must not move it a second time.
    const RECT before = dialog.GetWindowRect();
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
    ::SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 15));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(30, 15));
    const RECT after = dialog.GetWindowRect();
    EXPECT_EQ(after.left - before.left, 20);
    EXPECT_EQ(after.top - before.top, 10);
    EXPECT_EQ(after.right - after.left, 300) << "size unchanged";
    EXPECT_NE(::GetCapture(), bar);
}

TEST_F(PlumeDialogTest, BackgroundIsErasedOnlyWithItsStyleBit)
{
    PlumeDialog plain(IDD_FRAME_TEST_EMPTY);
    Open(plain, 0, 100, 50);
    PlumeDialog erasing(IDD_FRAME_TEST_EMPTY);
    Open(erasing, 0x01, 100, 50);
    fw::MemoryDc dc;
    fw::Bitmap bitmap;
    // Left uninitialized by the null pointer, so it is filled before anything is read from it.
    bitmap.Attach(::CreateBitmap(100, 50, 1, 32, nullptr));
    const auto bitmapInDc = dc.SelectObject(bitmap);
    fw::Brush red;
    red.CreateSolid(RGB(255, 0, 0));
    dc.FillRect(RECT{0, 0, 100, 50}, red);
    // Both dialogs report the erase as done. The plain one draws nothing, and the TRUE result
    // keeps Windows from filling the background itself, so the red stays.
    EXPECT_TRUE(::SendMessageW(plain, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Get()), 0));
    EXPECT_EQ(dc.GetPixel(50, 25), RGB(255, 0, 0));
    EXPECT_TRUE(::SendMessageW(erasing, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.Get()), 0));
    EXPECT_EQ(dc.GetPixel(50, 25), RGB(220, 222, 228));
}

TEST_F(PlumeDialogTest, MinimizeToTrayTogglesStylesAndTellsTheWindow)
{
    TrayDialog dialog;
    Open(dialog, 0x68, 300, 100);
    // Set by hand, so that its removal while minimized and its return afterwards can both be seen.
    dialog.ModifyStyleEx(0, WS_EX_APPWINDOW);
    // The minimize button runs the tray minimize.
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(257, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, 257)));
    frame_test::Pump();
    EXPECT_TRUE(::IsIconic(dialog));
    // The window is minimized but not hidden; the tool window style is what replaces the taskbar
    // style meanwhile.
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(dialog.GetExStyle() & WS_EX_APPWINDOW);
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls[0], TRUE);

    // SC_MAXIMIZE restores from the tray state instead of maximizing.
    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_MAXIMIZE | 2, 0);
    frame_test::Pump();
    // The command was sent with a low bit set, as Windows may do, so the dialog has to mask the
    // low four bits to recognize it.
    EXPECT_FALSE(::IsIconic(dialog));
    EXPECT_FALSE(::IsZoomed(dialog));
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_APPWINDOW);
    EXPECT_FALSE(dialog.GetExStyle() & WS_EX_TOOLWINDOW);
    ASSERT_EQ(dialog.calls.size(), 2u);
    EXPECT_EQ(dialog.calls[1], FALSE);

    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The system command takes the same route as the button and calls the hook a third time.
    EXPECT_TRUE(::IsIconic(dialog));
    EXPECT_EQ(dialog.calls.size(), 3u);
    // Brings the window back to its normal state before the dialog is destroyed.
    dialog.RestoreTopLevel();
}

TEST_F(PlumeDialogTest, CloseButtonClosesTheDialog)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x40, 300, 100);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(258, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, 258)));
    frame_test::Pump();
    EXPECT_FALSE(::IsWindowVisible(dialog)) << "WM_CLOSE ends (hides) the modeless dialog";
}

TEST_F(PlumeDialogTest, CtlColorBrushes)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x01, 300, 100);
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, dialog, nullptr, nullptr, nullptr);
    HDC dc = ::CreateCompatibleDC(nullptr);
    // One row per control type. In the two edit rows only the enabled state differs and changes
    // both colours, while the disabled scroll bar row gets the same answer as an enabled static.
    struct Case {
        const char* name;
        UINT type;
        bool enabled;
        COLORREF back, text;
    } cases[] = {
        {"edit enabled", CTLCOLOR_EDIT, true, RGB(255, 255, 255), RGB(0, 0, 0)},
        {"edit disabled", CTLCOLOR_EDIT, false, RGB(234, 237, 243), RGB(160, 160, 160)},
        {"message box", CTLCOLOR_MSGBOX, true, RGB(255, 255, 255), RGB(0, 0, 0)},
        {"static", CTLCOLOR_STATIC, true, RGB(220, 222, 228), RGB(51, 51, 51)},
        {"button", CTLCOLOR_BTN, true, RGB(220, 222, 228), RGB(51, 51, 51)},
        {"dialog", CTLCOLOR_DLG, true, RGB(220, 222, 228), RGB(51, 51, 51)},
        {"scroll bar", CTLCOLOR_SCROLLBAR, false, RGB(220, 222, 228), RGB(51, 51, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::EnableWindow(edit, c.enabled);
        // Called directly first, so a failure here can be told apart from one in the message
        // routing below.
        HBRUSH brush = dialog.OnCtlColor(dc, edit, c.type);
        EXPECT_EQ(frame_test::BrushColor(brush), c.back);
        EXPECT_EQ(::GetBkColor(dc), c.back);
        EXPECT_EQ(::GetTextColor(dc), c.text);
    }
    // The same answers come through the window's own WM_CTLCOLOR handling.
    ::EnableWindow(edit, TRUE);
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
    EXPECT_EQ(frame_test::BrushColor(brush), RGB(255, 255, 255));
    dialog.SetBackgroundColor(RGB(1, 2, 3));
    // The brush is asked for again after the colour change instead of reusing the old handle. The
    // edit gets the static colours here, because the answer depends on the message and not on the
    // window class.
    brush = reinterpret_cast<HBRUSH>(::SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
    EXPECT_EQ(frame_test::BrushColor(brush), RGB(1, 2, 3));
    ::DeleteDC(dc);
}

TEST_F(PlumeDialogTest, BackgroundAndBorderPixels)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x03, 200, 100);
    dialog.Invalidate();
    // From the outside in: a dark line, a white line, then the background.
    EXPECT_EQ(WindowPixel(dialog, 0, 50), RGB(99, 99, 99));
    EXPECT_EQ(WindowPixel(dialog, 1, 50), RGB(255, 255, 255));
    EXPECT_EQ(WindowPixel(dialog, 100, 50), RGB(220, 222, 228));
}

TEST_F(PlumeDialogTest, TabPageDrawsTheNinePartFrame)
{
    PlumeDialogTab page(IDD_FRAME_TEST_EMPTY, nullptr);
    Open(page, 0, 200, 100);
    page.Invalidate();
    // One bit for each of the nine pieces, all loaded.
    EXPECT_EQ(page.Frame().LoadedMask(), 0x1FFu);
    ASSERT_NE(BitmapPixel(348, 1, 1), CLR_INVALID);
    ASSERT_NE(BitmapPixel(348, 1, 1), BitmapPixel(352, 0, 0)) << "corner and centre must differ to tell them apart";
    // Corners at their own size, edges and centre stretched between them
    // (probes where the pieces differ from the centre).
    EXPECT_EQ(WindowPixel(page, 1, 1), BitmapPixel(348, 1, 1));
    // The right and bottom pieces are drawn from the far edge. The corner is 4 pixels wide and
    // starts at 200 - 4 = 196, so x = 198 shows its column 2; likewise y = 98 in a height of 100
    // shows row 2.
    EXPECT_EQ(WindowPixel(page, 198, 1), BitmapPixel(350, 2, 1));
    EXPECT_EQ(WindowPixel(page, 1, 98), BitmapPixel(354, 1, 2));
    EXPECT_EQ(WindowPixel(page, 198, 98), BitmapPixel(347, 2, 2));
    EXPECT_EQ(WindowPixel(page, 100, 1), BitmapPixel(349, 0, 1));
    // The top edge is stretched only sideways, so a row of the window is the same row of the
    // bitmap.
    EXPECT_EQ(WindowPixel(page, 100, 5), BitmapPixel(349, 0, 5));
    EXPECT_EQ(WindowPixel(page, 100, 99), BitmapPixel(355, 0, 3));
    EXPECT_EQ(WindowPixel(page, 0, 50), BitmapPixel(351, 0, 0));
    EXPECT_EQ(WindowPixel(page, 199, 50), BitmapPixel(353, 3, 0));
    EXPECT_EQ(WindowPixel(page, 100, 50), BitmapPixel(352, 0, 0));
}

TEST_F(PlumeDialogTest, TabPageWithOnlyTheCentreStretchesIt)
{
    PlumeSkinManager& skin = *GetPlumeSkinManager();
    // A page takes its frame ids when it is constructed. Each page is therefore built right after
    // its own set is installed, and the defaults are restored before either is opened, so later
    // tests are not affected.
    skin.SetFrameBitmaps(0, {0, 0, 0, 0, 352, 0, 0, 0, 0});
    PlumeDialogTab centreOnly(IDD_FRAME_TEST_EMPTY, nullptr);
    skin.SetFrameBitmaps(0, {348, 349, 350, 351, 0, 353, 354, 355, 347});
    PlumeDialogTab missingCentre(IDD_FRAME_TEST_EMPTY, nullptr);
    SetDefaultSkinIds(skin);

    Open(centreOnly, 0, 200, 100);
    centreOnly.Invalidate();
    // The centre is the fifth id in the list and so bit 4.
    EXPECT_EQ(centreOnly.Frame().LoadedMask(), 0x010u);
    EXPECT_EQ(WindowPixel(centreOnly, 0, 0), BitmapPixel(352, 0, 0));
    EXPECT_EQ(WindowPixel(centreOnly, 199, 99), BitmapPixel(352, 0, 0));

    Open(missingCentre, 0x01, 200, 100);   // erased in the background colour, no frame over it
    missingCentre.Invalidate();
    // 0x1FF without the centre bit 0x010. Eight pieces are loaded, but without the centre none of
    // them is drawn.
    EXPECT_EQ(missingCentre.Frame().LoadedMask(), 0x1EFu);
    EXPECT_EQ(WindowPixel(missingCentre, 0, 0), RGB(220, 222, 228));
}

TEST_F(PlumeDialogTest, FramePanelsAroundAndAroundInside)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0x01, 300, 200);
    HWND around = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 40, dialog, nullptr, nullptr, nullptr);
    HWND inside = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 150, 30, 100, 40, dialog, nullptr, nullptr, nullptr);

    PlumeTab* panel = dialog.CreateFramePanel(around);
    ASSERT_NE(panel, nullptr);
    // Saved now, because the panel object is gone once its window is destroyed at the end of the
    // test.
    HWND panelHwnd = panel->Hwnd();
    // The control's rectangle {20, 30, 120, 70} grown by 3 pixels on each side.
    EXPECT_TRUE(SameRect(panel->GetRectInParent(), {17, 27, 123, 73}));
    EXPECT_EQ(panel->GetDlgCtrlID(), 260);
    // This panel is only decoration under a sibling, so it takes no input. The holder below has to
    // be enabled, since a disabled parent would block the control inside it.
    EXPECT_FALSE(panel->IsWindowEnabled());
    EXPECT_EQ(::GetParent(around), dialog.Hwnd());
    EXPECT_EQ(::GetWindow(around, GW_HWNDNEXT), panelHwnd) << "the panel lies just beneath the control";
    wchar_t name[32] = {};
    ::GetWindowTextW(panelHwnd, name, 32);
    EXPECT_STREQ(name, L"PlumeTab");

    PlumeTab* holder = dialog.EmbedInFramePanel(inside);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsWindowEnabled());
    EXPECT_EQ(::GetParent(inside), holder->Hwnd());
    RECT r{};
    ::GetWindowRect(inside, &r);
    ::MapWindowPoints(nullptr, holder->Hwnd(), reinterpret_cast<POINT*>(&r), 2);
    // The control keeps its size of 100 x 40 and moves to the 3 pixel margin of its new parent.
    EXPECT_TRUE(SameRect(r, {3, 3, 103, 43}));

    // The panel draws the frame around the control.
    frame_test::Pump();
    EXPECT_EQ(WindowPixel(panelHwnd, 1, 1), BitmapPixel(348, 1, 1));

    // A panel colours its statics on the page colour.
    HDC dc = ::CreateCompatibleDC(nullptr);
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(holder->Hwnd(), WM_CTLCOLORSTATIC,
                                                         reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(inside)));
    EXPECT_EQ(frame_test::BrushColor(brush), RGB(220, 222, 228));
    // Black, where the dialog itself gives statics RGB(51, 51, 51).
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 0));
    ::DeleteDC(dc);

    // Panels end with their windows.
    ::DestroyWindow(panelHwnd);
    // The handle no longer leads to an object, so the panel pointer must not be used from here on.
    EXPECT_EQ(fw::Window::FromHandle(panelHwnd), nullptr);
}

TEST_F(PlumeDialogTest, FailedFramePanelLeavesTheControlAlone)
{
    PlumeDialog unopened(IDD_FRAME_TEST_EMPTY);   // no window: a panel cannot be made in it
    // A parent of its own for the control, so that a wrong change of parent would be noticed.
    HWND host = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND control = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 20, 30, 100, 40, host, nullptr, nullptr, nullptr);
    EXPECT_EQ(unopened.CreateFramePanel(control), nullptr);
    EXPECT_EQ(unopened.EmbedInFramePanel(control), nullptr);
    // After both failed calls the control still has its parent and its place, so a caller can go
    // on using it without a frame.
    EXPECT_EQ(::GetParent(control), host);
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(SameRect(r, {20, 30, 120, 70}));
    ::DestroyWindow(host);
}

TEST_F(PlumeDialogTest, SetWindowRectCentresOnTheDisplay)
{
    PlumeDialog dialog(IDD_FRAME_TEST_EMPTY);
    Open(dialog, 0, 100, 100);
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    // With TRUE the first two values are offsets from the centred position and not coordinates: 10
    // to the right and 5 up.
    dialog.SetWindowRect(10, -5, 300, 200, TRUE);
    RECT r = dialog.GetWindowRect();
    EXPECT_EQ(r.left, (w - 300) / 2 + 10);
    EXPECT_EQ(r.top, (h - 200) / 2 - 5);
    dialog.SetWindowRect(0, 0, w + 200, 100, TRUE);
    r = dialog.GetWindowRect();
    // (w - (w + 200)) / 2 = -100 for any display width; the result is not clamped to 0.
    EXPECT_EQ(r.left, -100) << "a window wider than the display gets a negative offset";
}

}  // namespace
