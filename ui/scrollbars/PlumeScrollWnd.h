#pragma once
// Skinned scroll bars for any window: the frame takes the target's place in
// its parent, holds it inside a clipping child ("LIMIT") that hides the
// target's own scroll bars, and lays two PlumeScrollBars over them that
// follow the target's scroll information. Allocated with new; deletes
// itself when its window is gone. UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"
#include "ui/scrollbars/PlumeScrollBar.h"

class PlumeScrollWnd : public fw::Window {
public:
    static constexpr UINT kMsgLayout = WM_USER + 100;
    static constexpr UINT kIdHorizontalBar = 100;
    static constexpr UINT kIdVerticalBar = 101;
    static constexpr UINT kIdLimit = 200;
    static constexpr UINT_PTR kSyncTimer = 100;

    PlumeScrollWnd() = default;

    int GetBarThickness() const { return m_t; }
    HWND Target() const { return m_target; }
    PlumeScrollBar& HorizontalBar() { return m_horizontal; }
    PlumeScrollBar& VerticalBar() { return m_vertical; }

    // Wraps target; false (nothing changed in the target) when a window
    // cannot be made.
    bool Attach(HWND target, HBITMAP skin);

protected:
    void PostNcDestroy() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    LRESULT OnLayout(WPARAM bits, LPARAM leftScroll);
    void OnSize(UINT, int cx, int cy);
    void OnVScroll(UINT code, UINT position, HWND bar);
    void OnHScroll(UINT code, UINT position, HWND bar);
    void OnTimer(UINT_PTR id);
    void OnPaint();

    void ForwardScroll(UINT msg, int direction, PlumeScrollBar& bar, UINT code, UINT position);
    void SyncBar(PlumeScrollBar& bar, int direction, bool onlyWhenChanged);
    void TargetCalcSize(const RECT& windowRect, RECT& client);
    void TargetErase();

    // Gives the target its own procedure back and forgets it.
    void ReleaseTarget();
    static LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    bool m_busy = false;
    bool m_ownsSelf = false;   // set once attached: the window's end deletes the object
    int m_t = 16;
    int m_corner = 0;   // 0 none, 1 bottom left, 2 bottom right
    fw::Window m_limit;
    PlumeScrollBar m_horizontal;
    PlumeScrollBar m_vertical;
    fw::Bitmap m_skin;
    HWND m_target = nullptr;
    WNDPROC m_targetProc = nullptr;
};

// Gives target skinned scroll bars drawn from skin (not owned); returns the
// frame, or NULL when it cannot be made.
PlumeScrollWnd* AttachSkinScrollBarsWithBitmap(HWND target, HBITMAP skin);
// The same with the skin manager's scroll-bar bitmap.
PlumeScrollWnd* AttachSkinScrollBars(HWND target);
