/*
 * Builds the hand picture from five skin bitmaps and paints the finished result. Prepare stretches
 * the bitmaps to the control's size once; Compose then cuts the chosen fingers out of one look
 * with the help of the hit map and lays them over a background picture. m_enrolled keeps the last
 * enrolled state as the background for highlights, while m_result is what OnPaint copies to the
 * screen. The window and the image ids must be there before Prepare can succeed.
 */
#include "ui/pictures/PlumeHandPicture.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"

#include <commctrl.h>

// The index is the finger's bit number. The colours must stay distinct under 0xF0F0F0, and since
// finger 0 is black, a black background in the hit map would count as that finger.
const COLORREF PlumeHandPicture::kFingerColors[kFingers] = {
    RGB(0, 0, 0),     RGB(128, 128, 128), RGB(128, 0, 0),   RGB(128, 128, 0), RGB(0, 128, 0),
    RGB(0, 128, 128), RGB(0, 0, 128),     RGB(128, 0, 128), RGB(255, 0, 0),   RGB(255, 255, 0),
};

FW_BEGIN_MESSAGE_MAP(PlumeHandPicture, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
FW_END_MESSAGE_MAP()

bool PlumeHandPicture::Create(DWORD style, const RECT& rect, HWND parent, UINT id)
{
    // Without SS_NOTIFY a static control is transparent to the mouse and OnMouseMove would not be
    // called.
    return fw::Window::Create(WC_STATICW, L"", style | SS_NOTIFY, rect, parent, id);
}

void PlumeHandPicture::SetImageIds(UINT base, UINT hitMap, UINT enrolled, UINT highlighted, UINT fourth)
{
    // Stored in the order of the Picture enum, which indexes both m_ids and m_pictures; the hit
    // map therefore moves from second to last place.
    m_ids = {base, enrolled, highlighted, fourth, hitMap};
}

// Does its work once, on the first call that finds a window, and keeps the client size of that
// moment for all bitmaps. A failed load leaves m_prepared false, so the next call tries again.
bool PlumeHandPicture::Prepare()
{
    if (m_prepared)
        return true;
    if (m_hwnd == nullptr)
        return false;
    m_client = GetClientRect();
    fw::ClientDc dc(m_hwnd);
    bool ok = true;
    for (int i = 0; i < 5 && ok; ++i) {
        fw::Bitmap loaded;
        loaded.Attach(LoadSkinBitmap(m_ids[i]));
        fw::Bitmap stretched;
        ok = loaded.IsValid() && stretched.CreateCompatible(dc, m_client.right, m_client.bottom);
        if (!ok)
            break;
        const SIZE size = loaded.GetSize();
        fw::MemoryDc from(dc);
        fw::MemoryDc to(dc);
        const auto loadedInFrom = from.SelectObject(loaded);
        auto stretchedInTo = to.SelectObject(stretched);
        ::SetStretchBltMode(to, COLORONCOLOR);
        to.StretchBlt(0, 0, m_client.right, m_client.bottom, from, 0, 0, size.cx, size.cy);
        // Taken out of the DC before it is stored, because a bitmap can be selected into only one
        // DC at a time and Compose selects it again.
        stretchedInTo.Restore();
        m_pictures[i] = std::move(stretched);
    }
    ok = ok && m_result.CreateCompatible(dc, m_client.right, m_client.bottom) &&
         m_enrolled.CreateCompatible(dc, m_client.right, m_client.bottom);
    m_prepared = ok;
    return ok && Compose(m_enrolledMask, kEnrolledLook, true, false);
}

// Mixes two pictures through a monochrome mask: m_pictures[look] inside the fingers of mask, the
// background outside them. The background is m_enrolled with overPrevious, else the base picture;
// store also saves the result as the new m_enrolled.
bool PlumeHandPicture::Compose(int mask, int look, bool store, bool overPrevious)
{
    const int w = m_client.right;
    const int h = m_client.bottom;
    fw::ClientDc window(m_hwnd);
    fw::Bitmap monoMask;
    fw::Bitmap monoInverse;
    monoMask.Attach(::CreateBitmap(w, h, 1, 1, nullptr));
    monoInverse.Attach(::CreateBitmap(w, h, 1, 1, nullptr));
    if (!monoMask.IsValid() || !monoInverse.IsValid())
        return false;

    fw::MemoryDc hit(window);
    fw::MemoryDc maskDc(window);
    const auto hitMapInHit = hit.SelectObject(m_pictures[kHitMap]);
    const auto maskInMaskDc = maskDc.SelectObject(monoMask);
    if (!hitMapInHit || !maskInMaskDc)
        return false;
    // With an empty mask the loop copies nothing, so the mask stays 0 everywhere and the result is
    // the plain background.
    maskDc.BitBlt(0, 0, w, h, nullptr, 0, 0, BLACKNESS);
    bool first = true;
    for (int i = 0; i < kFingers; ++i) {
        if ((mask & (1 << i)) == 0)
            continue;
        // Colour to monochrome: pixels of the background colour become 1.
        hit.SetBkColor(kFingerColors[i]);
        // The first finger overwrites the mask and later ones are ORed in: mask 5 copies finger 0,
        // then adds finger 2.
        maskDc.BitBlt(0, 0, w, h, hit, 0, 0, first ? SRCCOPY : SRCPAINT);
        first = false;
    }
    fw::MemoryDc inverseDc(window);
    const auto inverseInInverseDc = inverseDc.SelectObject(monoInverse);
    if (!inverseInInverseDc)
        return false;
    inverseDc.BitBlt(0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);

    fw::MemoryDc result(window);
    fw::MemoryDc source(window);
    fw::MemoryDc base(window);
    const auto resultInResult = result.SelectObject(m_result);
    const auto lookInSource = source.SelectObject(m_pictures[look]);
    auto baseInBase = base.SelectObject(overPrevious ? m_enrolled : m_pictures[kBase]);
    if (!resultInResult || !lookInSource || !baseInBase)
        return false;
    // Monochrome to colour: 1 bits take the background colour (white), 0 bits
    // the text colour (black).
    result.SetBkColor(RGB(255, 255, 255));
    result.SetTextColor(RGB(0, 0, 0));
    result.BitBlt(0, 0, w, h, source, 0, 0, SRCCOPY);
    // AND with white keeps the look inside the fingers; AND with black clears the rest.
    result.BitBlt(0, 0, w, h, maskDc, 0, 0, SRCAND);
    fw::Bitmap rest;
    if (!rest.CreateCompatible(window, w, h))
        return false;
    fw::MemoryDc restDc(window);
    const auto restInRestDc = restDc.SelectObject(rest);
    restDc.SetBkColor(RGB(255, 255, 255));
    restDc.SetTextColor(RGB(0, 0, 0));
    restDc.BitBlt(0, 0, w, h, base, 0, 0, SRCCOPY);
    restDc.BitBlt(0, 0, w, h, inverseDc, 0, 0, SRCAND);
    // Each pixel is black in one of the two halves, so OR joins them without mixing colours.
    result.BitBlt(0, 0, w, h, restDc, 0, 0, SRCPAINT);
    if (store) {
        baseInBase.Restore();  // m_enrolled may be selected there
        fw::MemoryDc enrolled(window);
        const auto enrolledInEnrolled = enrolled.SelectObject(m_enrolled);
        enrolled.BitBlt(0, 0, w, h, result, 0, 0, SRCCOPY);
    }
    return true;
}

bool PlumeHandPicture::SetFingerMask(int mask)
{
    m_enrolledMask = mask;
    // A first Prepare already composes with the mask stored above; composing here again is needed
    // only when the bitmaps were ready before.
    const bool wasPrepared = m_prepared;
    if (!Prepare() || (wasPrepared && !Compose(mask, kEnrolledLook, true, false)))
        return false;
    Invalidate(false);
    return true;
}

bool PlumeHandPicture::HighlightFingers(int mask)
{
    // Not stored, so the next highlight starts from the enrolled picture again and highlights do
    // not pile up.
    if (!Prepare() || !Compose(mask, kHighlightLook, false, true))
        return false;
    Invalidate(false);
    return true;
}

int PlumeHandPicture::HitTestFinger(int x, int y)
{
    if (!Prepare())
        return 0;
    fw::ClientDc window(m_hwnd);
    fw::MemoryDc hit(window);
    const auto picturesInHit = hit.SelectObject(m_pictures[kHitMap]);
    // GetPixel gives CLR_INVALID for a point outside the bitmap.
    const COLORREF pixel = hit.GetPixel(x, y);
    return pixel == CLR_INVALID ? 0 : FingerFromColor(pixel);
}

int PlumeHandPicture::FingerFromColor(COLORREF pixel)
{
    for (int i = 0; i < kFingers; ++i) {
        // Dropping the low four bits of each channel tolerates small deviations: RGB(250, 3, 1)
        // still matches RGB(255, 0, 0), finger 8, and gives 256.
        if ((pixel & 0xF0F0F0) == (kFingerColors[i] & 0xF0F0F0))
            return 1 << i;
    }
    return 0;
}

void PlumeHandPicture::OnMouseMove(UINT, POINT pt)
{
    if (!m_readOnly) {
        const int finger = HitTestFinger(pt.x, pt.y);
        // Composes only when the finger changes, not on each mouse move. Leaving a finger gives 0,
        // which brings back the plain enrolled picture. While Prepare fails the hit test also
        // gives 0, the initial value, so Compose does not run without bitmaps.
        if (finger != m_hotFinger) {
            m_hotFinger = finger;
            if (Compose(finger, kHighlightLook, false, true))
                Invalidate(false);
        }
    }
    Default();
}

void PlumeHandPicture::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (!Prepare())
        return;
    fw::MemoryDc source(dc);
    const auto resultInSource = source.SelectObject(m_result);
    dc.BitBlt(0, 0, m_client.right, m_client.bottom, source, 0, 0);
}
