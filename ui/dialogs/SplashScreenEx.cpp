/*
 * Shows a bitmap in a popup window and hides it again by timer, by input or on request. The calls
 * belong in the order Create, SetBitmap, Show: Create stores the style and owner that SetBitmap
 * needs for centring, and Show applies the size and position that SetBitmap worked out. Painting
 * and the fade's print requests share Draw, and m_shown keeps Show and Hide from running twice.
 */
#include "ui/dialogs/SplashScreenEx.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/host/UiStrings.h"
#include "platform/framework/windows/Module.h"

namespace {

constexpr wchar_t kClassName[] = L"SplashScreenExClass";
constexpr UINT_PTR kHideTimer = 0;
constexpr UINT kProgramIcon = 100;

} // namespace

FW_BEGIN_MESSAGE_MAP(CSplashScreenEx, PlumeDialog)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
    FW_ON(WM_TIMER, OnTimer)
    FW_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
FW_END_MESSAGE_MAP()

CSplashScreenEx::CSplashScreenEx()
{
    AddDialogStyle(kStyleRoundedCorners);
    // AnimateWindow is looked up at run time; when it is not found, m_animate stays null and Show
    // and Hide switch the window without a fade.
    HMODULE user32 = ::GetModuleHandleW(L"USER32.DLL");
    if (user32)
        m_animate = reinterpret_cast<AnimateWindowFn>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "AnimateWindow")));
    LOGFONTW font{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    m_font = ::CreateFontIndirectW(&font);
    m_icon = ::LoadIconW(fw::ResourceModule(), MAKEINTRESOURCEW(kProgramIcon));
}

CSplashScreenEx::~CSplashScreenEx()
{
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    // The window goes while the object is still a CSplashScreenEx; in the base destructor, virtual
    // calls would no longer reach this class's WindowProc.
    DestroyWindow();
    if (m_font)
        ::DeleteObject(m_font);
}

const wchar_t* CSplashScreenEx::RegisterSplashClass() const
{
    fw::WindowClassInfo classInfo;
    classInfo.name = kClassName;
    classInfo.style = CS_SAVEBITS | CS_DBLCLKS | ((m_style & SPLASH_SHADOW) ? CS_DROPSHADOW : 0);
    // A system colour index plus one stands for a brush in a window class; no brush is created or
    // needs deleting.
    classInfo.background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    classInfo.icon = m_icon;
    classInfo.smallIcon = m_icon;
    const wchar_t* name = fw::RegisterWindowClass(classInfo);
    // If registration with the drop shadow fails, a second try without it still gives a usable
    // class.
    if (name == nullptr && (m_style & SPLASH_SHADOW)) {
        classInfo.style = CS_SAVEBITS | CS_DBLCLKS;
        name = fw::RegisterWindowClass(classInfo);
    }
    return name;
}

BOOL CSplashScreenEx::Create(HWND parent, LPCWSTR text, UINT timeoutMs, UINT style)
{
    DWORD exStyle = WS_EX_TOOLWINDOW;
    // With a live parent the splash is a tool window without a taskbar button; otherwise the
    // desktop becomes the owner and the splash gets a button of its own.
    if (parent && ::IsWindow(parent)) {
        m_owner = parent;
    } else {
        m_owner = ::GetDesktopWindow();
        exStyle = WS_EX_APPWINDOW;
    }
    m_text = text ? text : L"";
    m_timeout = timeoutMs;
    // Must be stored before RegisterSplashClass, which reads the shadow bit from it.
    m_style = style;
    const wchar_t* className = RegisterSplashClass();
    if (className == nullptr)
        return FALSE;
    // The window starts hidden with size zero; Show gives it its real rectangle.
    return CreateEx(exStyle, className, kProductName, WS_POPUP, 0, 0, 0, 0, m_owner, nullptr) ? TRUE : FALSE;
}

