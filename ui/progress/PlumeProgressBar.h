#pragma once
// A bitmap progress bar with a float position: the part left of the
// position from the filled image, the rest from the empty one, with
// optional scale labels, border, overlay (also a mouse slider) and marker
// line. Subclasses a static; UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

class PlumeProgressBar : public fw::Window {
public:
    static constexpr UINT kStyleScale = 0x01;
    static constexpr UINT kStyleBorder = 0x02;
    static constexpr UINT kStyleFromRight = 0x04;
    static constexpr UINT kStyleSlider = 0x08;
    static constexpr UINT kStyleOwnHeight = 0x10;
    static constexpr UINT kStyleOverlayOwnHeight = 0x20;
    static constexpr UINT kStyleMarker = 0x40;

    PlumeProgressBar();

    // Call before the first paint, or follow with AddProgressStyle.
    void SetBitmaps(UINT emptyId, UINT filledId);
    void SetOverlayBitmap(UINT id) { m_overlayId = id; }
    // ORs style flags and rebuilds the images at the next paint.
    void AddProgressStyle(UINT flags);
    UINT GetProgressStyle() const { return m_style; }
    void SetBorderColor(COLORREF color);
    // The position is not clamped again.
    void SetMax(float maximum);
    float GetMax() const { return m_max; }
    float GetPos() const { return m_pos; }
    void SetStep(float step) { m_step = step; }
    // Clamps to 0 .. maximum; repaints only when the position changes.
    void SetPos(float value);
    // Adds delta (the step when 0); true while the result does not exceed the maximum.
    bool StepIt(UINT delta);
    bool IsPrepared() const { return m_prepared; }

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    void OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);

    bool Prepare();
    bool BuildImage(HDC dc, UINT id, fw::Bitmap& image) const;
    void DrawScale(HDC dc) const;
    void Slide(POINT pt);

    bool m_prepared = false;
    float m_pos = 0.0f;
    float m_max = 100.0f;
    float m_step = 1.0f;
    UINT m_style = 0;
    RECT m_client{};
    UINT m_overlayId = 0;
    UINT m_emptyId = 0;
    UINT m_filledId = 0;
    COLORREF m_scaleText;
    COLORREF m_unused;
    COLORREF m_border;
    fw::Bitmap m_overlay;
    fw::Bitmap m_emptyImage;
    fw::Bitmap m_filledImage;
};
