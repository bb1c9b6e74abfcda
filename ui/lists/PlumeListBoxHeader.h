#pragma once
// The header of a PlumeListBox, drawn in the kit's colours: framed items
// that share their border lines, text with an ellipsis. UI thread only.
#include "platform/framework/controls/Header.h"

class PlumeListBoxHeader : public fw::Header {
public:
    PlumeListBoxHeader();

private:
    FW_DECLARE_MESSAGE_MAP()

    bool OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnNcPaint(WPARAM, LPARAM);

    COLORREF m_border;
    COLORREF m_text;
    COLORREF m_fill;
    COLORREF m_background;
};
