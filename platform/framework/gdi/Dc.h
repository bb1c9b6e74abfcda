#pragma once
// Device contexts. Dc borrows an HDC (WM_DRAWITEM, WM_CTLCOLOR*); the
// derived classes get and release one. SelectObject hands back a
// SelectedObject that puts the replaced object back when it goes away.
#include <windows.h>

#include <string>

namespace fw {

// A font, brush, pen or bitmap selected into a DC. Going away (or Restore)
// selects the object it replaced back in. Declare it after both the DC and
// the object selected, so it is gone before either; guards on one DC then
// put things back in the reverse order of selection.
class [[nodiscard]] SelectedObject {
public:
    SelectedObject() noexcept = default;
    SelectedObject(HDC dc, HGDIOBJ object) noexcept;
    SelectedObject(SelectedObject&& other) noexcept;
    // Puts this one's old object back first: assign to an empty guard (or
    // one of another DC), never over a newer selection of the same DC.
    SelectedObject& operator=(SelectedObject&& other) noexcept;
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() { Restore(); }

    // False when the selection failed (nothing to put back).
    explicit operator bool() const noexcept { return m_old != nullptr; }
    // The object that was selected before.
    HGDIOBJ Old() const noexcept { return m_old; }
    // Puts the old object back now.
    void Restore() noexcept;

private:
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
};

class Dc {
public:
    explicit Dc(HDC dc = nullptr) noexcept : m_dc(dc) {}
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;
    virtual ~Dc() = default;

    HDC Get() const noexcept { return m_dc; }
    operator HDC() const noexcept { return m_dc; }
    bool IsValid() const noexcept { return m_dc != nullptr; }

    // Selects a font, brush, pen or bitmap until the result goes away.
    SelectedObject SelectObject(HGDIOBJ object) noexcept { return SelectedObject(m_dc, object); }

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
