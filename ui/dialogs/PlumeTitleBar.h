#pragma once
// The caption bar of a skinned dialog: a child that shows the window text
// over caption images built from three pieces per look (active, inactive)
// and moves its top-level parent when dragged. Owned by PlumeDialog; UI thread.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/controls/Static.h"

#include <array>
#include <string>

class PlumeTitleBar : public fw::Static {
public:
    PlumeTitleBar();

    // look 0 active, 1 inactive; above 1 ignored.
    void SetPieceBitmaps(UINT look, UINT middle, UINT left, UINT right);
    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_text; }
    bool IsPrepared() const { return m_prepared; }
    // The DrawText format of the caption in r with the bar's style bits.
    static UINT CaptionTextFormat(HDC dc, const std::wstring& text, const RECT& r, DWORD style);

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    LRESULT OnNcHitTest(WPARAM, LPARAM);
    void OnLButtonDown(UINT, POINT pt);
    void OnMouseMove(UINT, POINT pt);
    void OnLButtonUp(UINT, POINT);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);

    bool Prepare();
    bool BuildLook(HDC dc, int look, fw::Bitmap& image) const;
    void EndDrag();

    struct Pieces {
        UINT middle = 0;
        UINT left = 0;
        UINT right = 0;
    };

    bool m_prepared = false;
    bool m_dragging = false;
    std::array<Pieces, 2> m_pieces;
    std::array<fw::Bitmap, 2> m_images;
    POINT m_dragStart{};
    RECT m_parentRect{};
    RECT m_client{};
    HWND m_parent = nullptr;
    std::wstring m_text;
    COLORREF m_textColor;
};
