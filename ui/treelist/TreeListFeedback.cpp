/*
 * Four popup windows show where a drag is going and what it carries. A constructor registers its
 * window class and notes whether the layered functions exist; Create reads that flag to pick the
 * extended style, so SetOpaque has to come before it. After Create the two drag windows appear
 * through Show, and the two drop windows appear and move through MoveTo. A layered CTLCDragWnd
 * hands a finished bitmap to the system, while its plain form and the other windows draw in
 * WM_PAINT. Owners are kept as raw pointers and must outlive the windows.
 */
#include "ui/treelist/TreeListFeedback.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Exceptions.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/CTreeListDC.h"
#include "ui/treelist/TreeListLayered.h"
#include "ui/treelist/TreeListResources.h"

#include <cmath>

namespace {

// A system colour index plus one stands for a class background brush in Windows. It is not a real
// GDI handle, so nobody deletes it.
HBRUSH ButtonFace() { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)); }

constexpr DWORD kFeedbackStyle = WS_POPUP | WS_DISABLED;
constexpr DWORD kPlainEx = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;                       // 0x88
constexpr DWORD kLayeredEx = 0x00080000 | kPlainEx;                                // 0x80088
// With both the layered and the transparent bit set, mouse hit tests pass through to the windows
// below.
constexpr DWORD kLayeredTransparentEx = kLayeredEx | WS_EX_TRANSPARENT;            // 0x800A8

bool CreatePopup(fw::Window& window, DWORD exStyle, const wchar_t* className, int x, int y, int cx, int cy)
{
    return window.CreateEx(exStyle, className, L"", kFeedbackStyle, x, y, cx, cy, nullptr, nullptr);
}

void ShowOnTop(fw::Window& window)
{
    window.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

HRGN Polygon(const POINT* points, int count, int dx, int dy)
{
    // Room for 16 points, so count must not exceed that. The caller owns the returned region until
    // it deletes it or gives it to a window.
    POINT moved[16];
    for (int i = 0; i < count; ++i)
        moved[i] = POINT{points[i].x + dx, points[i].y + dy};
    return ::CreatePolygonRgn(moved, count, ALTERNATE);
}

} // namespace

BOOL HideWindowNoActivate(fw::Window* window)
{
    // A null pointer or a window not yet created is skipped and still gives TRUE, so callers can
    // hide without checking first.
    if (window != nullptr && window->Hwnd() != nullptr)
        window->SetWindowPos(HWND_TOP, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_HIDEWINDOW);
    return TRUE;
}

// --- CTLCDragWnd

