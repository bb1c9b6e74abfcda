#pragma once
// The feedback windows of dragging: CTLCDragWnd (a faded picture of the
// dragged rows), CTLCDropWnd (a blue arrow at the drop row), CTLHDragWnd (a
// ghost of a heading being moved) and CTLHDropWnd (red arrows at the
// insertion point). Popups without parent or owner, disabled, never
// activated. Layered where the system offers UpdateLayeredWindow and
// SetLayeredWindowAttributes, plain opaque windows otherwise. UI thread only.
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

#include <cstdint>

class CTreeListCtrl;
class CTreeListHeaderCtrl;

// Hides a window without activating anything or changing its owner's place.
BOOL HideWindowNoActivate(fw::Window* window);

class CTLCDragWnd : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TLCDragWnd";
    static constexpr int kSize = 320;
    CTLCDragWnd();
    ~CTLCDragWnd() override;
    BOOL Create(int left, int top, int right, int bottom, CTreeListCtrl* owner);
    BOOL Show();
    bool IsLayered() const { return m_layered; }
    // Makes the window a plain one (before Create), as on a system without
    // layered windows.
    void SetOpaque() { m_layered = false; }
    // The picture as handed to the system: 320 x 320 premultiplied BGRA,
    // bottom-up; nullptr before the first Show.
    const std::uint32_t* Pixels() const { return m_pixels; }
    // Step 4 of the picture: alpha 160 - distance from the centre (0 at 160
    // and beyond), colours premultiplied, the untouched 0xFFFFFFFF
    // transparent.
    static void Fade(std::uint32_t* pixels);

private:
    void BuildPicture();
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    CTreeListCtrl* m_owner = nullptr;
    bool m_layered;
    // In this order: the picture is put back out of the DC before it goes.
    fw::MemoryDc m_memory;
    fw::Bitmap m_dib;
    fw::SelectedObject m_dibInMemory;
    std::uint32_t* m_pixels = nullptr;

    FW_DECLARE_MESSAGE_MAP()
};

class CTLCDropWnd : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TLCDropWnd";
    CTLCDropWnd();
    ~CTLCDropWnd() override;
    BOOL Create(CTreeListCtrl* owner);
    // The arrow's tip lands at (x - 3, y - 1).
    BOOL MoveTo(int x, int y);
    bool IsLayered() const { return m_layered; }
    void SetOpaque() { m_layered = false; }

private:
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    CTreeListCtrl* m_owner = nullptr;
    bool m_layered;

    FW_DECLARE_MESSAGE_MAP()
};

class CTLHDragWnd : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TLHDragWnd";
    CTLHDragWnd();
    ~CTLHDragWnd() override;
    BOOL Create(int left, int top, int right, int bottom, CTreeListHeaderCtrl* owner, int column);
    BOOL Show();
    bool IsLayered() const { return m_layered; }
    void SetOpaque() { m_layered = false; }

private:
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    CTreeListHeaderCtrl* m_owner = nullptr;
    int m_column = 0;
    COLORREF m_colours[4];
    bool m_layered;

    FW_DECLARE_MESSAGE_MAP()
};

class CTLHDropWnd : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TLHDropWnd";
    CTLHDropWnd();
    ~CTLHDropWnd() override;
    BOOL Create(CTreeListHeaderCtrl* owner);
    // (x, y): the insertion line on the header's top edge, in screen
    // coordinates; the down arrow's tip lands at (x, y - 2), the up arrow's
    // at (x, y + header height).
    BOOL MoveTo(int x, int y);
    bool IsLayered() const { return m_layered; }
    void SetOpaque() { m_layered = false; }

private:
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    CTreeListHeaderCtrl* m_owner = nullptr;
    COLORREF m_colours[4];
    bool m_layered;

    FW_DECLARE_MESSAGE_MAP()
};
