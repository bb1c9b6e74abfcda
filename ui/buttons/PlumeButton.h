#pragma once
// The owner-drawn button of every skinned window: push button, check box,
// radio button or latching button, drawn from a shared PlumeButtonSkin or
// from state bitmaps of its own, with an optional icon composed onto each
// face, a caption in per-state colours, hover tracking and a tooltip.
// UI thread only; the parent must be a framework window (clicks and drawing
// arrive reflected).
#include "platform/framework/controls/Button.h"
#include "platform/framework/controls/ToolTip.h"
#include "ui/skin/PlumeButtonSkin.h"

#include <array>
#include <string>

class PlumeButton : public fw::Button {
public:
    // Pixels between the image (or a check box's square) and the caption.
    static constexpr int kDefaultIconTextGap = 3;
    // Index of the caption font in the kit's font table.
    static constexpr int kCaptionFont = 5;

    static constexpr LONG_PTR kRadioMarker = 0x5678;
    static constexpr UINT kIconAbove = 0x1;

    PlumeButton();
    ~PlumeButton() override;

    // Stores the caption, then creates the window.
    bool Create(const std::wstring& caption, DWORD style, const RECT& rect, HWND parent, UINT id);

    // Draws from skin from now on; with ownsSkin the skin dies with the button.
    void SetSkin(PlumeButtonSkin* skin, BOOL ownsSkin);
    // The button's own bitmap of a state 0..8 (image mode); above 8 ignored.
    void SetStateBitmap(UINT state, UINT bitmapId);
    void SetStateImage(UINT state, UINT image);
    // The usual four faces: normal (0), hover (1), pressed (2) and disabled
    // (8); the selected states 3, 6 and 7 show the pressed face, the default
    // states 4 and 5 the normal and hover faces.
    void SetFaceBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled);
    // Icon composed onto every face (0 removes it); per-pixel alpha.
    void SetIconBitmap(UINT bitmapId);
    void AddIconLayout(UINT flags);
    void SetIconOffset(int pixels);
    void SetIconTextGap(int pixels);
    void SetTextColor(COLORREF color);
    void SetPressedTextColor(COLORREF color);
    void SetDisabledTextColor(COLORREF color);
    void SetBackColor(COLORREF color);
    void SetToggle(BOOL toggle);
    void SetCursor(HCURSOR cursor) { m_cursor = cursor; }
    void SetTooltipText(LPCWSTR text, BOOL activate);
    // Rebuilds the face images now (after changing icon or state bitmaps of
    // a button that was already drawn); does not paint.
    void RedrawFace();
    int GetDrawState() const;

    PlumeButtonSkin* GetSkin() const { return m_skin; }
    bool IsChecked() const { return m_checked; }
    bool IsToggle() const { return m_toggle; }
    bool IsRadio() const { return m_radio; }
    bool IsHover() const { return m_hover; }
    bool IsDefault() const { return m_default; }
    bool IsFaceReady() const { return m_ready; }
    const std::wstring& GetCaption() const { return m_caption; }

    bool PreTranslateMessage(MSG& msg) override;

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    LRESULT OnSetText(WPARAM, LPARAM lParam);
    bool OnSetCursor(HWND, UINT, UINT);
    void OnKillFocus(HWND);
    void OnActivate(UINT state, HWND, bool);
    LRESULT OnEnable(WPARAM enabled, LPARAM);
    void OnCancelMode();
    UINT OnGetDlgCode();
    void OnMouseMove(UINT flags, POINT);
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    LRESULT OnSetStyle(WPARAM style, LPARAM redraw);
    LRESULT OnSetCheck(WPARAM check, LPARAM);
    LRESULT OnGetCheck(WPARAM, LPARAM);
    void OnLButtonDown(UINT, POINT);
    void OnLButtonDblClk(UINT, POINT);
    void OnLButtonUp(UINT, POINT);
    bool OnClicked();
    void OnDrawItem(DRAWITEMSTRUCT& item);

    void ClearHover();
    // Posts BM_SETCHECK (unchecked) to every other radio button of the parent.
    void UncheckRadioSiblings();
    bool PrepareFace(HDC dc);
    bool BuildOwnImages(HDC dc, UINT count);
    void BuildIconImages(HDC dc);
    HBITMAP FaceImage(int state) const;
    void DrawCaption(HDC dc, RECT rect);

    PlumeButtonSkin* m_skin = nullptr;
    bool m_checked = false;
    bool m_ready = false;
    bool m_preparing = false;
    bool m_selected = false;
    bool m_focused = false;
    bool m_disabled = false;
    bool m_default = false;
    bool m_hover = false;
    bool m_mouseDown = false;
    bool m_toggle = false;
    bool m_radio = false;
    bool m_checkSet = false;
    bool m_checkSetTaken = false;
    bool m_focusAtCancel = false;
    std::array<bool, 9> m_dim{};
    int m_mode = 0;
    std::array<int, 9> m_map{};
    std::array<UINT, 9> m_ids{};
    std::array<fw::Bitmap, 9> m_images;
    fw::ToolTip m_tooltip;
    std::wstring m_caption;
    HCURSOR m_cursor = nullptr;
    RECT m_rect{};
    UINT m_iconId = 0;
    std::array<fw::Bitmap, 9> m_iconImages;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    POINT m_iconPos{};
    int m_iconOffset = 4;
    int m_iconGap = kDefaultIconTextGap;
    COLORREF m_textColor;
    COLORREF m_pressedTextColor;
    COLORREF m_disabledTextColor;
    COLORREF m_fillNormal;
    COLORREF m_fillOther;
    COLORREF m_backColor;
    UINT m_iconLayout = 0;
    bool m_ownsSkin = false;
};

// True for the button types that behave as radio buttons (BS_RADIOBUTTON,
// BS_AUTORADIOBUTTON); check boxes, three-state boxes, group boxes and
// owner-drawn buttons are not radio buttons.
bool IsRadioButtonType(DWORD style);
// True for the types with bit 0x2 (check boxes and the others with it).
bool IsToggleButtonType(DWORD style);
