/*
 * Covers all screens with a top-most pop-up that shows pictures, a hint and a countdown, and holds
 * the keyboard and mouse until the lock ends. Start loads the first picture, creates the window,
 * sets two timers and shows it. The tick timer moves the clock and pictures on and invalidates the
 * window, and each paint also puts it back on top. The lock timer has the controller unlock and
 * then asks the host to end the program. Stop undoes Start, from the destructor or from a close
 * message during an unlock.
 */
#include "security/lock/DeskboltLockWindow.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Module.h"
#include "platform/framework/windows/WindowClass.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltHost.h"
#include "security/lock/DeskboltPreview.h"
#include "ui/skin/PlumeFontTable.h"

#include <cmath>
#include <cwchar>

namespace {

constexpr WORD kBlankCursor = 583;
constexpr int kOverhang = 5;   // the window reaches this far past the right and bottom edges

} // namespace

FW_BEGIN_MESSAGE_MAP(DeskboltLockWindow, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_TIMER, OnTimer)
    FW_MESSAGE(WM_CLOSE, OnSwallow)
    FW_MESSAGE(WM_KEYDOWN, OnSwallow)
    FW_MESSAGE(WM_SYSKEYDOWN, OnSwallow)
    FW_MESSAGE(WM_CHAR, OnSwallow)
    FW_MESSAGE(WM_SYSCHAR, OnSwallow)
    FW_MESSAGE(WM_SYSCOMMAND, OnSysCommand)
    FW_MESSAGE(WM_SETCURSOR, OnSetCursor)
    FW_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
    FW_MESSAGE(DeskboltLockWindow::kCloseMessage, OnCloseRequest)
FW_END_MESSAGE_MAP()

DeskboltLockWindow::DeskboltLockWindow(DeskboltController& controller, const std::wstring& programFolder,
                                       const std::wstring& hint)
    : m_controller(controller), m_tickTimerSet(true), m_pictureFolder(programFolder + L"\\Desk-bolt pictures"),
      m_hint(hint)
{
    // Loaded without LR_SHARED, so this object owns the cursor and destroys it. When loading fails
    // it is null and the uses below skip it.
    m_cursor = static_cast<HCURSOR>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kBlankCursor), IMAGE_CURSOR, 32, 32, 0));
}

DeskboltLockWindow::~DeskboltLockWindow()
{
    // Destroys the window first, so no paint can use the picture or the cursor once they are
    // released.
    Stop();
    if (m_picture)
        m_picture->Release();
    m_picture = nullptr;
    if (m_cursor)
        DestroyCursor(m_cursor);
}

UINT DeskboltLockWindow::LockMilliseconds(float hours)
{
    // Written as a negation so that NaN, which fails every comparison, also becomes one hour, as a
    // negative value does.
    if (!(hours >= 0.0f))
        hours = 1.0f;
    const double ms = static_cast<double>(hours) * 3600.0 * 1000.0;
    // Capped before the cast, because a double too large for UINT has no defined conversion. 0.5
    // hours gives 1,800,000 ms; the cap is reached at about 596.5 hours.
    return ms >= static_cast<double>(USER_TIMER_MAXIMUM) ? USER_TIMER_MAXIMUM : static_cast<UINT>(ms);
}

int64_t DeskboltLockWindow::LockSeconds(float hours)
{
    if (!(hours >= 0.0f))
        hours = 1.0f;
    const double seconds = static_cast<double>(hours) * 3600.0;
    // The same cap as in LockMilliseconds, so the clock and the lock timer agree: 1000 hours would
    // be 3,600,000 seconds and is cut to 2,147,483.
    const double longest = static_cast<double>(USER_TIMER_MAXIMUM) / 1000.0;
    return static_cast<int64_t>(seconds >= longest ? longest : seconds);
}