BOOL CSplashScreenEx::SetBitmap(UINT bitmapId, int, int, int)
{
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    m_bitmap = static_cast<HBITMAP>(
        ::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
    if (!m_bitmap)
        return FALSE;
    BITMAP info{};
    ::GetObjectW(m_bitmap, sizeof(info), &info);
    m_width = info.bmWidth;
    m_height = info.bmHeight;
    // Screen centring wins when both bits are set. On a full-screen width of 1920, a bitmap 400
    // wide gets x = 760; with a parent from 100 to 900 it gets 100 + (800 - 400) / 2 = 300. With
    // neither bit, the position stays as it was, at first 0, 0.
    if (m_style & SPLASH_CENTER_SCREEN) {
        m_x = (::GetSystemMetrics(SM_CXFULLSCREEN) - m_width) / 2;
        m_y = (::GetSystemMetrics(SM_CYFULLSCREEN) - m_height) / 2;
    } else if ((m_style & SPLASH_CENTER_PARENT) && m_owner) {
        RECT owner{};
        ::GetWindowRect(m_owner, &owner);
        m_x = owner.left + (owner.right - owner.left - m_width) / 2;
        m_y = owner.top + (owner.bottom - owner.top - m_height) / 2;
    }
    return TRUE;
}

BOOL CSplashScreenEx::Show()
{
    if (m_shown)
        return TRUE;
    if (!m_hwnd)
        return FALSE;
    SetWindowPos(nullptr, m_x, m_y, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    // AnimateWindow returns only when the 500 ms fade is over, so the time-out started below
    // counts from the fully visible picture.
    if ((m_style & SPLASH_FADE_IN) && m_animate)
        m_animate(m_hwnd, 500, AW_BLEND);
    else
        ShowWindow(SW_SHOW);
    if (m_timeout != 0)
        ::SetTimer(m_hwnd, kHideTimer, m_timeout, nullptr);
    m_shown = true;
    // FALSE is returned both here and without a window; TRUE means only that the splash was
    // already up.
    return FALSE;
}

BOOL CSplashScreenEx::Hide()
{
    if (!m_hwnd || !m_shown)
        return FALSE;
    if ((m_style & SPLASH_FADE_OUT) && m_animate)
        m_animate(m_hwnd, 200, AW_HIDE | AW_BLEND);
    else
        ShowWindow(SW_HIDE);
    // A timer still running after an early Hide does no harm: its tick finds m_shown false, and a
    // new Show with a time-out restarts the same timer id.
    m_shown = false;
    return TRUE;
}

BOOL CSplashScreenEx::IsShown() const
{
    return m_hwnd && ::IsWindow(m_hwnd) && m_shown;
}

void CSplashScreenEx::OnTimer(UINT_PTR id)
{
    if (id == kHideTimer) {
        ::KillTimer(m_hwnd, kHideTimer);
        Hide();
    }
}

void CSplashScreenEx::Draw(HDC dc)
{
    if (::IsIconic(m_hwnd)) {
        const RECT client = GetClientRect();
        // Centres the icon, rounding up: a client width of 160 and an icon of 32 give x = 64.
        const int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc, x, y, m_icon);
        return;
    }
    if (!m_bitmap)
        return;
    fw::MemoryDc source(dc);
    const auto bitmapInSource = source.SelectObject(m_bitmap);
    ::BitBlt(dc, 0, 0, m_width, m_height, source, 0, 0, SRCCOPY);
}

bool CSplashScreenEx::OnEraseBkgnd(HDC)
{
    // Reports the background as erased without painting it, which avoids a flash before the bitmap
    // is drawn.
    return true;
}

void CSplashScreenEx::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    Draw(dc);
}

LRESULT CSplashScreenEx::OnPrintClient(WPARAM wParam, LPARAM)
{
    // The fade asks for the picture this way; wParam carries the DC to draw into, so there is no
    // BeginPaint here.
    Draw(reinterpret_cast<HDC>(wParam));
    return 0;
}

LRESULT CSplashScreenEx::OnQueryDragIcon(WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(m_icon);
}

LRESULT CSplashScreenEx::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_style & SPLASH_HIDE_ON_INPUT) {
        switch (msg) {
        case WM_KEYDOWN: case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
            Hide();
            // The key or click that hides the splash is used up here and does not reach the
            // dialog's own handling.
            return 0;
        default:
            break;
        }
    }
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}
