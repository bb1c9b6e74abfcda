/*
 * Wraps GDI device contexts so that what a constructor obtains, its destructor gives back in the
 * matching way: EndPaint, ReleaseDC or DeleteDC. Dc supplies the drawing calls on the shared m_dc
 * handle, mostly turning BOOL into bool. SelectedObject remembers the object it displaced in a
 * context, and Restore selects it back.
 */
#include "platform/framework/gdi/Dc.h"

namespace fw {

SelectedObject::SelectedObject(HDC dc, HGDIOBJ object) noexcept : m_dc(dc)
{
    if (dc == nullptr || object == nullptr)
        return;
    HGDIOBJ old = ::SelectObject(dc, object);
    // A failed selection is not recorded, because Restore would later try to select the error
    // value.
    if (old != HGDI_ERROR)
        m_old = old;
}

SelectedObject::SelectedObject(SelectedObject&& other) noexcept : m_dc(other.m_dc), m_old(other.m_old)
{
    // The source gives up its old object, so just one of the two restores it.
    other.m_old = nullptr;
}

SelectedObject& SelectedObject::operator=(SelectedObject&& other) noexcept
{
    if (this != &other) {
        // This has to happen before m_dc is overwritten, since the old object belongs to the old
        // context. The self test keeps an assignment to itself from undoing the selection.
        Restore();
        m_dc = other.m_dc;
        m_old = other.m_old;
        other.m_old = nullptr;
    }
    return *this;
}

void SelectedObject::Restore() noexcept
{
    if (m_old != nullptr) {
        ::SelectObject(m_dc, m_old);
        // Clearing the handle makes a second Restore do nothing.
        m_old = nullptr;
    }
}

bool Dc::FillSolidRect(const RECT& rect, COLORREF color)
{
    COLORREF old = ::SetBkColor(m_dc, color);
    // With ETO_OPAQUE and no text, this paints the rectangle in the background colour, so no brush
    // has to be created. The colour set before is put back afterwards.
    bool ok = ::ExtTextOutW(m_dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr) != FALSE;
    ::SetBkColor(m_dc, old);
    return ok;
}

int Dc::DrawText(const std::wstring& text, RECT& rect, UINT format)
{
    // The length is passed explicitly. rect is also an output: with DT_CALCRECT it is changed to
    // fit the text and nothing is drawn.
    return ::DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

bool Dc::TextOut(int x, int y, const std::wstring& text)
{
    return ::TextOutW(m_dc, x, y, text.c_str(), static_cast<int>(text.size())) != FALSE;
}

SIZE Dc::GetTextExtent(const std::wstring& text) const
{
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

bool Dc::RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight)
{
    return ::RoundRect(m_dc, r.left, r.top, r.right, r.bottom, ellipseWidth, ellipseHeight) != FALSE;
}

bool Dc::BitBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop)
{
    return ::BitBlt(m_dc, x, y, cx, cy, source, sx, sy, rop) != FALSE;
}

bool Dc::StretchBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy, DWORD rop)
{
    return ::StretchBlt(m_dc, x, y, cx, cy, source, sx, sy, scx, scy, rop) != FALSE;
}

bool Dc::TransparentBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy,
                        COLORREF transparent)
{
    return ::TransparentBlt(m_dc, x, y, cx, cy, source, sx, sy, scx, scy, transparent) != FALSE;
}

bool Dc::DrawIcon(int x, int y, HICON icon, int cx, int cy)
{
    return ::DrawIconEx(m_dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL) != FALSE;
}

PaintDc::PaintDc(HWND hwnd) : m_hwnd(hwnd)
{
    // BeginPaint also validates the update region, so this belongs in a WM_PAINT handler. m_paint
    // is kept because EndPaint needs the same structure.
    m_dc = ::BeginPaint(hwnd, &m_paint);
}

PaintDc::~PaintDc()
{
    if (m_dc != nullptr)
        ::EndPaint(m_hwnd, &m_paint);
}

ClientDc::ClientDc(HWND hwnd) : m_hwnd(hwnd)
{
    m_dc = ::GetDC(hwnd);
}

ClientDc::~ClientDc()
{
    // A context from GetDC is borrowed from the window and must be released, not deleted.
    if (m_dc != nullptr)
        ::ReleaseDC(m_hwnd, m_dc);
}

WindowDc::WindowDc(HWND hwnd) : m_hwnd(hwnd)
{
    // This context covers the whole window, frame and caption included, with its origin at the
    // window's top-left corner.
    m_dc = ::GetWindowDC(hwnd);
}

WindowDc::~WindowDc()
{
    if (m_dc != nullptr)
        ::ReleaseDC(m_hwnd, m_dc);
}

MemoryDc::MemoryDc(HDC compatibleWith)
{
    // A new memory context holds a 1 by 1 monochrome bitmap, so a bitmap must be selected before
    // drawing. Declare the SelectedObject for it after the MemoryDc, so that it restores the old
    // bitmap before the context is deleted.
    m_dc = ::CreateCompatibleDC(compatibleWith);
}

MemoryDc::~MemoryDc()
{
    if (m_dc != nullptr)
        ::DeleteDC(m_dc);
}

InfoContext::InfoContext(const wchar_t* driver)
{
    // An information context answers queries about the device but cannot be drawn on.
    m_dc = ::CreateICW(driver, nullptr, nullptr, nullptr);
}

InfoContext::~InfoContext()
{
    if (m_dc != nullptr)
        ::DeleteDC(m_dc);
}

} // namespace fw
