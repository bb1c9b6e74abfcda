#pragma once
// Device contexts. Dc borrows an HDC (WM_DRAWITEM, WM_CTLCOLOR*); the
// derived classes get and release one. Every Dc puts back the font, brush,
// pen and bitmap it replaced when it goes away (or on RestoreObjects).
#include <windows.h>

#include <string>

namespace fw {

class Dc {
public:
    explicit Dc(HDC dc = nullptr) noexcept : m_dc(dc) {}
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;
    virtual ~Dc() { RestoreObjects(); }

    HDC Get() const noexcept { return m_dc; }
    operator HDC() const noexcept { return m_dc; }
    bool IsValid() const noexcept { return m_dc != nullptr; }

    // Selects a font, brush, pen or bitmap; returns the one it replaced.
    HGDIOBJ SelectObject(HGDIOBJ object);
    void RestoreObjects() noexcept;

    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_dc, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_dc, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_dc, mode); }
    bool FillRect(const RECT& rect, HBRUSH brush) { return ::FillRect(m_dc, &rect, brush) != 0; }
    bool FillSolidRect(const RECT& rect, COLORREF color);
    bool FrameRect(const RECT& rect, HBRUSH brush) { return ::FrameRect(m_dc, &rect, brush) != 0; }
    int DrawText(const std::wstring& text, RECT& rect, UINT format);
    bool TextOut(int x, int y, const std::wstring& text);
    SIZE GetTextExtent(const std::wstring& text) const;
    bool MoveTo(int x, int y) { return ::MoveToEx(m_dc, x, y, nullptr) != FALSE; }
    bool LineTo(int x, int y) { return ::LineTo(m_dc, x, y) != FALSE; }
    bool Rectangle(const RECT& r) { return ::Rectangle(m_dc, r.left, r.top, r.right, r.bottom) != FALSE; }
    bool RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight);
    bool BitBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop = SRCCOPY);
    bool StretchBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy,
                    DWORD rop = SRCCOPY);
    // Copies all but the pixels of colour `transparent` (msimg32).
    bool TransparentBlt(int x, int y, int cx, int cy, HDC source, int sx, int sy, int scx, int scy,
                        COLORREF transparent);
    bool DrawEdge(RECT& rect, UINT edge, UINT flags) { return ::DrawEdge(m_dc, &rect, edge, flags) != FALSE; }
    bool DrawFocusRect(const RECT& rect) { return ::DrawFocusRect(m_dc, &rect) != FALSE; }
    bool DrawIcon(int x, int y, HICON icon, int cx = 0, int cy = 0);
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_dc, index); }
    int IntersectClipRect(const RECT& r) { return ::IntersectClipRect(m_dc, r.left, r.top, r.right, r.bottom); }
    int SelectClipRgn(HRGN region) { return ::SelectClipRgn(m_dc, region); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_dc, x, y); }

protected:
    HDC m_dc;

private:
    HGDIOBJ m_oldFont = nullptr;
    HGDIOBJ m_oldBrush = nullptr;
    HGDIOBJ m_oldPen = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
};

// BeginPaint / EndPaint, for WM_PAINT.
class PaintDc : public Dc {
public:
    explicit PaintDc(HWND hwnd);
    ~PaintDc() override;
    const PAINTSTRUCT& Paint() const noexcept { return m_paint; }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_paint{};
};

// GetDC / ReleaseDC.
class ClientDc : public Dc {
public:
    explicit ClientDc(HWND hwnd);
    ~ClientDc() override;

private:
    HWND m_hwnd;
};

// GetWindowDC / ReleaseDC: the whole window, frame included.
class WindowDc : public Dc {
public:
    explicit WindowDc(HWND hwnd);
    ~WindowDc() override;

private:
    HWND m_hwnd;
};

// CreateCompatibleDC / DeleteDC: a memory DC for off-screen drawing.
class MemoryDc : public Dc {
public:
    explicit MemoryDc(HDC compatibleWith = nullptr);
    ~MemoryDc() override;
};

// CreateICW: an information context (device caps only), "DISPLAY" by default.
class InfoContext : public Dc {
public:
    explicit InfoContext(const wchar_t* driver = L"DISPLAY");
    ~InfoContext() override;
};

} // namespace fw
