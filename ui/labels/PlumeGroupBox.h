#pragma once
// A rounded frame with a title on the parent's background. UI thread only.
#include "ui/labels/PlumeTransparentWnd.h"

#include <string>

class PlumeGroupBox : public PlumeTransparentWnd {
public:
    static constexpr int kTitleX = 12;
    static constexpr int kTitleBand = 15;

    PlumeGroupBox();

    // A BS_GROUPBOX button whose title is `title`.
    bool Create(const std::wstring& title, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
    // The title uses font 0 instead of font 1 (no repaint).
    void SetNormalFont();
    void SetTextColor(COLORREF color) { m_titleColor = color; }
    // The stored title: the text with one space before and after it.
    const std::wstring& GetTitle() const { return m_title; }
    // The title's rectangle, measured with dc.
    RECT MeasureTitle(HDC dc) const;

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    // The top 15 pixels of the client area: where the parent shows through.
    RECT TitleBand() const;
    LRESULT OnSetText(WPARAM, LPARAM lParam);
    LRESULT OnEnable(WPARAM enabled, LPARAM);
    void OnCancelMode();
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    bool m_enabledLook = true;
    bool m_titleSet = false;
    std::wstring m_title;
    HFONT m_font;
    COLORREF m_titleColor;
    COLORREF m_frameColor;
    int m_cornerWidth = 10;
    int m_cornerHeight = 10;
};
