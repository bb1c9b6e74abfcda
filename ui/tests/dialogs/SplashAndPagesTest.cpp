// The splash window and the page container.
#include "platform/framework/gdi/Dc.h"
#include "ui/pages/PageContainer.h"
#include "ui/dialogs/SplashScreenEx.h"
#include "ui/dialogs/UiDialogsRes.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT kSplashBitmap = 172;

// Stands for the host's "other window" of forwarded activations, so that the
// system's own activations of the page windows are not counted.
const HWND kMarker = reinterpret_cast<HWND>(0x4242);

// A page that counts the forwarded activations it receives.
class CountingPage : public PageDialog {
public:
    int activations = 0;
    // Both counters belong to the test and must outlive the page, because the container deletes
    // it. A null pointer means that event is not counted.
    int* deleted = nullptr;
    int* destroyed = nullptr;   // WM_DESTROY reached the whole page
    ~CountingPage() override
    {
        if (deleted)
            ++*deleted;
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The lParam of WM_ACTIVATE names the other window, which is where the marker arrives.
        if (msg == WM_ACTIVATE && reinterpret_cast<HWND>(lParam) == kMarker)
            ++activations;
        if (msg == WM_DESTROY && destroyed)
            ++*destroyed;
        return PageDialog::WindowProc(msg, wParam, lParam);
    }
};

bool Visible(PageDialog* page)
{
    return ::IsWindowVisible(page->Hwnd()) != FALSE;
}

} // namespace

TEST(SplashScreenEx, ShownThenHiddenByItsTimeOut)
{
    TestUiHost host;
    CSplashScreenEx splash;
    EXPECT_FALSE(splash.Hide());
    ASSERT_TRUE(splash.Create(nullptr, nullptr, 1000, SPLASH_FADE_IN | SPLASH_FADE_OUT | SPLASH_CENTER_SCREEN));
    EXPECT_FALSE(splash.SetBitmap(9999));
    ASSERT_TRUE(splash.SetBitmap(kSplashBitmap, 255, 0, 255));
    const ULONGLONG shownAt = ::GetTickCount64();
    // Show returns whether the splash was already shown: false here, true for the second call
    // below.
    EXPECT_FALSE(splash.Show());
    EXPECT_TRUE(splash.IsShown());
    EXPECT_TRUE(::IsWindowVisible(splash.Hwnd()));
    EXPECT_EQ(WindowText(splash.Hwnd()), L"Zentavo");
    RECT r{};
    ::GetWindowRect(splash.Hwnd(), &r);
    // The expected left edge repeats the centring sum: the full-screen client width less the
    // window's width, halved.
    EXPECT_EQ(r.left, (::GetSystemMetrics(SM_CXFULLSCREEN) - (r.right - r.left)) / 2);

    // A skinned dialog with rounded corners: its window region cuts them off.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must already exist, hence the empty one above. ERROR
    // would mean that the window has no region at all.
    ASSERT_NE(::GetWindowRgn(splash.Hwnd(), region), ERROR);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Region coordinates start at the window's own top left corner, so the last pixel is (w - 1, h
    // - 1). The point (5, 0) lies inside, which limits the cut on the top row to its first five
    // pixels.
    EXPECT_FALSE(::PtInRegion(region, 0, 0));
    EXPECT_FALSE(::PtInRegion(region, w - 1, h - 1));
    EXPECT_TRUE(::PtInRegion(region, 5, 0));
    EXPECT_TRUE(::PtInRegion(region, w / 2, h / 2));
    ::DeleteObject(region);

    // 700 ms lies within the 1000 ms time-out, so the second Show meets a splash that is still
    // visible.
    PumpFor(700);
    EXPECT_TRUE(splash.Show());   // already shown: the time-out is not restarted
    EXPECT_TRUE(PumpUntil([&] { return !splash.IsShown(); }, 4000));
    // Hidden about 1000 ms after the first Show; a restarted time-out would
    // have waited until 1700 ms at least.
    EXPECT_LT(::GetTickCount64() - shownAt, 1600u);
    EXPECT_FALSE(::IsWindowVisible(splash.Hwnd()));
    EXPECT_FALSE(splash.Hide());
}

