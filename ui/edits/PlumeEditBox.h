#pragma once
// An edit box in the kit's colours with a rounded frame drawn over its
// border and skinned scroll bars when it has scroll bars. It never pastes:
// WM_PASTE hands the clipboard text to its owner instead. The parent must be
// a framework window (WM_CTLCOLOR arrives reflected). UI thread only.
#include "platform/framework/controls/Edit.h"
#include "platform/framework/gdi/GdiObject.h"

class PlumeEditBox : public fw::Edit {
public:
    PlumeEditBox();

    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE);
    // The colour around the rounded frame; dialogs pass their background.
    void SetBackColor(COLORREF color);

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    HBRUSH OnCtlColor(HDC dc, UINT type);
    LRESULT OnNcPaint(WPARAM, LPARAM);
    LRESULT OnEnable(WPARAM, LPARAM);
    LRESULT OnPaste(WPARAM, LPARAM);

    void Skin();

    bool m_creating = false;
    COLORREF m_text;
    COLORREF m_textDisabled;
    COLORREF m_background;
    COLORREF m_disabledFill;
    COLORREF m_surround;
    COLORREF m_framePen;
    fw::Brush m_brush;
};
