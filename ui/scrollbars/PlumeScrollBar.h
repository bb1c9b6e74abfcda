#pragma once
// A scroll bar drawn from the skin's scroll-bar bitmap (nine columns of
// t x t cells, three rows: normal, mouse over, pressed). It keeps its own
// range and position (SBM_SETSCROLLINFO / SBM_GETSCROLLINFO) and tells its
// parent about clicks and drags with WM_VSCROLL / WM_HSCROLL. Hosted by
// PlumeScrollWnd; UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/controls/ScrollBar.h"
#include "ui/scrollbars/PlumeScrollGeometry.h"

class PlumeScrollBar : public fw::ScrollBar {
public:
    static constexpr UINT_PTR kRepeatTimer = 100;

    PlumeScrollBar() = default;

    // Shares the bitmap (not owned); the bar takes thickness t = width / 9.
    void SetSkin(HBITMAP skin);
    bool IsVertical() const { return (GetStyle() & SBS_VERT) != 0; }
    const PlumeScrollRange& Range() const { return m_range; }
    int TrackingPosition() const { return m_trackPos; }
    int Thickness() const { return m_t; }
    PlumeScrollGeometry Geometry() const;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    bool OnEraseBkgnd(HDC);
    void OnSize(UINT, int cx, int cy);
    void OnLButtonDown(UINT, POINT pt);
    void OnLButtonUp(UINT, POINT pt);
    void OnLButtonDblClk(UINT, POINT);
    void OnMouseMove(UINT, POINT pt);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnEnable(WPARAM, LPARAM);
    LRESULT OnSetScrollInfo(WPARAM redraw, LPARAM info);
    LRESULT OnGetScrollInfo(WPARAM, LPARAM info);

    void HandleMove(POINT pt, bool real);
    void SendScroll(UINT code, int position = 0);
    void StartRepeat();
    void StopRepeat();
    int Along(POINT pt) const { return IsVertical() ? pt.y : pt.x; }
    RECT PartRect(const PlumeScrollGeometry& g, int part) const;
    RECT AxisRect(int begin, int end) const;

    void DrawArrow(HDC dc, int part, int row) const;
    void DrawThumb(HDC dc, const PlumeScrollGeometry& g, int row) const;
    void DrawTrack(HDC dc, int begin, int end) const;
    void DrawPart(int part, int row);
    void DrawAll(HDC dc) const;
    void DrawCell(HDC dc, const RECT& to, int column, int row, int from, int length) const;

    fw::Bitmap m_skin;
    PlumeScrollRange m_range;
    int m_trackPos = -1;
    int m_t = 16;
    int m_rowHeight = 16;
    int m_length = 0;
    int m_dragStartPos = 0;
    bool m_dragging = false;
    bool m_repeating = false;
    bool m_leaveTracked = false;
    bool m_skinSet = false;
    int m_pressed = kScrollPartNone;
    int m_hot = kScrollPartNone;
    POINT m_dragPoint{};
};
