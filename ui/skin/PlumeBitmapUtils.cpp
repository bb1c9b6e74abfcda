/*
 * Small helpers that load skin bitmaps from the program's resources, measure them and turn them
 * grey, and that place windows and move the focus. LoadSkinBitmap hands its caller a handle to
 * own, which GetBitmapSize frees again by attaching it to a local bitmap.
 */
#include "ui/skin/PlumeBitmapUtils.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Module.h"

#include <vector>

HBITMAP LoadSkinBitmap(UINT bitmapId)
{
    if (bitmapId == 0)
        return nullptr;
    return static_cast<HBITMAP>(::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP,
                                             0, 0, LR_VGACOLOR));
}

SIZE GetBitmapSize(UINT bitmapId)
{
    fw::Bitmap bitmap;
    bitmap.Attach(LoadSkinBitmap(bitmapId));
    return bitmap.GetSize();
}

bool ToGrayscaleBitmap(fw::Bitmap& bitmap)
{
    const SIZE size = bitmap.GetSize();
    if (size.cx <= 0 || size.cy <= 0)
        return false;
    // A BITMAPINFO with room for the full palette: 40 bytes of header and 256 entries of 4 bytes,
    // 1064 in all.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = size.cx;
    header->biHeight = size.cy;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biClrUsed = 256;
    auto* palette = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};

    void* bits = nullptr;
    fw::Bitmap gray;
    gray.Attach(::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits,
                                   nullptr, 0));
    if (!gray.IsValid())
        return false;
    // The blit does the conversion: GDI maps each source pixel to a matching entry of the grey
    // palette.
    fw::MemoryDc source;
    fw::MemoryDc target;
    auto bitmapInSource = source.SelectObject(bitmap);
    auto grayInTarget = target.SelectObject(gray);
    if (!target.BitBlt(0, 0, size.cx, size.cy, source, 0, 0))
        return false;
    // Both bitmaps leave their device contexts before the move, since GDI will not delete a bitmap
    // that is still selected.
    grayInTarget.Restore();
    bitmapInSource.Restore();  // before the old bitmap is deleted
    bitmap = std::move(gray);
    return true;
}

bool PlaceWindow(HWND wnd, int x, int y, int cx, int cy)
{
    return ::SetWindowPos(wnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool PlaceWindowRect(HWND wnd, const PlumeRect& r)
{
    return PlaceWindow(wnd, r.x, r.y, r.width, r.height);
}

void PassFocusOn(HWND wnd)
{
    HWND parent = ::GetParent(wnd);
    HWND next = parent != nullptr ? ::GetNextDlgTabItem(parent, wnd, FALSE) : nullptr;
    // GetNextDlgTabItem can come back to wnd itself when it is the only tab stop, so that result
    // counts as none.
    if (next != nullptr && next != wnd)
        ::SetFocus(next);
    else if (parent != nullptr)
        ::SetFocus(parent);
}
