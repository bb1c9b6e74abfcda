/*
 * Shows a popup with a cell's text when the cell is too narrow for it. ShowTip measures the text,
 * places the window and starts the fade-in; HideTip starts the fade-out, and OnTimer moves m_alpha
 * step by step and hides the window at 0. At most one of the two timers should run, so each
 * direction stops the other's. Without layered windows the tip is shown and hidden at once and
 * m_alpha plays no part.
 */
#include "ui/treelist/CTreeListTipCtrl.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/treelist/CTreeListDC.h"
#include "ui/treelist/TreeListLayered.h"
#include "ui/treelist/TreeListResources.h"

FW_BEGIN_MESSAGE_MAP(CTreeListTipCtrl, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_TIMER, OnTimer)
    FW_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
FW_END_MESSAGE_MAP()

CTreeListTipCtrl::CTreeListTipCtrl()
{
    RegisterTreeListWindowClass(kClassName, CS_DBLCLKS, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(25)));
    m_layered = Layered<CTreeListTipCtrl>::Available();
}

CTreeListTipCtrl::~CTreeListTipCtrl()
{
    if (m_hwnd != nullptr)
        DestroyWindow();
}

BOOL CTreeListTipCtrl::Create(HWND owner)
{
    m_owner = owner;
    const DWORD ex = m_layered ? 0x000800A8 : 0x000000A8;
    // Created hidden and with no size; ShowTip gives it both position and visibility. The two
    // style values differ only in 0x80000, added for layered windows.
    return CreateEx(ex, kClassName, L"", WS_POPUP | WS_BORDER, 0, 0, 0, 0, owner, nullptr) ? TRUE : FALSE;
}

void CTreeListTipCtrl::RefreshFont()
{
    LOGFONTW lf{};
    HFONT source = reinterpret_cast<HFONT>(::SendMessageW(m_owner, WM_GETFONT, 0, 0));
    // A null reply to WM_GETFONT means the system font; m_font then stays as it was, and an
    // invalid m_font is replaced by DEFAULT_GUI_FONT when measuring and painting.
    if (source == nullptr || ::GetObjectW(source, sizeof(lf), &lf) == 0)
        return;
    fw::Font font;
    if (font.Create(lf))
        m_font = std::move(font);
}

void CTreeListTipCtrl::ApplyAlpha()
{
    // With LWA_ALPHA alone the colour argument has no effect.
    if (m_layered && m_hwnd != nullptr)
        Layered<CTreeListTipCtrl>::Get().set(m_hwnd, RGB(255, 0, 255), static_cast<BYTE>(m_alpha), LWA_ALPHA);
}

BOOL CTreeListTipCtrl::ShowTip(const RECT& cell, LPCWSTR text, UINT drawFlags)
{
    if (::IsRectEmpty(&cell)) {
        m_cell = RECT{};
        HideTip();
        return FALSE;
    }
    if (::EqualRect(&cell, &m_cell))
        return TRUE;
    m_cell = cell;
    std::wstring shown = text != nullptr ? text : L"";
    SIZE extent{};
    {
        fw::ClientDc dc(m_hwnd);
        // Must be the same font choice as in OnPaint, or the measured width would not fit the
        // drawn text.
        const fw::SelectedObject fontInDc(dc.Get(), m_font.IsValid() ? m_font.Get() : ::GetStockObject(DEFAULT_GUI_FONT));
        ::GetTextExtentPoint32W(dc.Get(), shown.c_str(), static_cast<int>(shown.size()), &extent);
    }
    const int w = extent.cx;
    const int cellWidth = cell.right - cell.left;
    if (cellWidth >= w + 5) {
        HideTip();
        return FALSE;
    }
    m_text = shown;
    m_flags = drawFlags;
    POINT topLeft{cell.left, cell.top};
    POINT bottomRight{cell.right, cell.bottom};
    ::ClientToScreen(m_owner, &topLeft);
    ::ClientToScreen(m_owner, &bottomRight);
    // For text 100 wide in a cell 60 wide, right alignment keeps the right edge and makes the tip
    // 106 wide. Centring takes d = 20 and widens by 22 right and 23 left, also 106. Otherwise the
    // left edge stays and the width is 105.
    RECT r{topLeft.x - 1, topLeft.y - 1, bottomRight.x, bottomRight.y};
    if (drawFlags & DT_RIGHT) {
        r.left = r.right - w - 6;
    } else if (drawFlags & DT_CENTER) {
        const int d = (w - cellWidth) / 2;
        r.right += d + 2;
        r.left -= d + 3;
    } else {
        r.right = r.left + w + 5;
    }
    m_window = r;
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // Stops a fade-out still under way, so the fade-in goes on from the current m_alpha.
    KillTimer(kFadeOutTimer);
    SetWindowPos(HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (m_layered) {
        // Integer division gives 255 / 10 = 25 steps and 500 / 25 = 20 ms for each.
        if (m_alpha < 255)
            SetTimer(kFadeInTimer, 500 / (255 / kAlphaStep));
        ApplyAlpha();
    }
    return TRUE;
}

void CTreeListTipCtrl::HideTip()
{
    if (m_hwnd == nullptr || !IsWindowVisible())
        return;
    if (m_layered) {
        KillTimer(kFadeInTimer);
        // 200 / 25 gives 8 ms, which SetTimer raises to its minimum of 10. The window stays
        // visible until OnTimer reaches 0.
        SetTimer(kFadeOutTimer, 200 / (255 / kAlphaStep));
    } else {
        ShowWindow(SW_HIDE);
    }
}

void CTreeListTipCtrl::OnTimer(UINT_PTR id)
{
    if (id == kFadeInTimer) {
        if (m_alpha >= 255) {
            KillTimer(id);
        } else {
            ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            m_alpha += kAlphaStep;
            // From 250 the next step is 260, which ApplyAlpha's cast to BYTE would turn into 4,
            // nearly invisible.
            if (m_alpha >= 255) {
                m_alpha = 255;
                KillTimer(id);
            }
            ApplyAlpha();
        }
    } else if (id == kFadeOutTimer) {
        if (m_alpha > 0) {
            ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            m_alpha -= kAlphaStep;
        }
        // Fading from 255 passes 5 and lands on -5; as a BYTE that would be 251, a flash of the
        // full tip.
        if (m_alpha <= 0) {
            m_alpha = 0;
            KillTimer(id);
            if (IsWindowVisible())
                ShowWindow(SW_HIDE);
        }
        ApplyAlpha();
    }
    Default();
}

void CTreeListTipCtrl::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    CTreeListDC dc(paint.Get());
    RECT r = GetClientRect();
    fw::Dc d(dc.Get());
    d.FillSolidRect(r, 0xF0FFFF);
    // Declared after dc, so the font is deselected before the bitmap is copied to the window.
    const fw::SelectedObject fontInDc(dc.Get(), m_font.IsValid() ? m_font.Get() : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc.Get(), TRANSPARENT);
    ::SetTextColor(dc.Get(), RGB(0, 0, 0));
    r.left += 2;
    r.right -= 3;
    ::DrawTextW(dc.Get(), m_text.data(), static_cast<int>(m_text.size()), &r, 0x24);
}