std::wstring DeskboltLockWindow::FormatClock(int64_t seconds)
{
    // Hours are not folded into days: 5400 gives 1:30:00 and 604800 gives 168:00:00.
    wchar_t text[48];
    std::swprintf(text, 48, L"%d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

RECT DeskboltLockWindow::VirtualScreen()
{
    RECT rect;
    // Left and top can be negative when a monitor stands left of or above the primary one.
    rect.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    rect.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    rect.right = rect.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    rect.bottom = rect.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        ::GetWindowRect(::GetDesktopWindow(), &rect);
    return rect;
}

bool DeskboltLockWindow::Start(float hours, const LOGFONTW& font)
{
    DeskboltController::ListPictures(m_pictureFolder, m_names);
    m_position = 0;
    // Loaded before the window exists, so that the first paint already has a picture.
    NextPicture();
    if (!CreateLockWindow())
        return false;
    m_lockTimerSet = SetTimer(kLockTimer, LockMilliseconds(hours)) != 0;
    m_tickTimerSet = SetTimer(kTickTimer, kTickMs) != 0;
    // UpdateClock formats first and subtracts afterwards, so one hour starts as 1:00:00 and the
    // first tick shows 0:59:59.
    m_remaining = LockSeconds(hours);
    UpdateClock();
    m_hintFont = CreateFontIndirectW(&font);
    // A font that cannot be created is replaced by the default one; if that fails too, Paint takes
    // the stock GUI font.
    if (!m_hintFont) {
        const LOGFONTW fallback = DeskboltDefaultFont();
        m_hintFont = CreateFontIndirectW(&fallback);
    }
    // Shown, in front and with the keyboard before the lock is reported on:
    // waiting for the first tick would let a second of keys reach the window
    // behind it.
    MakeVisible();
    UpdateWindow();
    return true;
}

void DeskboltLockWindow::Stop()
{
    // The timers belong to the window, so they are killed while it still exists.
    if (m_hwnd) {
        if (m_lockTimerSet)
            KillTimer(kLockTimer);
        if (m_tickTimerSet)
            KillTimer(kTickTimer);
    }
    m_lockTimerSet = m_tickTimerSet = false;
    if (m_hintFont)
        DeleteObject(m_hintFont);
    m_hintFont = nullptr;
    m_names.clear();
    if (m_hwnd) {
        if (GetCapture() == m_hwnd)
            ReleaseCapture();
        DestroyWindow();
    }
}

bool DeskboltLockWindow::CreateLockWindow()
{
    if (m_hwnd)
        DestroyWindow();
    fw::WindowClassInfo classInfo;
    classInfo.name = L"Desk-BoltWindow";
    classInfo.style = CS_HREDRAW | CS_VREDRAW;
    const wchar_t* className = fw::RegisterWindowClass(classInfo);
    if (!className)
        return false;
    const RECT screen = VirtualScreen();
    // A pop-up has neither title bar nor raised edge.
    if (!CreateEx(WS_EX_TOPMOST, className, L"Desk-Bolt", WS_POPUP, screen.left, screen.top,
                  screen.right - screen.left, screen.bottom - screen.top, nullptr, nullptr))
        return false;
    // Adds the overhang that the creation size lacks: a 1920 by 1080 screen gets a 1925 by 1085
    // window.
    Place();
    SetCapture(m_hwnd);
    Invalidate(true);
    if (m_cursor)
        SetCursor(m_cursor);
    return m_hwnd != nullptr;
}

void DeskboltLockWindow::Place()
{
    // Read afresh on each call, so the window follows screens that are added, moved or resized.
    const RECT screen = VirtualScreen();
    SetWindowPos(HWND_TOPMOST, screen.left, screen.top, screen.right - screen.left + kOverhang,
                 screen.bottom - screen.top + kOverhang, SWP_NOACTIVATE);
}

// Top-most again, the mouse captured, and the keyboard focus here, whatever
// another program did in the meantime.
void DeskboltLockWindow::Reassert()
{
    // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the stacking order changes.
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (GetCapture() != m_hwnd)
        SetCapture(m_hwnd);
    // Until MakeVisible has run the window is hidden and must not take the foreground or the
    // focus.
    if (!m_shown)
        return;
    if (GetForegroundWindow() != m_hwnd)
        SetForegroundWindow(m_hwnd);
    if (GetFocus() != m_hwnd)
        SetFocus();
}

void DeskboltLockWindow::MakeVisible()
{
    ShowWindow(SW_SHOW);
    m_shown = true;
    SetForegroundWindow(m_hwnd);
    SetActiveWindow(m_hwnd);
    SetFocus();
    if (m_cursor)
        SetCursor(m_cursor);
}

bool DeskboltLockWindow::NextPicture()
{
    // A picture that does not load is passed over; after a whole round
    // without one the current picture stays.
    for (size_t tried = 0; tried < m_names.size(); ++tried) {
        if (m_position >= m_names.size())
            m_position = 0;
        // The position moves on even when the file does not load, so a bad picture cannot hold up
        // the round.
        const std::wstring path = m_pictureFolder + L"\\" + m_names[m_position++];
        if (IPicture* picture = LoadPictureFile(path)) {
            // The old picture is released only once its successor has loaded, so there is no
            // moment without one.
            if (m_picture)
                m_picture->Release();
            m_picture = picture;
            OLE_XSIZE_HIMETRIC width = 0;
            OLE_YSIZE_HIMETRIC height = 0;
            m_picture->get_Width(&width);
            m_picture->get_Height(&height);
            m_pictureWidth = width;
            m_pictureHeight = height;
            return true;
        }
    }
    return false;
}

void DeskboltLockWindow::UpdateClock()
{
    m_clockText = FormatClock(m_remaining);
    // Stops at zero, so the clock stays at 0:00:00 if ticks still arrive.
    if (m_remaining > 0)
        --m_remaining;
}

void DeskboltLockWindow::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    Paint(dc);
    EndPaint(m_hwnd, &ps);
}

void DeskboltLockWindow::Paint(HDC dc)
{
    // Each tick invalidates the window, so these two calls repeat with the ticks and win back the
    // top place, the capture and the focus.
    Place();
    Reassert();
    RECT rect;
    ::GetClientRect(m_hwnd, &rect);
    // Filled only once; later frames cover the whole client area with one copy, so another fill
    // would only flicker.
    if (!m_prepared) {
        FillRect(dc, &rect, GetSysColorBrush(COLOR_WINDOW));
        m_prepared = true;
    }
    if (!m_picture)
        return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    fw::MemoryDc memory(dc);
    fw::Bitmap bitmap;
    if (!memory.IsValid() || !bitmap.CreateCompatible(dc, width, height))
        return;
    const auto bitmapInMemory = memory.SelectObject(bitmap);
    // Picture coordinates are in HIMETRIC with the origin at the bottom left. Starting at the full
    // height with a negative height therefore draws it upright, stretched over the window without
    // keeping its proportions.
    m_picture->Render(memory, 0, 0, width, height, 0, m_pictureHeight, m_pictureWidth, -m_pictureHeight, nullptr);

    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, m_textColor);
    const auto hintFontInMemory = memory.SelectObject(m_hintFont ? m_hintFont : GetStockObject(DEFAULT_GUI_FONT));
    // An empty rectangle that DT_CALCRECT widens to fit the text before the second call draws it.
    // A client area of 1925 by 1085 puts the hint at 385, 904.
    RECT hintRect{rect.right / 5, rect.bottom * 5 / 6, rect.right / 5, rect.bottom * 5 / 6};
    DrawTextW(memory, m_hint.c_str(), -1, &hintRect, DT_CALCRECT | DT_LEFT);
    DrawTextW(memory, m_hint.c_str(), -1, &hintRect, DT_LEFT);

    const auto clockFontInMemory = memory.SelectObject(GetPlumeFont(3));
    // Measured from the client corner, of which the overhang lies off the screen.
    RECT clockRect{rect.right - 85, rect.bottom - 50, rect.right - 85, rect.bottom - 50};
    DrawTextW(memory, m_clockText.c_str(), -1, &clockRect, DT_CALCRECT | DT_LEFT);
    DrawTextW(memory, m_clockText.c_str(), -1, &clockRect, DT_LEFT);

    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
}

