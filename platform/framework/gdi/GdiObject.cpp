/*
 * Creates or loads bitmaps, brushes, pens, fonts and regions and passes the new handle to Take,
 * which deletes an owned handle held before and keeps the new one even when it is null. A failed
 * creation therefore leaves the object empty, not with its former handle. Region::Combine differs:
 * it changes the region already held.
 */
#include "platform/framework/gdi/GdiObject.h"

#include "platform/framework/windows/Module.h"

namespace fw {

bool Bitmap::Load(UINT id, HINSTANCE module)
{
    return Take(static_cast<HBITMAP>(::LoadImageW(module != nullptr ? module : ResourceModule(),
                                                  MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

bool Bitmap::CreateCompatible(HDC dc, int cx, int cy)
{
    return Take(::CreateCompatibleBitmap(dc, cx, cy));
}

bool Bitmap::CreateDib(int cx, int cy, void** bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = cx;
    // The negative height puts the top row first in memory. For 20 x 10, biHeight is -10 and pixel
    // (x, y) is at index y * 20 + x, since 32-bit rows need no padding.
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bool ok = Take(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    // Stored on failure too, as null. The pixels belong to the bitmap and are gone once it is
    // deleted.
    if (bits != nullptr)
        *bits = pixels;
    return ok;
}

SIZE Bitmap::GetSize() const
{
    BITMAP bm{};
    if (Get() == nullptr || ::GetObjectW(Get(), sizeof(bm), &bm) == 0)
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

bool Brush::CreateSolid(COLORREF color)
{
    return Take(::CreateSolidBrush(color));
}

bool Brush::CreatePattern(HBITMAP bitmap)
{
    return Take(::CreatePatternBrush(bitmap));
}

bool Pen::Create(int style, int width, COLORREF color)
{
    return Take(::CreatePen(style, width, color));
}

bool Font::Create(const LOGFONTW& font)
{
    return Take(::CreateFontIndirectW(&font));
}

bool Font::Create(int height, int weight, const wchar_t* face, bool italic, bool underline)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic ? TRUE : FALSE;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    // LF_FACESIZE is 32, so a longer name is cut to 31 characters and the terminator.
    if (face != nullptr)
        ::lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return Create(font);
}

bool Font::GetLogFont(LOGFONTW& font) const
{
    return ::GetObjectW(Get(), sizeof(font), &font) != 0;
}

bool Region::CreateRect(const RECT& rect)
{
    return Take(::CreateRectRgnIndirect(&rect));
}

bool Region::CreateRoundRect(const RECT& rect, int ellipseWidth, int ellipseHeight)
{
    return Take(::CreateRoundRectRgn(rect.left, rect.top, rect.right, rect.bottom, ellipseWidth, ellipseHeight));
}

bool Region::Combine(HRGN other, int mode)
{
    // The held region is both source and destination, so one must have been created first. An
    // empty result is NULLREGION, not ERROR, and counts as success.
    return ::CombineRgn(Get(), Get(), other, mode) != ERROR;
}

} // namespace fw