TEST(SplashScreenEx, HidesOnInputWithoutAnimation)
{
    TestUiHost host;
    CSplashScreenEx splash;
    splash.DisableAnimation();
    // A time-out of 0 means none: the splash stays until the mouse message posted below hides it.
    ASSERT_TRUE(splash.Create(nullptr, L"", 0, SPLASH_FADE_IN | SPLASH_FADE_OUT | SPLASH_HIDE_ON_INPUT));
    ASSERT_TRUE(splash.SetBitmap(kSplashBitmap));
    splash.Show();
    EXPECT_TRUE(::IsWindowVisible(splash.Hwnd()));
    PumpFor(100);
    EXPECT_TRUE(splash.IsShown());   // no time-out
    ::PostMessageW(splash.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(PumpUntil([&] { return !splash.IsShown(); }, 3000));
    // Show and Hide alternate any number of times.
    splash.Show();
    EXPECT_TRUE(splash.IsShown());
    EXPECT_TRUE(splash.Hide());
}

TEST(PageContainer, ShowsOnePageAndHidesTheOthers)
{
    TestUiHost host;
    // Declared outside the block because the container deletes its remaining pages at the block's
    // end, and their destructors still write here.
    int deleted = 0;
    int destroyed = 0;
    {
        PageContainer pages;
        auto* first = new CountingPage;
        auto* second = new CountingPage;
        first->deleted = second->deleted = &deleted;
        first->destroyed = second->destroyed = &destroyed;
        pages.AddPage(first, IDD_PROGRESS_DLG);
        pages.AddPage(second, IDD_EMPTY_POPUP);
        EXPECT_EQ(pages.GetPageCount(), 2);
        // Adding a page creates its window but leaves it hidden until ShowPage names its id.
        EXPECT_FALSE(Visible(first));
        EXPECT_FALSE(Visible(second));

        pages.ShowPage(IDD_PROGRESS_DLG);
        EXPECT_TRUE(Visible(first));
        EXPECT_FALSE(Visible(second));
        pages.ShowPage(IDD_EMPTY_POPUP);
        EXPECT_FALSE(Visible(first));
        EXPECT_TRUE(Visible(second));

        // The current id again does nothing, even for a page hidden meanwhile.
        second->ShowWindow(SW_HIDE);
        pages.ShowPage(IDD_EMPTY_POPUP);
        EXPECT_FALSE(Visible(second));

        pages.ForwardActivate(WA_ACTIVE, kMarker, FALSE);
        // The activation follows the current id, not visibility: the second page receives it
        // although it was hidden above.
        EXPECT_EQ(second->activations, 1);
        EXPECT_EQ(first->activations, 0);

        // An unknown id hides every page and sends no activation.
        pages.ShowPage(500);
        EXPECT_FALSE(Visible(first));
        // The unknown id still becomes the current one, which is why the next activation finds no
        // page and the sum stays at 1.
        EXPECT_EQ(pages.GetCurrentPageId(), 500);
        pages.ForwardActivate(WA_ACTIVE, kMarker, FALSE);
        EXPECT_EQ(first->activations + second->activations, 1);
        EXPECT_EQ(pages.FindPage(500), nullptr);
        EXPECT_EQ(pages.GetPageCount(), 2);

        // Removing the current page clears the current id.
        pages.ShowPage(IDD_PROGRESS_DLG);
        // The container owns its pages, so first dangles after this call and must not be used
        // again.
        pages.RemovePage(IDD_PROGRESS_DLG);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(destroyed, 1) << "a page's window is destroyed before the page is deleted";
        EXPECT_EQ(pages.GetCurrentPageId(), 0);
        auto* again = new CountingPage;
        // Only the deletion counter is set for this page. The rise of destroyed to 2 below
        // therefore comes from the second page alone.
        again->deleted = &deleted;
        pages.AddPage(again, IDD_PROGRESS_DLG);
        pages.ShowPage(IDD_PROGRESS_DLG);
        EXPECT_TRUE(Visible(again));

        pages.RemoveAllPagesExcept(IDD_PROGRESS_DLG);
        EXPECT_EQ(pages.GetPageCount(), 1);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(destroyed, 2);
        EXPECT_TRUE(Visible(again));
        EXPECT_EQ(pages.GetCurrentPageId(), IDD_PROGRESS_DLG);

        // A page whose window is gone is skipped (the others are still shown
        // and hidden, and get no activation of it) and still deleted.
        auto* other = new CountingPage;
        other->deleted = &deleted;
        pages.AddPage(other, IDD_EMPTY_POPUP);
        pages.ShowPage(IDD_EMPTY_POPUP);
        ASSERT_TRUE(Visible(other));
        // Destroys only the window. The page object stays in the container, so deleted remains 2
        // until RemovePage raises it to 3.
        again->DestroyWindow();
        pages.ShowPage(IDD_PROGRESS_DLG);
        EXPECT_FALSE(Visible(other));
        EXPECT_EQ(pages.GetCurrentPageId(), IDD_PROGRESS_DLG);
        // The system may have activated the page before, so the count is compared with its value
        // just before the call.
        const int before = other->activations;
        pages.ForwardActivate(WA_ACTIVE, kMarker, FALSE);
        EXPECT_EQ(other->activations, before);
        pages.RemovePage(IDD_PROGRESS_DLG);
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(pages.GetCurrentPageId(), 0);
        EXPECT_EQ(pages.FindPage(IDD_PROGRESS_DLG), nullptr);
        pages.ShowPage(IDD_EMPTY_POPUP);
        EXPECT_TRUE(Visible(other));
    }
    // Four pages were added: first, second and again were removed one by one, and other went with
    // the container.
    EXPECT_EQ(deleted, 4);
}

TEST(PageContainer, TopStripDrawsNothing)
{
    TestUiHost host;
    fw::Window window;
    ASSERT_TRUE(window.Create(nullptr, L"strip host", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, nullptr, 0));
    window.UpdateWindow();
    {
        // The colour is an unlikely one, so any painting over it would show. The block releases
        // this device context before the next is taken.
        fw::ClientDc dc(window);
        dc.FillSolidRect(window.GetClientRect(), RGB(1, 2, 3));
    }
    PageContainer pages;
    pages.SetHostWindow(&window);
    EXPECT_TRUE(pages.PaintTopStrip());
    fw::ClientDc dc(window);
    // The window is 200 by 100 pixels, so x = 199 is its last column.
    for (const POINT p : {POINT{0, 0}, POINT{100, 5}, POINT{199, 30}})
        EXPECT_EQ(dc.GetPixel(p.x, p.y), RGB(1, 2, 3)) << p.x << "," << p.y;
}

TEST(PageContainer, APageAddedUnderATakenIdReplacesTheOldOne)
{
    TestUiHost host;
    int deleted = 0;
    {
        PageContainer pages;
        auto* old = new CountingPage;
        old->deleted = &deleted;
        pages.AddPage(old, IDD_EMPTY_POPUP);
        // The handle is read now because the next AddPage deletes the old page, after which only
        // the saved value can be used.
        const HWND oldWindow = old->Hwnd();
        ASSERT_NE(oldWindow, nullptr);
        auto* replacement = new CountingPage;
        replacement->deleted = &deleted;
        pages.AddPage(replacement, IDD_EMPTY_POPUP);
        EXPECT_EQ(deleted, 1) << "the page it replaced is deleted";
        EXPECT_FALSE(::IsWindow(oldWindow));
        EXPECT_EQ(pages.FindPage(IDD_EMPTY_POPUP), replacement);
        pages.ShowPage(IDD_EMPTY_POPUP);
        EXPECT_TRUE(Visible(replacement));
    }
    // One deletion came from the replacement and one from the container's end, so the old page was
    // not deleted twice.
    EXPECT_EQ(deleted, 2);
}
