#pragma once
// Owners of GDI objects. Attach takes ownership; Borrow keeps a handle
// without ever deleting it (a bitmap that a control or a skin table owns).
#include <windows.h>

#include <utility>

namespace fw {

template <class H>
class GdiObject {
public:
    GdiObject() noexcept = default;
    explicit GdiObject(H handle) noexcept : m_handle(handle), m_owned(true) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)), m_owned(std::exchange(other.m_owned, false)) {}
    GdiObject& operator=(GdiObject&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, nullptr);
            m_owned = std::exchange(other.m_owned, false);
        }
        return *this;
    }
    ~GdiObject() { Reset(); }

    H Get() const noexcept { return m_handle; }
    operator H() const noexcept { return m_handle; }
    bool IsValid() const noexcept { return m_handle != nullptr; }
    bool IsOwned() const noexcept { return m_owned; }

    // Deletes an owned handle held so far.
    void Reset() noexcept
    {
        if (m_handle != nullptr && m_owned)
            ::DeleteObject(m_handle);
        m_handle = nullptr;
        m_owned = false;
    }
    void Attach(H handle) noexcept
    {
        Reset();
        m_handle = handle;
        m_owned = true;
    }
    void Borrow(H handle) noexcept
    {
        Reset();
        m_handle = handle;
    }
    // Gives up the handle (for SetWindowRgn, which takes it over).
    H Detach() noexcept
    {
        m_owned = false;
        return std::exchange(m_handle, nullptr);
    }

protected:
    // Keeps the result of a creating call; false leaves the cause in GetLastError.
    bool Take(H handle) noexcept
    {
        DWORD error = ::GetLastError();
        Attach(handle);
        if (handle == nullptr)
            ::SetLastError(error != 0 ? error : ERROR_INVALID_PARAMETER);
        return handle != nullptr;
    }

private:
    H m_handle = nullptr;
    bool m_owned = false;
};

class Bitmap : public GdiObject<HBITMAP> {
public:
    using GdiObject::GdiObject;
    // A bitmap resource of `module` (nullptr: ResourceModule()).
    bool Load(UINT id, HINSTANCE module = nullptr);
    bool CreateCompatible(HDC dc, int cx, int cy);
    // A 32-bit top-down DIB section; `bits` receives its pixels when not null.
    bool CreateDib(int cx, int cy, void** bits = nullptr);
    SIZE GetSize() const;
};

class Brush : public GdiObject<HBRUSH> {
public:
    using GdiObject::GdiObject;
    bool CreateSolid(COLORREF color);
    bool CreatePattern(HBITMAP bitmap);
};

class Pen : public GdiObject<HPEN> {
public:
    using GdiObject::GdiObject;
    bool Create(int style, int width, COLORREF color);
};

class Font : public GdiObject<HFONT> {
public:
    using GdiObject::GdiObject;
    bool Create(const LOGFONTW& font);
    // height in logical units (negative: character height), FW_* weight.
    bool Create(int height, int weight, const wchar_t* face, bool italic = false, bool underline = false);
    bool GetLogFont(LOGFONTW& font) const;
};

class Region : public GdiObject<HRGN> {
public:
    using GdiObject::GdiObject;
    bool CreateRect(const RECT& rect);
    bool CreateRoundRect(const RECT& rect, int ellipseWidth, int ellipseHeight);
    // this = this `mode` other (RGN_AND, RGN_OR, RGN_DIFF, RGN_XOR, RGN_COPY).
    bool Combine(HRGN other, int mode);
    bool Contains(POINT pt) const { return ::PtInRegion(Get(), pt.x, pt.y) != FALSE; }
};

} // namespace fw
