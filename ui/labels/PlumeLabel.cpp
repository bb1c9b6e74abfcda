/*
 * Paints a static's text either on a filled box with square or rounded ends or on the parent's
 * captured background. The style flags choose between the two: they decide at attachment whether a
 * capture area is set, and at each paint which background is drawn. Setters and message handlers
 * change the stored state and invalidate, so all drawing happens in OnPaint.
 */
#include "ui/labels/PlumeLabel.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/controls/Static.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

FW_BEGIN_MESSAGE_MAP(PlumeLabel, PlumeTransparentWnd)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

PlumeLabel::PlumeLabel()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_textColor = colors.GetColor(31);
    m_disabledColor = colors.GetColor(32);
    m_backColor = colors.GetColor(35);
    m_boxColor = colors.GetColor(36);
    m_font = GetPlumeFont(0);
}

bool PlumeLabel::Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_text = text;
    if (!fw::Window::Create(WC_STATICW, text.c_str(), style, rect, parent, id))
        return false;
    // Inside the creation the window has no size yet.
    TakeTransparentRect();
    return true;
}

void PlumeLabel::PreSubclassWindow()
{
    // A text given to Create is already stored and wins; a static from a template has its caption
    // read here.
    if (m_text.empty())
        m_text = GetWindowText();
    TakeTransparentRect();
}

void PlumeLabel::TakeTransparentRect()
{
    // Runs at attachment, so a transparent flag added later finds no capture area and
    // PaintBackground returns without drawing.
    if (m_style & kTransparent)
        SetTransparentRect(GetClientRect());
}

void PlumeLabel::SetTextColors(COLORREF enabled, COLORREF disabled)
{
    m_textColor = enabled;
    m_disabledColor = disabled;
    // Colours may be set before the window exists; the first paint then picks them up.
    if (m_hwnd != nullptr)
        Invalidate();
}

void PlumeLabel::SetBackColor(COLORREF color)
{
    m_backColor = color;
    if (m_hwnd != nullptr)
        Invalidate();
}

void PlumeLabel::SetBoxColor(COLORREF color)
{
    m_boxColor = color;
    if (m_hwnd != nullptr)
        Invalidate();
}

void PlumeLabel::SetFont(int fontIndex, BOOL redraw)
{
    HFONT font = GetPlumeFont(fontIndex);
    // A null font keeps the previous one, so m_font is not replaced by something that cannot be
    // selected.
    if (font == nullptr)
        return;
    m_font = font;
    if (redraw && m_hwnd != nullptr)
        Invalidate();
}

LRESULT PlumeLabel::OnSetText(WPARAM, LPARAM lParam)
{
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    m_text = text != nullptr ? text : L"";
    Invalidate();
    return TRUE;
}

LRESULT PlumeLabel::OnEnable(WPARAM, LPARAM)
{
    // Nothing is stored: OnPaint asks IsWindowEnabled for the text colour, so a repaint is enough.
    Invalidate();
    return 0;
}

void PlumeLabel::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    RECT client = GetClientRect();
    if (m_style & kTransparent) {
        PaintBackground(dc);
    } else {
        // This colour stays visible in the corners that the rounded ends leave free.
        dc.FillSolidRect(client, m_backColor);
        fw::Pen pen;
        fw::Brush brush;
        pen.Create(PS_SOLID, 1, m_boxColor);
        brush.CreateSolid(m_boxColor);
        const auto penInDc = dc.SelectObject(pen);
        const auto brushInDc = dc.SelectObject(brush);
        // The middle overlaps both ends by 7 pixels, which hides their inner rounded corners. At a
        // width of 100 the middle spans 7 to 93, the left end 0 to 14 and the right end 86 to 100.
        dc.Rectangle(RECT{client.left + 7, client.top, client.right - 7, client.bottom});
        const RECT leftEnd{client.left, client.top, client.left + 14, client.bottom};
        const RECT rightEnd{client.right - 14, client.top, client.right, client.bottom};
        if (m_style & kRoundLeft)
            dc.RoundRect(leftEnd, 7, 7);
        else
            dc.Rectangle(leftEnd);
        if (m_style & kRoundRight)
            dc.RoundRect(rightEnd, 7, 7);
        else
            dc.Rectangle(rightEnd);
    }
    const auto fontInDc = dc.SelectObject(m_font);
    dc.SetTextColor(IsWindowEnabled() ? m_textColor : m_disabledColor);
    dc.SetBkMode(TRANSPARENT);
    // A rounded end needs a wider margin to keep the text off the curve: at a width of 100 with
    // just the left end rounded, the text spans 6 to 97.
    client.left += (m_style & kRoundLeft) ? 6 : 3;
    client.right -= (m_style & kRoundRight) ? 6 : 3;
    dc.DrawText(m_text, client, StaticTextFormat(GetStyle()));
}
