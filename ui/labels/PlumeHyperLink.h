#pragma once
// An underlined text on the parent's background that opens its target (a
// web address or a file path) when clicked. UI thread only.
#include "ui/labels/PlumeTransparentWnd.h"

#include <string>

class PlumeHyperLink : public PlumeTransparentWnd {
public:
    PlumeHyperLink();

    bool Create(const std::wstring& text, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
    void SetUrl(const std::wstring& target) { m_target = target; }
    const std::wstring& GetText() const { return m_text; }

protected:
    void PreSubclassWindow() override;
    // Opens the target; a test replaces it to see the call.
    virtual void OpenTarget(const std::wstring& target);

private:
    FW_DECLARE_MESSAGE_MAP()

    bool OnSetCursor(HWND, UINT, UINT);
    LRESULT OnSetText(WPARAM, LPARAM lParam);
    void OnLButtonDown(UINT, POINT);
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }

    bool m_transparent = true;
    COLORREF m_textColor;
    COLORREF m_backColor;
    std::wstring m_text;
    std::wstring m_target;
    HCURSOR m_cursor;
};
