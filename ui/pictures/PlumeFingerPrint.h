#pragma once
// Shows the 8-bit grey image that a fingerprint sensor delivers, stretched
// over the whole control. UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

#include <vector>

class PlumeFingerPrint : public fw::Window {
public:
    PlumeFingerPrint() = default;

    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
    // False when either is 0; otherwise stores the size and prepares once
    // (the work bitmap keeps the control's size; a later size only changes
    // how the image is read).
    bool SetImageSize(UINT width, UINT height);
    // Draws an image of the stored size, one byte per pixel, row after row
    // (the rows of a bottom-up DIB); true when it was drawn.
    bool SetImage(const BYTE* pixels);
    HBITMAP GetImageBitmap() const { return m_work.Get(); }
    bool IsPrepared() const { return m_prepared; }

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    bool Prepare();
    // The bitmap information's header for the stored image size.
    void WriteHeader();

    bool m_prepared = false;
    bool m_hasImage = false;
    RECT m_client{};
    fw::Bitmap m_work;
    UINT m_width = 0;
    UINT m_height = 0;
    UINT m_stride = 0;
    std::vector<BYTE> m_info;
};
