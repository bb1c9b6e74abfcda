#include "security/encryption/CListBoxCtrl.h"

#include "ui/PlumeFontTable.h"
#include "ui/PlumeListBox.h"

FW_BEGIN_MESSAGE_MAP(CListBoxCtrl, fw::ListView)
    FW_MESSAGE(WM_VSCROLL, OnVScroll)
    FW_MESSAGE(WM_HSCROLL, OnHScroll)
FW_END_MESSAGE_MAP()

void CListBoxCtrl::PreSubclassWindow()
{
    ModifyStyle(0, LVS_REPORT);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetPlumeFont(5)), FALSE);
}

void CListBoxCtrl::ThumbScroll(bool vertical, WPARAM wParam)
{
    const UINT code = LOWORD(wParam);
    if (code != SB_THUMBTRACK && code != SB_THUMBPOSITION)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ::GetScrollInfo(m_hwnd, vertical ? SB_VERT : SB_HORZ, &info);
    const RECT client = GetClientRect();
    const int delta = PlumeListBox::ThumbScrollDelta(info.nMax, info.nPage, vertical ? client.bottom : client.right,
                                                     static_cast<int>(HIWORD(wParam)), info.nPos);
    if (vertical)
        SendMessage(LVM_SCROLL, 0, delta);
    else
        SendMessage(LVM_SCROLL, static_cast<WPARAM>(delta), 0);
}

LRESULT CListBoxCtrl::OnVScroll(WPARAM wParam, LPARAM)
{
    ThumbScroll(true, wParam);
    return Default();
}

LRESULT CListBoxCtrl::OnHScroll(WPARAM wParam, LPARAM)
{
    ThumbScroll(false, wParam);
    return Default();
}
