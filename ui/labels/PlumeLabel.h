#pragma once
// Text on a coloured box with optionally rounded ends, or on the parent's
// background (transparent flag). Subclassed onto a static of a template or
// created by the page. UI thread only.
#include "ui/labels/PlumeTransparentWnd.h"

#include <string>

class PlumeLabel : public PlumeTransparentWnd {
public:
    static constexpr UINT kRoundLeft = 0x1;
    static constexpr UINT kRoundRight = 0x2;
    static constexpr UINT kTransparent = 0x4;

    PlumeLabel();

    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
    // The transparent flag must be set before the window is subclassed.
    void AddLabelStyle(UINT flags) { m_style |= flags; }
    UINT GetLabelStyle() const { return m_style; }
    void SetTextColors(COLORREF enabled, COLORREF disabled);
    void SetBackColor(COLORREF color);
    void SetBoxColor(COLORREF color);
    COLORREF GetBoxColor() const { return m_boxColor; }
    // Font index of the kit's font table; out of range does nothing.
    void SetFont(int fontIndex, BOOL redraw);
    const std::wstring& GetText() const { return m_text; }

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void TakeTransparentRect();
    LRESULT OnSetText(WPARAM, LPARAM lParam);
    LRESULT OnEnable(WPARAM, LPARAM);
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    COLORREF m_textColor;
    COLORREF m_disabledColor;
    COLORREF m_backColor;
    COLORREF m_boxColor;
    std::wstring m_text;
    UINT m_style = 0;
    HFONT m_font;
};
