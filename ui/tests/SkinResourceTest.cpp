// The generated skin resources and the colour, font and skin tables.
#include "platform/framework/gdi/Dc.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/pictures/PlumeHandPicture.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/tests/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One expected size in pixels. The id is a bitmap's resource number, not an index into the table
// below.
struct BitmapRow {
    UINT id;
    int width;
    int height;
};

// The sizes the kit and its pages rely on.
const BitmapRow kBitmaps[] = {
    {183, 19, 20},   {461, 19, 20},   {194, 3, 20},    {198, 3, 20},    {193, 3, 20},   {197, 3, 20},
    {195, 3, 20},    {196, 3, 20},    {184, 14, 14},   {190, 14, 14},   {189, 14, 14},  {186, 14, 14},
    {192, 14, 14},   {191, 14, 14},   {348, 4, 10},    {349, 1, 10},    {350, 4, 10},   {351, 4, 1},
    {352, 1, 1},     {353, 4, 1},     {354, 4, 4},     {355, 1, 4},     {347, 4, 4},    {357, 8, 8},
    {358, 1, 8},     {359, 8, 8},     {360, 8, 1},     {361, 1, 1},     {362, 8, 1},    {363, 8, 8},
    {364, 1, 8},     {356, 8, 8},     {378, 108, 24},  {379, 108, 24},  {380, 108, 24}, {377, 108, 24},
    {382, 146, 24},  {383, 146, 24},  {384, 146, 24},  {381, 146, 24},  {386, 173, 24}, {387, 173, 24},
    {376, 173, 24},  {385, 173, 24},  {497, 140, 20},  {496, 140, 20},  {502, 154, 51}, {330, 33, 33},
    {331, 33, 33},   {332, 33, 33},   {317, 119, 73},  {172, 427, 224}, {246, 309, 11}, {241, 309, 11},
    {260, 48, 48},   {266, 48, 48},   {261, 48, 16},   {262, 24, 16},   {264, 40, 16},  {265, 64, 16},
    {213, 32, 32},   {403, 32, 32},   {210, 32, 32},   {533, 32, 32},  {214, 32, 32},  {509, 32, 32},
    {209, 32, 32},   {211, 32, 32},   {215, 32, 32},   {212, 32, 32},  {395, 24, 24},  {447, 16, 16},   {470, 248, 195}, {471, 248, 195},
    {472, 248, 195}, {473, 248, 195}, {474, 248, 195}, {475, 192, 153}, {476, 192, 153}, {477, 192, 153},
    {478, 192, 153}, {479, 192, 153}, {486, 183, 200}, {487, 68, 76},   {490, 57, 65},
};

} // namespace

TEST(SkinResources, EveryBitmapHasItsSize)
{
    for (const BitmapRow& row : kBitmaps) {
        const SIZE size = GetBitmapSize(row.id);
        EXPECT_EQ(size.cx, row.width) << "bitmap " << row.id;
        EXPECT_EQ(size.cy, row.height) << "bitmap " << row.id;
    }
    // Id 524 plays the missing bitmap: its size must come back as 0 x 0. StaticTest uses the same
    // id for a picture that cannot load, so giving 524 to a real bitmap breaks both tests.
    const SIZE missing = GetBitmapSize(524);
    EXPECT_EQ(missing.cx, 0);
    EXPECT_EQ(missing.cy, 0);
}

