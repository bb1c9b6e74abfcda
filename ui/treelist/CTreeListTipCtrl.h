#pragma once
// The tip of a tree-list control: shows the whole text of a cell whose text
// is clipped, placed by the cell's alignment; fades in and out where the
// system has layered windows. Owned by the control. UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"

#include <string>

class CTreeListTipCtrl : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TreeListTipCtrl";
    static constexpr int kAlphaStep = 10;
    static constexpr UINT_PTR kFadeInTimer = 1;
    static constexpr UINT_PTR kFadeOutTimer = 2;

    // Registers the window class when needed; throws fw::ResourceException.
    CTreeListTipCtrl();
    ~CTreeListTipCtrl() override;

    BOOL Create(HWND owner);
    // cell: the text rectangle in the owner's client coordinates. TRUE when
    // the tip is (or stays) shown.
    BOOL ShowTip(const RECT& cell, LPCWSTR text, UINT drawFlags);
    void HideTip();
    void RefreshFont();
    bool IsLayered() const { return m_layered; }
    int Alpha() const { return m_alpha; }
    const std::wstring& Text() const { return m_text; }
    HFONT Font() const { return m_font.Get(); }

private:
    void ApplyAlpha();
    void OnPaint();
    void OnTimer(UINT_PTR id);
    LRESULT OnMouseActivate(WPARAM, LPARAM) { return MA_NOACTIVATE; }

    bool m_layered = false;
    int m_alpha = 0;
    RECT m_cell{};
    RECT m_window{};
    std::wstring m_text;
    fw::Font m_font;
    UINT m_flags = 0;
    HWND m_owner = nullptr;

    FW_DECLARE_MESSAGE_MAP()
};