FW_BEGIN_MESSAGE_MAP(CTLCDragWnd, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

CTLCDragWnd::CTLCDragWnd() : m_layered(Layered<CTLCDragWnd>::Available())
{
    RegisterTreeListWindowClass(kClassName, CS_VREDRAW | CS_HREDRAW, ButtonFace());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    // A positive height makes the rows run bottom-up, so row 0 in memory is the lowest line of the
    // picture.
    info.bmiHeader.biHeight = kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = kSize * kSize * 4;
    void* bits = nullptr;
    // The bits pointer is not kept; BuildPicture asks the bitmap for it later. An invalid memory
    // DC leaves m_dib empty, so both failures end in the same throw.
    if (m_memory.IsValid())
        m_dib.Attach(::CreateDIBSection(m_memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!m_dib.IsValid())
        throw fw::MemoryException();
    m_dibInMemory = m_memory.SelectObject(m_dib);
}

CTLCDragWnd::~CTLCDragWnd()
{
    // The popup has no parent or owner window that would take it down, so the object does it.
    if (m_hwnd != nullptr)
        DestroyWindow();
}

BOOL CTLCDragWnd::Create(int left, int top, int right, int bottom, CTreeListCtrl* owner)
{
    m_owner = owner;
    // Only the layered window uses right and bottom. The plain one is a strip one row high and as
    // wide as the owner's client area.
    if (m_layered)
        return CreatePopup(*this, kLayeredTransparentEx, kClassName, left, top, right - left, bottom - top) ? TRUE
                                                                                                              : FALSE;
    const RECT client = owner->GetClientRect();
    return CreatePopup(*this, kPlainEx, kClassName, left, top, client.right, owner->GetItemHeight()) ? TRUE : FALSE;
}

void CTLCDragWnd::Fade(std::uint32_t* pixels)
{
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::uint32_t& p = pixels[y * kSize + x];
            const double dx = x - kSize / 2;
            const double dy = y - kSize / 2;
            // The distance is cut to a whole number and capped at 160, which keeps alpha between 0
            // and 160. At x 260, y 160 the distance is 100 and alpha is 60.
            const int d = std::min(160, static_cast<int>(std::sqrt(dx * dx + dy * dy)));
            const std::uint32_t a = static_cast<std::uint32_t>(160 - d);
            // This is the fill value BuildPicture wrote beforehand. GDI drawing normally leaves
            // the top byte 0, so white that was really painted reads 0x00FFFFFF and is kept.
            if (p == 0xFFFFFFFFu) {
                p = 0;
                continue;
            }
            // AC_SRC_ALPHA blending expects colours already multiplied by alpha: with alpha 60 a
            // channel of 200 becomes 200 * 60 / 255 = 47.
            const std::uint32_t b = (p & 0xFF) * a / 255;
            const std::uint32_t g = ((p >> 8) & 0xFF) * a / 255;
            const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255;
            p = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// Fills the bitmap with the marker value, lets the owner draw over it, then fades the result in
// place. GDI may queue its drawing, so it is flushed before the pixels are touched directly and
// again before Fade reads them. The refill on each call keeps an earlier fade from being applied
// twice.
void CTLCDragWnd::BuildPicture()
{
    ::GdiFlush();
    BITMAP bm{};
    ::GetObjectW(m_dib, sizeof(bm), &bm);
    m_pixels = static_cast<std::uint32_t*>(bm.bmBits);
    for (int i = 0; i < kSize * kSize; ++i)
        m_pixels[i] = 0xFFFFFFFFu;
    m_owner->PaintDragPicture(m_memory, kSize);
    ::GdiFlush();
    Fade(m_pixels);
}

BOOL CTLCDragWnd::Show()
{
    ShowOnTop(*this);
    // The plain window needs no picture; OnPaint draws it.
    if (!m_layered)
        return TRUE;
    BuildPicture();
    const RECT r = GetWindowRect();
    POINT position{r.left, r.top};
    // The window's own size decides how much of the picture is shown, starting at its top left
    // corner.
    SIZE size{r.right - r.left, r.bottom - r.top};
    POINT source{0, 0};
    // A constant alpha of 255 leaves the transparency to the alpha of each pixel.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = ::GetDC(nullptr);
    Layered<CTLCDragWnd>::Get().update(m_hwnd, screen, &position, &size, m_memory, &source, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screen);
    Layered<CTLCDragWnd>::Alpha(m_hwnd, 160);
    return TRUE;
}

void CTLCDragWnd::OnPaint()
{
    // The paint DC is made before the early return because WM_PAINT keeps coming until the update
    // area is validated.
    fw::PaintDc paint(m_hwnd);
    if (m_layered || m_owner == nullptr)
        return;
    m_owner->PaintDragRow(paint.Get(), GetClientRect());
}

// --- CTLCDropWnd

FW_BEGIN_MESSAGE_MAP(CTLCDropWnd, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

CTLCDropWnd::CTLCDropWnd() : m_layered(Layered<CTLCDropWnd>::Available())
{
    RegisterTreeListWindowClass(kClassName, CS_VREDRAW | CS_HREDRAW, ButtonFace());
}

CTLCDropWnd::~CTLCDropWnd()
{
    if (m_hwnd != nullptr)
        DestroyWindow();
}

BOOL CTLCDropWnd::Create(CTreeListCtrl* owner)
{
    m_owner = owner;
    // The 80 x 80 square is only a frame; the region set below cuts the visible arrow out of it.
    if (!CreatePopup(*this, m_layered ? kLayeredEx : kPlainEx, kClassName, 0, 0, 80, 80))
        return FALSE;
    static const POINT arrow[] = {{0, 5}, {6, 5}, {6, 0}, {15, 8}, {6, 16}, {6, 12}, {0, 12}};
    ::SetWindowRgn(m_hwnd, Polygon(arrow, 7, 0, 0), FALSE);   // the window owns the region
    return TRUE;
}

BOOL CTLCDropWnd::MoveTo(int x, int y)
{
    // The offsets belong to the arrow's tip at point (15, 8): 15 - 18 gives x - 3 and 8 - 9 gives
    // y - 1. Change them together with the polygon.
    SetWindowPos(HWND_TOP, x - 18, y - 9, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // A layered window stays invisible until its attributes are set, so showing it is not enough.
    if (m_layered)
        Layered<CTLCDropWnd>::Alpha(m_hwnd, 160);
    return TRUE;
}

void CTLCDropWnd::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    const RECT client = GetClientRect();
    // Both branches fill with the same blue; the owner's flag only decides whether the fill goes
    // through a CTreeListDC.
    if (m_owner != nullptr && m_owner->GetControlFlags(CTreeListCtrl::kFlagOffscreen)) {
        CTreeListDC dc(paint.Get());
        fw::Dc(dc.Get()).FillSolidRect(client, RGB(0, 0, 255));
    } else {
        paint.FillSolidRect(client, RGB(0, 0, 255));
    }
}

// --- CTLHDragWnd

FW_BEGIN_MESSAGE_MAP(CTLHDragWnd, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

CTLHDragWnd::CTLHDragWnd()
    : m_colours{::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW),
                ::GetSysColor(COLOR_BTNTEXT)},
      m_layered(Layered<CTLHDragWnd>::Available())
{
    RegisterTreeListWindowClass(kClassName, CS_VREDRAW | CS_HREDRAW, ButtonFace());
}

CTLHDragWnd::~CTLHDragWnd()
{
    if (m_hwnd != nullptr)
        DestroyWindow();
}

BOOL CTLHDragWnd::Create(int left, int top, int right, int bottom, CTreeListHeaderCtrl* owner, int column)
{
    m_owner = owner;
    m_column = column;
    return CreatePopup(*this, m_layered ? kLayeredEx : kPlainEx, kClassName, left, top, right - left, bottom - top)
               ? TRUE
               : FALSE;
}

BOOL CTLHDragWnd::Show()
{
    ShowOnTop(*this);
    if (m_layered)
        Layered<CTLHDragWnd>::Alpha(m_hwnd, 160);
    return TRUE;
}

void CTLHDragWnd::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    // Declared after paint, so it is destroyed first, while the paint DC still exists.
    CTreeListDC dc(paint.Get());
    fw::Dc d(dc.Get());
    const RECT client = GetClientRect();
    // The layered ghost is a flat shadow-coloured area; the opaque one gets the button face and a
    // raised frame. The colours were read in the constructor, so a later change of system colours
    // does not reach this window.
    if (m_layered) {
        d.FillSolidRect(client, m_colours[2]);
    } else {
        d.FillSolidRect(client, m_colours[0]);
        DrawRaisedFrame(dc.Get(), client, m_colours[1], m_colours[2]);
    }
    if (m_owner != nullptr) {
        // The content is inset by 2 on the left and 3 on the right: a window 100 wide gives 2 to
        // 97. The full client rectangle goes along as well.
        RECT content{client.left + 2, client.top, client.right - 3, client.bottom};
        m_owner->PaintHeadingContent(dc.Get(), m_column, content, client);
    }
}

// --- CTLHDropWnd

FW_BEGIN_MESSAGE_MAP(CTLHDropWnd, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

CTLHDropWnd::CTLHDropWnd()
    : m_colours{::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW),
                ::GetSysColor(COLOR_BTNTEXT)},
      m_layered(Layered<CTLHDropWnd>::Available())
{
    RegisterTreeListWindowClass(kClassName, CS_VREDRAW | CS_HREDRAW, ButtonFace());
}

CTLHDropWnd::~CTLHDropWnd()
{
    if (m_hwnd != nullptr)
        DestroyWindow();
}

BOOL CTLHDropWnd::Create(CTreeListHeaderCtrl* owner)
{
    m_owner = owner;
    if (!CreatePopup(*this, m_layered ? kLayeredEx : kPlainEx, kClassName, 0, 0, 80, 80))
        return FALSE;
    // Both outlines have their tip at x = 6, which is why MoveTo subtracts 6. The second is drawn
    // upwards from y = 0 and needs a downward shift to fall inside the window.
    static const POINT down[] = {{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}, {6, 0}, {0, 0}};
    static const POINT up[] = {{8, 0}, {8, -4}, {12, -4}, {6, -10}, {0, -4}, {4, -4}, {4, 0}, {6, 0}, {0, 0}};
    HRGN region = Polygon(down, 9, 0, 0);
    // With a header 20 high the shift is 41, so the upper tip lies at 41 - 10 = 31. MoveTo puts
    // the window at y - 11, which brings that tip to y + 20, the header's bottom edge. The height
    // is read only here, so a later change of header height needs a new region.
    HRGN lower = Polygon(up, 9, 0, 10 + 11 + owner->GetHeight());
    ::CombineRgn(region, region, lower, RGN_OR);
    ::DeleteObject(lower);
    ::SetWindowRgn(m_hwnd, region, FALSE);   // the window owns the region
    return TRUE;
}

BOOL CTLHDropWnd::MoveTo(int x, int y)
{
    SetWindowPos(HWND_TOP, x - 6, y - 11, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (m_layered)
        Layered<CTLHDropWnd>::Alpha(m_hwnd, 160);
    return TRUE;
}

void CTLHDropWnd::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    CTreeListDC dc(paint.Get());
    fw::Dc(dc.Get()).FillSolidRect(GetClientRect(), RGB(255, 0, 0));
}
