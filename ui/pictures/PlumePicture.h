#pragma once
// A bitmap shown in a static control: loaded lazily at the first paint after
// SetBitmapId, with a tooltip, an optional grow animation and optional click
// behaviours (open a target, drag the parent window). UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/controls/Static.h"
#include "platform/framework/controls/ToolTip.h"

#include <string>

class PlumePicture : public fw::Static {
public:
    enum ClickMode { kClickNone = 0, kClickOpensTarget = 1, kClickDragsParent = 2 };

    PlumePicture() = default;
    ~PlumePicture() override = default;

    // A "STATIC" child; SS_NOTIFY is added.
    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);

    // The bitmap to show; loaded at the next paint.
    void SetBitmapId(UINT bitmapId);
    // Shows a copy of source at its own size.
    bool CopyBitmap(HBITMAP source);
    // Grows the window from the given screen rectangle to its own place in
    // `steps` ticks of 30 ms.
    void AnimateFromRect(int left, int top, int right, int bottom, int steps);
    void SetTooltipText(LPCWSTR text, BOOL activate);
    void SetClickMode(int mode) { m_clickMode = mode; }
    void SetTarget(const std::wstring& target) { m_target = target; }
    void SetCursor(HCURSOR cursor) { m_cursor = cursor; }

    bool IsLoaded() const { return m_loaded; }
    bool IsAnimating() const { return m_animating; }
    int GetAnimationStep() const { return m_step; }
    HBITMAP GetPictureBitmap() const { return m_picture.Get(); }

    bool PreTranslateMessage(MSG& msg) override;

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    bool OnSetCursor(HWND, UINT, UINT);

    bool Load();
    RECT ToParentRect(RECT screen) const;

    UINT m_bitmapId = 0;
    fw::Bitmap m_picture;
    bool m_loaded = false;
    bool m_dragging = false;
    bool m_inTimer = false;
    bool m_animating = false;
    int m_clickMode = kClickNone;
    int m_steps = 0;
    int m_step = 0;
    int m_width = 0;
    int m_height = 0;
    POINT m_dragStart{};
    RECT m_display{};
    RECT m_from{};   // x, y, width, height in the parent's client coordinates
    RECT m_to{};
    RECT m_parentRect{};
    HWND m_parent = nullptr;
    std::wstring m_target;
    fw::ToolTip m_tooltip;
    HCURSOR m_cursor = nullptr;
};

// Adds the client rectangle of `window` as tool 1 of `tooltip` (creating the
// tooltip on first use) and sets its text; shared by buttons and pictures.
void SetWindowTooltip(fw::ToolTip& tooltip, HWND window, LPCWSTR text, BOOL activate);
