#pragma once
// An owner-drawn drop-down list in the kit's colours with a drop button
// drawn from a bitmap of three images (normal, mouse over, dropped). The
// parent must be a framework window (drawing and notifications arrive
// reflected). UI thread only.
#include "platform/framework/controls/ComboBox.h"
#include "platform/framework/gdi/GdiObject.h"
#include "ui/skin/PlumeBitmapUtils.h"

#include <string>

class PlumeComboBox : public fw::ComboBox {
public:
    PlumeComboBox();

    // r becomes a rectangle in place (width and height turn into right and
    // bottom); false when the window cannot be made.
    bool CreateControl(PlumeRect* r, HWND parent, UINT buttonBitmapId, UINT id);
    // CB_SETCURSEL; caches the item's text (empty on CB_ERR).
    int SelectItem(int index);
    const std::wstring& SelectedText() const { return m_selectedText; }
    // No selection, the field showing text (a "<Please select>" prompt).
    void ShowPlaceholder(const std::wstring& text);
    // The drop button as adjusted from the control's COMBOBOXINFO.
    const RECT& DropButtonRect() const { return m_info.rcButton; }
    const RECT& ItemRect() const { return m_info.rcItem; }

    // The kit's drop-button geometry applied to the system's rectangle.
    static void AdjustDropButton(RECT& button);

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnMeasureItem(MEASUREITEMSTRUCT& item);
    void OnDrawItem(DRAWITEMSTRUCT& item);
    void OnPaint();
    LRESULT OnNcPaint(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT pt);
    void OnDropDown();
    void OnCloseUp();

    void ReadComboInfo();
    void DrawButtonImage(int image);
    void DrawText(HDC dc, const std::wstring& text, RECT rect, COLORREF color) const;

    bool m_creating = false;
    bool m_imageLoaded = false;
    bool m_hot = false;
    bool m_dropped = false;
    int m_imageHeight = 0;
    int m_imageWidth = 0;
    POINT m_imageOrigin{};
    UINT m_bitmapId = 0;
    COMBOBOXINFO m_info{};
    std::wstring m_selectedText;
    fw::Bitmap m_button;
    COLORREF m_itemText;
    COLORREF m_itemFill;
    COLORREF m_selectedItemText;
    COLORREF m_selectedItemFill;
    COLORREF m_editFocusFill;
    COLORREF m_editFill;
};