TEST(SkinResources, IconAndCursorsLoad)
{
    HINSTANCE self = ::GetModuleHandleW(nullptr);
    for (int size : {16, 32}) {
        // Loaded without LR_SHARED, so each icon belongs to the test and has to be destroyed. The
        // cursors below come from LoadCursorW, which hands out shared handles that must not be
        // destroyed.
        HICON icon = static_cast<HICON>(::LoadImageW(self, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ::DestroyIcon(icon);
    }
    for (UINT id : {294u, 295u, 296u, 297u, 298u, 302u, 303u}) {
        HCURSOR cursor = ::LoadCursorW(self, MAKEINTRESOURCEW(id));
        EXPECT_NE(cursor, nullptr) << "cursor " << id;
    }
}

TEST(SkinResources, ButtonIconsArePremultipliedWithTransparentCorners)
{
    for (UINT id : {213u, 403u, 210u, 533u, 214u, 509u, 209u, 211u, 215u, 212u, 395u, 447u}) {
        // LR_CREATEDIBSECTION keeps the resource's own pixel format and gives direct access to its
        // bits. Without it the bitmap would be converted for the display and have no bits to read.
        HBITMAP handle = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                           IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(handle, nullptr) << id;
        fw::Bitmap bitmap(handle);
        DIBSECTION dib{};
        // For a DIB section GetObjectW fills the whole DIBSECTION; for any other bitmap it fills
        // only the smaller BITMAP part. The returned size therefore shows that bmBits below can be
        // used.
        ASSERT_EQ(::GetObjectW(handle, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
        ASSERT_EQ(dib.dsBm.bmBitsPixel, 32) << id;
        const auto* px = static_cast<const BYTE*>(dib.dsBm.bmBits);
        int opaque = 0;
        // Rows of 32-bit pixels need no padding, so the image can be walked as one run of 4-byte
        // steps.
        for (int i = 0; i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; ++i, px += 4) {
            // Bytes lie in the order blue, green, red, alpha. Premultiplied colours are already
            // scaled by alpha, so none may exceed it: with alpha 128, a blue of 200 would fail
            // here.
            EXPECT_LE(px[0], px[3]);
            EXPECT_LE(px[1], px[3]);
            EXPECT_LE(px[2], px[3]);
            opaque += px[3] == 255;
        }
        // A wholly transparent image would pass the checks above with every byte 0, so some solid
        // pixels are required as well.
        EXPECT_GT(opaque, 10) << id;
        // The first pixel in memory is the bottom left one of a bottom-up bitmap and the top left
        // one of a top-down bitmap, a corner in both cases.
        const auto* first = static_cast<const BYTE*>(dib.dsBm.bmBits);
        EXPECT_EQ(first[3], 0) << "corner of " << id << " is transparent";
    }
}

TEST(SkinResources, StripsAndHitMapUseExactKeyColours)
{
    // Around each 20 x 20 strip image lies the key colour.
    for (int image = 0; image < 7; ++image) {
        // The strips hold seven images side by side, 140 pixels in all; image 6 covers x 120 to
        // 139. Corners must match the key exactly, since a slightly different green would not be
        // treated as transparent.
        EXPECT_EQ(BitmapPixel(IDB_RADIO_STRIP, image * 20, 0), RGB(0, 255, 0));
        EXPECT_EQ(BitmapPixel(IDB_CHECK_STRIP, image * 20 + 19, 19), RGB(0, 255, 0));
        EXPECT_NE(BitmapPixel(IDB_CHECK_STRIP, image * 20 + 10, 10), RGB(0, 255, 0));
    }
    // Both hit maps carry all ten finger colours.
    for (UINT id : {IDB_HAND_LARGE_HITMAP, IDB_HAND_SMALL_HITMAP}) {
        fw::Bitmap bitmap;
        bitmap.Attach(LoadSkinBitmap(id));
        fw::MemoryDc dc;
        const auto bitmapInDc = dc.SelectObject(bitmap);
        const SIZE size = bitmap.GetSize();
        // Bit i is set once the colour of finger i has been seen. Only every second row and column
        // is read, so a colour found only at odd coordinates would count as absent.
        int seen = 0;
        for (int y = 0; y < size.cy; y += 2)
            for (int x = 0; x < size.cx; x += 2)
                for (int i = 0; i < 10; ++i)
                    if (dc.GetPixel(x, y) == PlumeHandPicture::kFingerColors[i])
                        seen |= 1 << i;
        // 0x3FF has bits 0 to 9 set, one for each finger. If finger 4 were absent, the result
        // would be 0x3EF.
        EXPECT_EQ(seen, 0x3FF) << id;
    }
}

TEST(ColorTable, SlotsAndRange)
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    EXPECT_EQ(colors.GetColor(0), RGB(51, 51, 51));
    EXPECT_EQ(colors.GetColor(29), RGB(64, 64, 192));
    EXPECT_EQ(colors.GetColor(55), RGB(71, 100, 127));
    EXPECT_EQ(colors.GetColor(61), RGB(220, 222, 228));
    EXPECT_EQ(colors.GetColor(63), RGB(215, 217, 225));
    // Indexes past slot 63 and below 0 give 0, which is also the value of black, so a caller
    // cannot tell a bad index from a black slot.
    EXPECT_EQ(colors.GetColor(64), 0u);
    EXPECT_EQ(colors.GetColor(65), 0u);
    EXPECT_EQ(colors.GetColor(-1), 0u);
    EXPECT_EQ(&GetPlumeColorTable(), &colors);
}

TEST(FontTable, LogicalFonts)
{
    struct Row {
        const wchar_t* face;
        LONG height;
        LONG weight;
        BYTE underline;
    } rows[] = {{L"Tahoma", 13, 400, 0}, {L"Tahoma", 13, 700, 0}, {L"Tahoma", 12, 700, 0},
                {L"Tahoma", 15, 700, 0}, {L"Tahoma", 13, 400, 1}, {L"Microsoft Sans Serif", 13, 400, 0}};
    for (int i = 0; i < 6; ++i) {
        LOGFONTW lf{};
        ASSERT_EQ(::GetObjectW(GetPlumeFont(i), sizeof(lf), &lf), static_cast<int>(sizeof(lf))) << i;
        EXPECT_STREQ(lf.lfFaceName, rows[i].face) << i;
        // Positive heights ask GDI for the height of the whole character cell, not of the glyphs
        // alone. That is why KitFacesAreInstalled can expect a tmHeight of 13 from fonts 0 and 5.
        EXPECT_EQ(lf.lfHeight, rows[i].height) << i;
        EXPECT_EQ(lf.lfWeight, rows[i].weight) << i;
        EXPECT_EQ(lf.lfUnderline, rows[i].underline) << i;
        EXPECT_EQ(lf.lfItalic, 0) << i;
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(lf.lfOutPrecision, OUT_STRING_PRECIS);
        EXPECT_EQ(lf.lfClipPrecision, CLIP_STROKE_PRECIS);
        EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
        EXPECT_EQ(lf.lfPitchAndFamily, FF_SWISS | DEFAULT_PITCH);
    }
    EXPECT_EQ(GetPlumeFont(6), nullptr);
    EXPECT_EQ(GetPlumeFont(-1), nullptr);
}

TEST(FontTable, KitFacesAreInstalled)
{
    // Every face resolves to itself (Microsoft Sans Serif by substitution).
    fw::InfoContext dc;
    // Fonts 0 and 5 stand for the two faces in use. GDI silently picks another face when one is
    // absent, so only the face name read back from the DC reveals it.
    for (int i : {0, 5}) {
        const auto fontInDc = dc.SelectObject(GetPlumeFont(i));
        wchar_t face[LF_FACESIZE] = {};
        ::GetTextFaceW(dc, LF_FACESIZE, face);
        EXPECT_STREQ(face, i == 0 ? L"Tahoma" : L"Microsoft Sans Serif");
        TEXTMETRICW tm{};
        ::GetTextMetricsW(dc, &tm);
        EXPECT_EQ(tm.tmHeight, 13);
    }
}

TEST(SkinManager, BuildsTheSixSkins)
{
    // A manager of its own instead of the process-wide one, so that the state before BuildSkins
    // can be checked too.
    PlumeSkinManager manager;
    EXPECT_EQ(manager.GetScrollBarBitmap(), nullptr);
    SetDefaultSkinIds(manager);
    ASSERT_TRUE(manager.BuildSkins());
    EXPECT_NE(manager.GetScrollBarBitmap(), nullptr);

    // One row for each push button skin, with the bitmaps for states 0, 1, 2 and 8 in that order.
    const UINT push[3][4] = {{378, 379, 380, 377}, {382, 383, 384, 381}, {386, 387, 376, 385}};
    for (int w = 0; w < 3; ++w) {
        PlumeButtonSkin* skin = manager.GetSkin(w);
        EXPECT_EQ(skin->GetMode(), PlumeButtonSkin::kModeStates);
        EXPECT_FALSE(skin->IsCheckSet());
        EXPECT_EQ(skin->GetStateBitmap(0), push[w][0]);
        EXPECT_EQ(skin->GetStateBitmap(1), push[w][1]);
        EXPECT_EQ(skin->GetStateBitmap(2), push[w][2]);
        EXPECT_EQ(skin->GetStateBitmap(8), push[w][3]);
        // Maps each of the nine states to the slot whose bitmap it shows. State 5 maps to slot 1,
        // which in skin 0 holds bitmap 379.
        const int images[9] = {0, 1, 2, 2, 0, 1, 2, 2, 8};
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(skin->GetStateImage(s), images[s]) << "skin " << w << " state " << s;
    }
    for (int s : {3, 4}) {
        PlumeButtonSkin* skin = manager.GetSkin(s);
        EXPECT_EQ(skin->GetMode(), PlumeButtonSkin::kModeStrip);
        EXPECT_TRUE(skin->IsCheckSet());
        EXPECT_EQ(skin->GetStateBitmap(0), s == 3 ? 497u : 496u);
        // The same green that StripsAndHitMapUseExactKeyColours finds around the strip images; the
        // two have to change together.
        EXPECT_EQ(skin->GetTransparentColor(), RGB(0, 255, 0));
    }
    PlumeButtonSkin* toggle = manager.GetSkin(5);
    EXPECT_TRUE(toggle->IsCheckSet());
    EXPECT_EQ(toggle->GetStateBitmap(0), 382u);
    EXPECT_EQ(toggle->GetStateBitmap(1), 383u);
    EXPECT_EQ(toggle->GetStateBitmap(2), 384u);
    EXPECT_EQ(toggle->GetStateBitmap(6), 377u) << "the 108-pixel disabled face";
    // States 3 to 5 show the same images as states 0 to 2.
    EXPECT_EQ(toggle->GetStateImage(3), 0);
    EXPECT_EQ(toggle->GetStateImage(4), 1);
    EXPECT_EQ(toggle->GetStateImage(5), 2);
}

TEST(SkinManager, OutOfRangeIndexesChangeNothing)
{
    PlumeSkinManager manager;
    SetDefaultSkinIds(manager);
    // Copied into a vector, because GetSkinIds points into the manager and would show any change
    // on both sides of the comparison.
    const std::vector<UINT> before(manager.GetSkinIds(), manager.GetSkinIds() + PlumeSkinIdTable::kEntries);
    // Push button rows run from 0 to 2 and frames from 0 to 1, so 3 and 2 are the first indexes
    // out of range.
    manager.SetPushButtonBitmaps(3, 1, 2, 3, 4);
    manager.SetFrameBitmaps(2, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    manager.SetFrameBitmaps(-1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(std::vector<UINT>(manager.GetSkinIds(), manager.GetSkinIds() + PlumeSkinIdTable::kEntries), before);
    EXPECT_EQ(manager.GetSkin(6), nullptr);
    EXPECT_EQ(manager.GetSkin(-1), nullptr);
    PlumeButton button;
    // A bad index must leave the button without a skin. The button needs no window for this.
    manager.ApplySkin(&button, 6);
    manager.ApplySkin(&button, -1);
    EXPECT_EQ(button.GetSkin(), nullptr);
    manager.ApplySkin(&button, 5);
    EXPECT_EQ(button.GetSkin(), manager.GetSkin(5));
    manager.SetFrameBitmaps(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The nine ids of frame 1 run from entry 23 to entry 31, so a change to the table's layout has
    // to be followed here.
    EXPECT_EQ(manager.GetSkinIds()[23], 1u);
    EXPECT_EQ(manager.GetSkinIds()[31], 9u);
}

TEST(SkinUtils, GrayscaleCopy)
{
    fw::Bitmap bitmap;
    bitmap.Attach(LoadSkinBitmap(IDB_SIGN_ERROR));
    // The conversion replaces the bitmap held by the wrapper, so the checks below read the new
    // 8-bit one, which keeps its width of 33.
    ASSERT_TRUE(ToGrayscaleBitmap(bitmap));
    BITMAP bm{};
    ::GetObjectW(bitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    EXPECT_EQ(bm.bmWidth, 33);
    fw::MemoryDc dc;
    const auto bitmapInDc = dc.SelectObject(bitmap);
    // Read through the DC, the pixel comes back as a full colour; equal red, green and blue mean
    // grey.
    const COLORREF c = dc.GetPixel(16, 16);
    EXPECT_EQ(GetRValue(c), GetGValue(c));
    EXPECT_EQ(GetGValue(c), GetBValue(c));
}
