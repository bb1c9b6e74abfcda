#pragma once
// Two hands whose fingers are marked enrolled or highlighted and picked with
// the mouse through a colour-coded hit map (finger i has the mask bit 1 << i).
// UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

#include <array>

class PlumeHandPicture : public fw::Window {
public:
    static constexpr int kFingers = 10;
    static const COLORREF kFingerColors[kFingers];

    PlumeHandPicture() = default;

    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
    // Note the order: the second id is the hit map.
    void SetImageIds(UINT base, UINT hitMap, UINT enrolled, UINT highlighted, UINT fourth);
    // The enrolled fingers; false when preparing or composing fails.
    bool SetFingerMask(int mask);
    // Draws those fingers highlighted over the enrolled picture.
    bool HighlightFingers(int mask);
    int GetHotFinger() const { return m_hotFinger; }
    void EnableSelection(BOOL enable) { m_readOnly = enable == FALSE; }
    // The mask bit of the finger whose hit-map colour is at (x, y), compared
    // under 0xF0F0F0; 0 for none.
    int HitTestFinger(int x, int y);
    // The mask bit of the first finger colour equal to pixel under 0xF0F0F0.
    static int FingerFromColor(COLORREF pixel);
    bool IsPrepared() const { return m_prepared; }
    HBITMAP GetResultImage() const { return m_result.Get(); }

private:
    FW_DECLARE_MESSAGE_MAP()

    enum Picture { kBase = 0, kEnrolledLook = 1, kHighlightLook = 2, kFourth = 3, kHitMap = 4 };

    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    void OnMouseMove(UINT flags, POINT pt);
    bool Prepare();
    bool Compose(int mask, int look, bool store, bool overPrevious);

    bool m_prepared = false;
    bool m_readOnly = false;
    RECT m_client{};
    std::array<UINT, 5> m_ids{};
    std::array<fw::Bitmap, 5> m_pictures;
    fw::Bitmap m_result;
    fw::Bitmap m_enrolled;
    int m_hotFinger = 0;
    int m_enrolledMask = 0;
};