void DeskboltLockWindow::OnTimer(UINT_PTR id)
{
    if (id == kTickTimer) {
        // Changes the picture when the count reads 5, 10, 15 and so on. Zero is left out because 0
        // % 5 is 0 too and Start has only just loaded a picture.
        if (m_ticks != 0 && m_ticks % 5 == 0)
            NextPicture();
        UpdateClock();
        Invalidate(false);
        ++m_ticks;
        return;
    }
    if (id == kLockTimer) {
        // Unlock deletes this object: nothing of it is touched afterwards.
        KillTimer(kLockTimer);
        m_lockTimerSet = false;
        // Copied to a local because m_controller is a member of the object that Unlock deletes,
        // and the host is still needed after it.
        DeskboltController& controller = m_controller;
        controller.Unlock();
        controller.Host().RequestShutdown();
    }
}

LRESULT DeskboltLockWindow::OnSwallow(WPARAM, LPARAM)
{
    // Without default handling WM_CLOSE does not destroy the window, and Alt+F4 is not turned into
    // SC_CLOSE.
    return 0;
}

LRESULT DeskboltLockWindow::OnSysCommand(WPARAM wParam, LPARAM)
{
    // Windows uses the low four bits itself, so they are masked off: 0xF063 becomes 0xF060,
    // SC_CLOSE.
    const UINT command = static_cast<UINT>(wParam & 0xFFF0);
    if (command == SC_CLOSE || command == SC_KEYMENU || command == SC_TASKLIST || command == SC_MINIMIZE)
        return 0;
    return Default();
}

LRESULT DeskboltLockWindow::OnSetCursor(WPARAM, LPARAM)
{
    if (m_cursor)
        SetCursor(m_cursor);
    // TRUE keeps default handling from putting the class cursor back.
    return TRUE;
}

LRESULT DeskboltLockWindow::OnDisplayChange(WPARAM, LPARAM)
{
    Place();
    Invalidate(false);
    return 0;
}

// Honoured only while the controller unlocks; from anyone else it is ignored.
LRESULT DeskboltLockWindow::OnCloseRequest(WPARAM, LPARAM)
{
    // Stop destroys the window but not this object; the destructor's own Stop then finds the
    // timers and the font already released.
    if (m_controller.IsClosingLockWindow())
        Stop();
    return 0;
}
