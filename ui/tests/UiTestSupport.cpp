/*
 * Reads reference pixels from the skin's bitmaps and carries the exchange between a gallery and
 * its screenshot check. The gallery writes its probes, converted to screen coordinates, into the
 * ready file, then stays topmost until the done file appears.
 */
#include "ui/tests/UiTestSupport.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

#include <cstdio>

COLORREF BitmapPixel(UINT bitmapId, int x, int y)
{
    fw::Bitmap bitmap;
    bitmap.Attach(LoadSkinBitmap(bitmapId));
    fw::MemoryDc dc;
    const auto bitmapInDc = dc.SelectObject(bitmap);
    // A point outside the bitmap gives CLR_INVALID.
    return dc.GetPixel(x, y);
}

bool WriteGalleryReadyFile(const fw::Window& gallery, const std::vector<GalleryProbe>& probes,
                           const std::wstring& path)
{
    const std::wstring partial = path + L".part";
    FILE* out = _wfopen(partial.c_str(), L"w");
    if (out == nullptr)
        return false;
    const RECT r = gallery.GetWindowRect();
    std::fprintf(out, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    for (const GalleryProbe& p : probes) {
        const POINT at = gallery.ClientToScreen(p.at);
        std::fprintf(out, "%ld %ld %d %d %d %ls\n", at.x, at.y, GetRValue(p.color), GetGValue(p.color),
                     GetBValue(p.color), p.what.c_str());
    }
    std::fprintf(out, "end\n");
    std::fclose(out);
    return ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void HoldGalleryOnTop(fw::Window& gallery, const wchar_t* done, void (*pump)(DWORD ms))
{
    // 600 rounds of 100 ms make the 60 seconds. Topmost is set again in each round, since another
    // topmost window may have come up meanwhile.
    for (int i = 0; i < 600 && ::GetFileAttributesW(done) == INVALID_FILE_ATTRIBUTES; ++i) {
        gallery.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        pump(100);
    }
}
