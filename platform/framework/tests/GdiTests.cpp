#include "platform/framework/Dc.h"
#include "platform/framework/GdiObject.h"
#include "platform/framework/ImageList.h"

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
        ASSERT_NE(dc.SelectObject(bitmap), nullptr);
        EXPECT_TRUE(dc.FillSolidRect(RECT{0, 0, 20, 10}, RGB(255, 0, 0)));
        EXPECT_TRUE(dc.FillRect(RECT{10, 0, 20, 10}, brush));
        EXPECT_EQ(dc.GetPixel(2, 2), RGB(255, 0, 0));
        EXPECT_EQ(dc.GetPixel(15, 2), RGB(0, 0, 255));
    }
    // Deselected by the first DC, so another may select it.
    fw::MemoryDc other;
    EXPECT_NE(other.SelectObject(bitmap), nullptr);
    EXPECT_EQ(other.GetPixel(15, 2), RGB(0, 0, 255));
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
