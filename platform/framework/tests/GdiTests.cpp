#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/gdi/ImageList.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(Gdi, MemoryDcDrawsAndPutsBackWhatItSelected)
{
    fw::Bitmap bitmap;
    ASSERT_TRUE(bitmap.CreateDib(20, 10));
    EXPECT_EQ(bitmap.GetSize().cx, 20);
    EXPECT_EQ(bitmap.GetSize().cy, 10);
    fw::Brush brush;
    ASSERT_TRUE(brush.CreateSolid(RGB(0, 0, 255)));
    {
        fw::MemoryDc dc;
        ASSERT_TRUE(dc.IsValid());
        const auto bitmapInDc = dc.SelectObject(bitmap);
        ASSERT_TRUE(bitmapInDc);
        EXPECT_TRUE(dc.FillSolidRect(RECT{0, 0, 20, 10}, RGB(255, 0, 0)));
        EXPECT_TRUE(dc.FillRect(RECT{10, 0, 20, 10}, brush));
        EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 0, 0));
        EXPECT_EQ(dc.GetPixel(15, 2), RGB(0, 0, 255));
    }
    // Deselected by the first DC, so another may select it.
    fw::MemoryDc other;
    const auto bitmapInOther = other.SelectObject(bitmap);
    EXPECT_TRUE(bitmapInOther);
    EXPECT_EQ(other.GetPixel(15, 2), RGB(0, 0, 255));
}

TEST(Gdi, BorrowedDcGetsBackItsOwnPenAfterAGeometricPen)
{
    fw::MemoryDc owner;
    ASSERT_TRUE(owner.IsValid());
    const HGDIOBJ original = ::GetCurrentObject(owner, OBJ_PEN);
    LOGBRUSH stroke{BS_SOLID, RGB(255, 0, 0), 0};
    fw::Pen wide;
    wide.Attach(::ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 3, &stroke, 0, nullptr));
    ASSERT_TRUE(wide.IsValid());
    {
        fw::Dc borrowed(owner.Get());
        const auto wideInBorrowed = borrowed.SelectObject(wide);
        EXPECT_EQ(wideInBorrowed.Old(), original);
        EXPECT_EQ(::GetCurrentObject(owner, OBJ_PEN), wide.Get());
    }
    EXPECT_EQ(::GetCurrentObject(owner, OBJ_PEN), original);
}

// Guards put back in the reverse order of selection, so a second font
// selected over a first hands the DC back its own font, and an object
// selected through a guard is free again once the guard is gone: deleting it
// then succeeds (a selected object refuses to be deleted).
TEST(Gdi, SelectedObjectPutsTheOldObjectBackBeforeTheObjectDies)
{
    fw::MemoryDc dc;
    ASSERT_TRUE(dc.IsValid());
    const HGDIOBJ ownFont = ::GetCurrentObject(dc, OBJ_FONT);
    const HGDIOBJ ownBrush = ::GetCurrentObject(dc, OBJ_BRUSH);
    const HGDIOBJ ownBitmap = ::GetCurrentObject(dc, OBJ_BITMAP);
    fw::Font first;
    fw::Font second;
    ASSERT_TRUE(first.Create(-12, FW_NORMAL, L"Tahoma"));
    ASSERT_TRUE(second.Create(-20, FW_BOLD, L"Tahoma"));
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ bitmapHandle = nullptr;
    {
        fw::Brush brush;
        ASSERT_TRUE(brush.CreateSolid(RGB(0, 128, 0)));
        brushHandle = brush.Get();
        fw::Bitmap bitmap;
        ASSERT_TRUE(bitmap.CreateDib(4, 4));
        bitmapHandle = bitmap.Get();
        const auto firstInDc = dc.SelectObject(first);
        auto brushInDc = dc.SelectObject(brush);
        const auto bitmapInDc = dc.SelectObject(bitmap);
        EXPECT_EQ(firstInDc.Old(), ownFont);
        EXPECT_EQ(bitmapInDc.Old(), ownBitmap);
        {
            const auto secondInDc = dc.SelectObject(second);
            EXPECT_EQ(secondInDc.Old(), first.Get());
            EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), second.Get());
        }
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), first.Get());
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), brush.Get());
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_BITMAP), bitmap.Get());
        // Moved on, the selection stays until the new owner goes away.
        fw::SelectedObject moved(std::move(brushInDc));
        EXPECT_FALSE(brushInDc);
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), brush.Get());
        moved.Restore();
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), ownBrush);
    }
    // The guards went before the objects: the brush and bitmap were deleted
    // (not merely left selected and leaked) and the DC holds its own again.
    EXPECT_EQ(::GetObjectType(brushHandle), 0u);
    EXPECT_EQ(::GetObjectType(bitmapHandle), 0u);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), ownFont);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), ownBrush);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_BITMAP), ownBitmap);

    // A failed selection has nothing to put back.
    const auto nothing = dc.SelectObject(nullptr);
    EXPECT_FALSE(nothing);
}

