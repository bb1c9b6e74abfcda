#pragma once
// Base of every dialog and page of the program: a dialog that draws its own
// caption (bar, icon with the system menu, minimize-to-tray and close
// buttons) from the skin, can round its corners and draw a two-pixel border,
// paints its background and colours its controls from the colour table, and
// wraps controls in frame panels. The skin id table is copied when the
// object is constructed. UI thread only.
#include "platform/framework/dialogs/Dialog.h"
#include "platform/framework/gdi/GdiObject.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeCaptionMetrics.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/dialogs/PlumeTitleBar.h"

class PlumeTab;

class PlumeDialog : public fw::Dialog {
public:
    // Style bits; set before the window is created.
    static constexpr UINT kStyleEraseBackground = 0x01;
    static constexpr UINT kStyleBorder = 0x02;
    static constexpr UINT kStyleRoundedCorners = 0x04;
    static constexpr UINT kStyleCaptionBar = 0x08;
    static constexpr UINT kStyleCaptionIcon = 0x10;
    static constexpr UINT kStyleMinimizeButton = 0x20;
    static constexpr UINT kStyleCloseButton = 0x40;

    // Control ids of the caption parts and frame panels.
    static constexpr UINT kIdCaptionIcon = 256;
    static constexpr UINT kIdMinimizeButton = 257;
    static constexpr UINT kIdCloseButton = 258;
    static constexpr UINT kIdCaptionBar = 259;
    static constexpr UINT kIdFramePanel = 260;

    PlumeDialog();
    explicit PlumeDialog(UINT templateId, HWND parent = nullptr);
    ~PlumeDialog() override;

    void AddDialogStyle(UINT flags) { m_style |= flags; }
    UINT GetDialogStyle() const { return m_style; }
    void SetButtonSkin(PlumeButton* button, int skin);
    PlumeCaptionMetrics* GetCaptionMetrics() { return &m_metrics; }
    // Copies the margins and the gap; the element sizes stay.
    void SetCaptionMargins(const PlumeCaptionMetrics& m);
    // With center, x and y are offsets from the position that centres a
    // cx x cy window on the display.
    bool SetWindowRect(int x, int y, int cx, int cy, BOOL center);
    void SetBackgroundColor(COLORREF color);
    COLORREF GetBackgroundColor() const { return m_background; }

    // The dialog's WM_CTLCOLOR handling; pages that answer WM_CTLCOLOR
    // themselves call it from their handler.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type);

    // A frame panel 3 pixels around the control, beneath it; NULL (control
    // untouched) when the panel window cannot be made.
    PlumeTab* CreateFramePanel(HWND control);
    // A frame panel that becomes the control's parent, the control at (3, 3);
    // NULL (control untouched) when the panel window cannot be made.
    PlumeTab* EmbedInFramePanel(HWND control);

    // The top-level window into the tray state (no taskbar button) and back.
    void MinimizeTopLevel();
    void RestoreTopLevel();
    // Called on the top-level window before it goes to the tray state
    // (TRUE) and before it comes back (FALSE).
    virtual void OnMinimizeToTray(BOOL minimizing);

protected:
    bool OnInitDialog() override;

    const PlumeSkinIdTable& SkinIds() const { return m_skinIds; }
    PlumeTitleBar& CaptionBar() { return m_captionBar; }

    HFONT m_normalFont;
    HFONT m_boldFont;
    HFONT m_secondFont;
    COLORREF m_textColor;
    COLORREF m_editBackground;
    COLORREF m_editBackgroundDisabled;
    COLORREF m_editText;
    COLORREF m_editTextDisabled;
    COLORREF m_background;

private:
    FW_DECLARE_MESSAGE_MAP()

    bool OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    HBRUSH OnCtlColorMessage(HDC dc, HWND control, UINT type);
    void OnCaptionIcon();
    void OnMinimizeButton();
    void OnCloseButton();

    void TakeSkin();
    void CreateCaptionParts();
    void LayoutCaption();
    RECT PanelRectFor(HWND control) const;

    UINT m_style = 0;
    fw::Brush m_editBrush;
    fw::Brush m_editDisabledBrush;
    fw::Brush m_backgroundBrush;
    PlumeTitleBar m_captionBar;
    PlumePicture m_captionIcon;
    PlumeButton m_minimizeButton;
    PlumeButton m_closeButton;
    PlumeCaptionMetrics m_metrics;
    PlumeSkinIdTable m_skinIds;
};

// A skinned dialog without additions of its own.
class PlumeDialogEx : public PlumeDialog {
public:
    using PlumeDialog::PlumeDialog;
};
