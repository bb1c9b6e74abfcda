#pragma once
// The lock window: a top-most window over the whole virtual screen that
// holds the mouse and the keyboard focus, hides the pointer, swallows keys
// and close requests, and shows the lock pictures one after another with
// the hint text and a count-down clock. The lock controller creates, starts
// and closes it; when the lock time runs out it unlocks by itself.
#include "platform/framework/windows/Window.h"

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class DeskboltController;

class DeskboltLockWindow : public fw::Window {
public:
    static constexpr UINT kCloseMessage = WM_USER + 170;
    static constexpr UINT_PTR kLockTimer = 55;
    static constexpr UINT_PTR kTickTimer = 56;
    static constexpr UINT kTickMs = 1000;

    DeskboltLockWindow(DeskboltController& controller, const std::wstring& programFolder, const std::wstring& hint);
    ~DeskboltLockWindow() override;

    // Creates the window, starts both timers and shows it over every screen
    // with the keyboard focus; false when the window could not be created
    // (nothing is shown then).
    bool Start(float hours, const LOGFONTW& font);
    // Stops the timers, releases fonts and names and destroys the window.
    void Stop();

    // The lock time in milliseconds for timer 55 and in seconds for the
    // clock; a negative or unreadable time counts as one hour, one beyond
    // the timer's range as the longest a timer allows.
    static UINT LockMilliseconds(float hours);
    static int64_t LockSeconds(float hours);
    // "%d:%02d:%02d" of the seconds.
    static std::wstring FormatClock(int64_t seconds);
    // The rectangle of every monitor together.
    static RECT VirtualScreen();

    const std::wstring& ClockText() const { return m_clockText; }

private:
    bool CreateLockWindow();
    bool NextPicture();
    void UpdateClock();
    void Paint(HDC dc);
    void MakeVisible();
    void Reassert();
    void Place();

    void OnPaint();
    void OnTimer(UINT_PTR id);
    LRESULT OnSwallow(WPARAM, LPARAM);
    LRESULT OnSysCommand(WPARAM, LPARAM);
    LRESULT OnSetCursor(WPARAM, LPARAM);
    LRESULT OnDisplayChange(WPARAM, LPARAM);
    LRESULT OnCloseRequest(WPARAM, LPARAM);

    DeskboltController& m_controller;
    bool m_prepared = false;
    bool m_lockTimerSet = false;
    bool m_tickTimerSet = false;
    bool m_shown = false;
    uint32_t m_ticks = 0;
    HFONT m_hintFont = nullptr;
    IPicture* m_picture = nullptr;
    HCURSOR m_cursor = nullptr;
    int64_t m_remaining = 0;
    COLORREF m_textColor = RGB(147, 132, 135);
    LONG m_pictureWidth = 0;
    LONG m_pictureHeight = 0;
    std::wstring m_pictureFolder;
    std::wstring m_clockText;
    std::wstring m_hint;
    std::vector<std::wstring> m_names;
    size_t m_position = 0;

    FW_DECLARE_MESSAGE_MAP()
};