TEST(Gdi, AttachOwnsBorrowDoesNot)
{
    HBITMAP raw = ::CreateBitmap(4, 4, 1, 32, nullptr);
    {
        fw::Bitmap borrowed;
        borrowed.Borrow(raw);
        EXPECT_FALSE(borrowed.IsOwned());
    }
    EXPECT_EQ(::GetObjectType(raw), static_cast<DWORD>(OBJ_BITMAP));
    {
        fw::Bitmap owned;
        owned.Attach(raw);
        fw::Bitmap moved(std::move(owned));
        EXPECT_EQ(owned.Get(), nullptr);
        EXPECT_TRUE(moved.IsOwned());
    }
    EXPECT_EQ(::GetObjectType(raw), 0u);

    fw::Region region;
    ASSERT_TRUE(region.CreateRect(RECT{0, 0, 10, 10}));
    fw::Region hole;
    ASSERT_TRUE(hole.CreateRect(RECT{0, 0, 2, 2}));
    EXPECT_TRUE(region.Combine(hole, RGN_DIFF));
    EXPECT_FALSE(region.Contains(POINT{1, 1}));
    EXPECT_TRUE(region.Contains(POINT{5, 5}));

    fw::Font font;
    ASSERT_TRUE(font.Create(-12, FW_BOLD, L"Tahoma"));
    LOGFONTW lf{};
    ASSERT_TRUE(font.GetLogFont(lf));
    EXPECT_EQ(lf.lfWeight, FW_BOLD);

    fw::ImageList images;
    ASSERT_TRUE(images.Create(8, 8, ILC_COLOR32 | ILC_MASK, 1, 1));
    fw::Bitmap image;
    ASSERT_TRUE(image.CreateDib(16, 8));
    EXPECT_EQ(images.Add(image), 0);
    EXPECT_EQ(images.GetCount(), 2);
}

} // namespace

namespace {

class PaintedWindow : public fw::Window {
public:
    static constexpr COLORREF kColor = RGB(10, 200, 30);
    int paints = 0;

private:
    void OnPaint()
    {
        ++paints;
        fw::PaintDc dc(m_hwnd);
        fw::Brush brush;
        brush.CreateSolid(kColor);
        dc.FillRect(GetClientRect(), brush);
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(PaintedWindow, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
FW_END_MESSAGE_MAP()

// What WM_PAINT drew is what the display shows (read back from the screen).
TEST(Gdi, PaintDcDrawingReachesTheScreen)
{
    PaintedWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"paint", WS_POPUP | WS_VISIBLE, RECT{40, 40, 140, 100}, nullptr, 0));
    window.UpdateWindow();
    EXPECT_GT(window.paints, 0);
    COLORREF seen = CLR_INVALID;
    for (int i = 0; i < 50 && seen != PaintedWindow::kColor; ++i) {
        fw::PumpPendingMessages();
        ::Sleep(20);
        fw::ClientDc screen(nullptr);
        seen = screen.GetPixel(90, 70);
    }
    EXPECT_EQ(seen, PaintedWindow::kColor);
}

} // namespace
