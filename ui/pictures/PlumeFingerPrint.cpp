#include "ui/pictures/PlumeFingerPrint.h"

#include "platform/framework/gdi/Dc.h"

#include <commctrl.h>
#include <cstring>

FW_BEGIN_MESSAGE_MAP(PlumeFingerPrint, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

bool PlumeFingerPrint::Create(DWORD style, const RECT& rect, HWND parent, UINT id)
{
    return fw::Window::Create(WC_STATICW, L"", style, rect, parent, id);
}

bool PlumeFingerPrint::SetImageSize(UINT width, UINT height)
{
    if (width == 0 || height == 0)
        return false;
    m_width = width;
    m_height = height;
    // Device-independent rows are padded to a multiple of four bytes.
    m_stride = (width + 3) & ~3u;
    if (!Prepare())
        return false;
    // Prepared before with another size: the header describes the new one,
    // so that StretchDIBits reads no more than the new image holds.
    WriteHeader();
    return true;
}

bool PlumeFingerPrint::Prepare()
{
    if (m_prepared)
        return true;
    if (m_hwnd == nullptr || m_width == 0 || m_height == 0)
        return false;
    m_client = GetClientRect();
    // The work bitmap has the control's size, so a control larger than the
    // image shows the whole stretched picture.
    fw::ClientDc dc(m_hwnd);
    if (!m_work.CreateCompatible(dc, m_client.right, m_client.bottom))
        return false;
    m_info.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    WriteHeader();
    auto* palette = reinterpret_cast<RGBQUAD*>(m_info.data() + sizeof(BITMAPINFOHEADER));
    for (int k = 0; k < 256; ++k)
        palette[k] = RGBQUAD{static_cast<BYTE>(k * 228 / 255), static_cast<BYTE>(k * 222 / 255),
                             static_cast<BYTE>(k * 220 / 255), 0};
    m_prepared = true;
    return true;
}

void PlumeFingerPrint::WriteHeader()
{
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(m_info.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(m_width);
    header->biHeight = static_cast<LONG>(m_height);
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biSizeImage = m_stride * m_height;
}

bool PlumeFingerPrint::SetImage(const BYTE* pixels)
{
    if (pixels == nullptr || !Prepare())
        return false;
    // The sensor's rows, in its order, each padded to the DIB row layout.
    std::vector<BYTE> buffer(static_cast<size_t>(m_stride) * m_height, 0);
    for (UINT row = 0; row < m_height; ++row)
        std::memcpy(&buffer[static_cast<size_t>(row) * m_stride], pixels + static_cast<size_t>(row) * m_width, m_width);
    fw::ClientDc window(m_hwnd);
    fw::MemoryDc dc(window);
    const auto workInDc = dc.SelectObject(m_work);
    ::SetStretchBltMode(dc, COLORONCOLOR);
    const int lines = ::StretchDIBits(dc, 0, 0, m_client.right, m_client.bottom, 0, 0, static_cast<int>(m_width),
                                      static_cast<int>(m_height), buffer.data(),
                                      reinterpret_cast<const BITMAPINFO*>(m_info.data()), DIB_RGB_COLORS, SRCCOPY);
    m_hasImage = lines > 0;
    Invalidate(false);
    return m_hasImage;
}

void PlumeFingerPrint::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (!m_prepared || !m_hasImage)
        return;
    fw::MemoryDc source(dc);
    const auto workInSource = source.SelectObject(m_work);
    dc.BitBlt(0, 0, m_client.right, m_client.bottom, source, 0, 0);
}
