/*
 * Sets up the list's look when a window is attached, and hands scroll messages first to
 * PlumeListBox's thumb handling and then to the default handler.
 */
#include "security/encryption/CListBoxCtrl.h"

#include "ui/skin/PlumeFontTable.h"
#include "ui/lists/PlumeListBox.h"

FW_BEGIN_MESSAGE_MAP(CListBoxCtrl, fw::ListView)
    FW_MESSAGE(WM_VSCROLL, OnVScroll)
    FW_MESSAGE(WM_HSCROLL, OnHScroll)
FW_END_MESSAGE_MAP()

void CListBoxCtrl::PreSubclassWindow()
{
    ModifyStyle(0, LVS_REPORT);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    // The first argument is the mask: extended styles outside these two bits are left alone.
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetPlumeFont(5)), FALSE);
}

LRESULT CListBoxCtrl::OnVScroll(WPARAM wParam, LPARAM)
{
    PlumeListBox::ThumbScroll(m_hwnd, true, wParam);
    return Default();
}

LRESULT CListBoxCtrl::OnHScroll(WPARAM wParam, LPARAM)
{
    PlumeListBox::ThumbScroll(m_hwnd, false, wParam);
    return Default();
}
