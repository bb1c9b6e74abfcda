#pragma once
// The start-up picture: a borderless popup that shows a bitmap, can fade in
// and out, and hides itself after a time-out or on the first key or mouse
// press. UI thread only; the owner deletes the object.
#include "ui/dialogs/PlumeDialog.h"

#include <string>

constexpr UINT SPLASH_FADE_IN = 0x01;
constexpr UINT SPLASH_FADE_OUT = 0x02;
constexpr UINT SPLASH_SHADOW = 0x04;
constexpr UINT SPLASH_CENTER_SCREEN = 0x08;
constexpr UINT SPLASH_CENTER_PARENT = 0x10;
constexpr UINT SPLASH_HIDE_ON_INPUT = 0x20;

// A skinned dialog with rounded corners, made without a template as a plain
// popup window.
class CSplashScreenEx : public PlumeDialog {
public:
    CSplashScreenEx();
    ~CSplashScreenEx() override;

    // timeoutMs 0: no automatic hide.
    BOOL Create(HWND parent, LPCWSTR text, UINT timeoutMs, UINT style);
    // The further values have no effect.
    BOOL SetBitmap(UINT bitmapId, int = 0, int = 0, int = 0);
    // TRUE at once when already shown (the time-out is not restarted).
    BOOL Show();
    // FALSE when not shown.
    BOOL Hide();
    BOOL IsShown() const;

    // For tests: forget AnimateWindow, as on systems without it.
    void DisableAnimation() { m_animate = nullptr; }

protected:
    bool OnEraseBkgnd(HDC);
    void OnPaint();
    LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    FW_DECLARE_MESSAGE_MAP()

private:
    using AnimateWindowFn = BOOL(WINAPI*)(HWND, DWORD, DWORD);

    void Draw(HDC dc);
    const wchar_t* RegisterSplashClass() const;

    UINT m_style = 0;
    UINT m_timeout = 2000;
    HBITMAP m_bitmap = nullptr;
    int m_width = 0, m_height = 0;
    int m_x = 0, m_y = 0;
    HWND m_owner = nullptr;
    std::wstring m_text;
    HFONT m_font = nullptr;
    HICON m_icon = nullptr;
    bool m_shown = false;
    AnimateWindowFn m_animate = nullptr;
};
