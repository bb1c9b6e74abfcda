/*
 * Writes a hover string to the tip window when the mouse enters the button and the default string
 * when it leaves. m_armed lets only the first move of each visit write, since moves arrive
 * continuously.
 */
#include "ui/buttons/CButtonTips.h"

#include "ui/host/AppUiHost.h"

FW_BEGIN_MESSAGE_MAP(CButtonTips, PlumeButton)
    FW_ON(WM_MOUSEMOVE, OnTipMouseMove)
    FW_MESSAGE(WM_MOUSELEAVE, OnTipMouseLeave)
FW_END_MESSAGE_MAP()

void CButtonTips::SetTipText(UINT stringId, BOOL alsoDefault)
{
    m_hoverText = stringId;
    if (alsoDefault)
        m_defaultText = stringId;
}

void CButtonTips::ShowString(UINT stringId)
{
    const std::wstring text = AppUiHost().GetString(stringId);
    ::SendMessageW(m_tipWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CButtonTips::OnTipMouseMove(UINT flags, POINT pt)
{
    // This map entry takes the message ahead of the base class, so the base handler is called by
    // hand to keep hover tracking and the leave message working.
    OnMouseMove(flags, pt);
    if (m_tipWindow != nullptr && m_armed) {
        m_armed = false;
        ShowString(m_hoverText);
    }
}

LRESULT CButtonTips::OnTipMouseLeave(WPARAM wParam, LPARAM lParam)
{
    OnMouseLeave(wParam, lParam);
    m_armed = true;
    if (m_tipWindow != nullptr && m_defaultText != 0)
        ShowString(m_defaultText);
    return 0;
}
