/*
 * Paints a static control as a link over the parent's captured background and opens its target on
 * a left click. Create or PreSubclassWindow fixes the text and the area to capture, and WM_SETTEXT
 * replaces the text later. The target is separate from the text and is looked at when the button
 * goes down.
 */
#include "ui/labels/PlumeHyperLink.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

#include <commctrl.h>
#include <shellapi.h>

FW_BEGIN_MESSAGE_MAP(PlumeHyperLink, PlumeTransparentWnd)
    FW_ON(WM_SETCURSOR, OnSetCursor)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
FW_END_MESSAGE_MAP()

PlumeHyperLink::PlumeHyperLink()
    : m_textColor(GetPlumeColorTable().GetColor(29)),
      m_backColor(GetPlumeColorTable().GetColor(30)),
      m_cursor(::LoadCursorW(nullptr, IDC_HAND))
{
}

bool PlumeHyperLink::Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    // Stored first so that PreSubclassWindow, which runs during the creation, finds a text and
    // does not read the window's.
    m_text = text;
    if (!fw::Window::Create(WC_STATICW, text.c_str(), style, rect, parent, id))
        return false;
    // Inside the creation the window has no size yet.
    SetTransparentRect(GetClientRect());
    return true;
}

void PlumeHyperLink::PreSubclassWindow()
{
    SetTransparentRect(GetClientRect());
    // A static without SS_NOTIFY reports itself as transparent to the mouse, so clicks and cursor
    // messages would go to the parent.
    ModifyStyle(0, SS_NOTIFY);
    if (m_text.empty())
        m_text = GetWindowText();
}

void PlumeHyperLink::OpenTarget(const std::wstring& target)
{
    ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool PlumeHyperLink::OnSetCursor(HWND, UINT, UINT)
{
    ::SetCursor(m_cursor);
    // True ends the handling here; the default handling would put the arrow cursor back.
    return true;
}

LRESULT PlumeHyperLink::OnSetText(WPARAM, LPARAM lParam)
{
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    m_text = text != nullptr ? text : L"";
    Invalidate();
    return TRUE;
}

void PlumeHyperLink::OnLButtonDown(UINT, POINT)
{
    // The press itself opens the target, not the release; with an empty target the control is
    // plain text.
    if (!m_target.empty())
        OpenTarget(m_target);
    Default();
}

void PlumeHyperLink::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    PaintBackground(dc);
    if (!m_transparent)
        dc.SetBkColor(m_backColor);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(4));
    dc.SetTextColor(m_textColor);
    dc.SetBkMode(TRANSPARENT);
    RECT client = GetClientRect();
    dc.DrawText(m_text, client, StaticTextFormat(GetStyle()));
}
