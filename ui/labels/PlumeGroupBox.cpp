/*
 * Turns a standard group box button into a self-painted rounded frame whose title band shows the
 * parent's pixels. Create or PreSubclassWindow stores the title and marks the band for capture;
 * OnPaint then replays the captured background, draws the title and runs the frame around it. The
 * message handlers keep the title and the enabled look current and ask for a repaint. The focus
 * hand-over relies on WM_CANCELMODE arriving before WM_ENABLE when the control is disabled.
 */
#include "ui/labels/PlumeGroupBox.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

#include <algorithm>
#include <commctrl.h>

FW_BEGIN_MESSAGE_MAP(PlumeGroupBox, PlumeTransparentWnd)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_ON(WM_CANCELMODE, OnCancelMode)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

PlumeGroupBox::PlumeGroupBox()
    : m_font(GetPlumeFont(1)),
      m_titleColor(GetPlumeColorTable().GetColor(25)),
      m_frameColor(GetPlumeColorTable().GetColor(28))
{
}

bool PlumeGroupBox::Create(const std::wstring& title, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    // Set before the window exists, because PreSubclassWindow runs during the creation and would
    // otherwise read the title from the window.
    m_title = L" " + title + L" ";
    m_titleSet = true;
    if (!fw::Window::Create(WC_BUTTONW, title.c_str(), style | BS_GROUPBOX | 0x40, rect, parent, id))
        return false;
    // Inside the creation the window has no size yet.
    SetTransparentRect(TitleBand());
    return true;
}

RECT PlumeGroupBox::TitleBand() const
{
    RECT band = GetClientRect();
    band.bottom = band.top + kTitleBand;
    return band;
}

void PlumeGroupBox::PreSubclassWindow()
{
    SetTransparentRect(TitleBand());
    if (!m_titleSet) {
        m_title = L" " + GetWindowText() + L" ";
        m_titleSet = true;
    }
}

void PlumeGroupBox::SetNormalFont()
{
    m_font = GetPlumeFont(0);
}

LRESULT PlumeGroupBox::OnSetText(WPARAM, LPARAM lParam)
{
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    // A null text leaves the title empty and the frame unbroken; an empty string still becomes two
    // spaces and opens a small gap.
    m_title = text != nullptr ? L" " + std::wstring(text) + L" " : std::wstring();
    const RECT band = TitleBand();
    ::InvalidateRect(m_hwnd, &band, TRUE);
    UpdateWindow();
    return TRUE;
}

void PlumeGroupBox::OnCancelMode()
{
    NoteFocusBeforeDisable();
    Default();
}

LRESULT PlumeGroupBox::OnEnable(WPARAM enabled, LPARAM)
{
    m_enabledLook = enabled != FALSE;
    if (!enabled)
        PassFocusOnDisable();
    Invalidate();
    return 0;
}

RECT PlumeGroupBox::MeasureTitle(HDC hdc) const
{
    fw::Dc dc(hdc);
    const auto fontInDc = dc.SelectObject(m_font);
    const SIZE size = dc.GetTextExtent(m_title);
    const RECT client = GetClientRect();
    // Stops a long title at the right edge: an extent of 100 in a client 90 wide gives 12 + 100 =
    // 112, cut to 90.
    const LONG right = std::min<LONG>(kTitleX + size.cx, client.right);
    return RECT{kTitleX, client.top, right, client.top + size.cy};
}

void PlumeGroupBox::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    // Must come before any drawing, since it captures what is on screen at that moment.
    PaintBackground(dc);
    const RECT client = GetClientRect();
    const RECT title = MeasureTitle(dc);
    fw::Pen framePen;
    framePen.Create(PS_SOLID, 1, m_frameColor);
    const auto framePenInDc = dc.SelectObject(framePen);
    const auto fontInDc = dc.SelectObject(m_font);
    // Without the null brush RoundRect would fill the inside of the frame and cover the
    // background.
    const auto nullBrushInDc = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    dc.SetTextColor(m_titleColor);
    dc.SetBkMode(TRANSPARENT);
    // The top line runs through the middle of the title: a title 14 high puts it 7 below the
    // client top.
    const int frameTop = client.top + (title.bottom - title.top) / 2;

    if (!m_title.empty()) {
        RECT text = title;
        if (m_enabledLook) {
            dc.DrawText(m_title, text, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX);
        } else {
            // The disabled look is embossed: a light copy one pixel down and right, then the dark
            // text over it.
            RECT shifted = title;
            ::OffsetRect(&shifted, 1, 1);
            dc.SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
            dc.DrawText(m_title, shifted, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX);
            dc.SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
            dc.DrawText(m_title, text, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX);
        }
        ::ExcludeClipRect(dc, title.left, title.top, title.right, title.bottom);
    }
    // The title's rectangle is now outside the clip region, so the frame's top line breaks there
    // instead of crossing the text.
    RECT frame{client.left, frameTop, client.right, client.bottom};
    fw::Pen highlight;
    fw::Pen shadow;
    // Declared after the pens so that it is destroyed before them, while the shadow pen still
    // exists.
    fw::SelectedObject shadowInDc;
    if (!m_enabledLook) {
        highlight.Create(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
        shadow.Create(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
        {
            const auto highlightInDc = dc.SelectObject(highlight);
            RECT shifted = frame;
            ::OffsetRect(&shifted, 1, 1);
            dc.RoundRect(shifted, m_cornerWidth, m_cornerHeight);
        }
        shadowInDc = dc.SelectObject(shadow);
    }
    dc.RoundRect(frame, m_cornerWidth, m_cornerHeight);
}
