/*
 * Creates, places and paints a dialog's self-drawn caption and border, colours its controls, and
 * moves its top-level window in and out of a tray state. The constructors run TakeSkin, which
 * copies ids, colours and fonts and derives the caption sizes from two bitmaps. OnInitDialog then
 * creates the parts that the style bits ask for, and LayoutCaption places them, again when the
 * size changes. The style bits therefore have to be set between construction and window creation.
 * The paint, size and colour handlers work from the same bits, brushes and metrics.
 */
#include "ui/dialogs/PlumeDialog.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/dialogs/PlumeTab.h"

FW_BEGIN_MESSAGE_MAP(PlumeDialog, fw::Dialog)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_SIZE, OnSize)
    FW_MESSAGE(WM_SYSCOMMAND, OnSysCommand)
    FW_MESSAGE(WM_NCACTIVATE, OnNcActivate)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_CTLCOLOR(OnCtlColorMessage)
    FW_COMMAND(PlumeDialog::kIdCaptionIcon, OnCaptionIcon)
    FW_COMMAND(PlumeDialog::kIdMinimizeButton, OnMinimizeButton)
    FW_COMMAND(PlumeDialog::kIdCloseButton, OnCloseButton)
FW_END_MESSAGE_MAP()

namespace {

// Pressed look for the selected states, normal look for the default and
// disabled states of the caption buttons.
void SetCaptionButtonImages(PlumeButton& button, const UINT* ids, int first)
{
    // The normal, hover and pressed bitmaps have to be consecutive in the table, starting at
    // first.
    for (UINT state = 0; state < 3; ++state)
        button.SetStateBitmap(state, ids[first + static_cast<int>(state)]);
    // Each pair is a state and the image it borrows: {6, 2} shows state 6 with the bitmap of state
    // 2. Three bitmaps thus cover all nine states.
    const UINT map[][2] = {{3, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 2}, {8, 0}};
    for (const auto& m : map)
        button.SetStateImage(m[0], m[1]);
}

// A child window has no owner, so for it the fallback yields the parent. The result is null when
// there is neither.
HWND OwnerOrParent(HWND hwnd)
{
    HWND other = ::GetWindow(hwnd, GW_OWNER);
    return other ? other : ::GetParent(hwnd);
}

}  // namespace

PlumeDialog::PlumeDialog()
{
    TakeSkin();
}

PlumeDialog::PlumeDialog(UINT templateId, HWND parent) : fw::Dialog(templateId, parent)
{
    TakeSkin();
}

PlumeDialog::~PlumeDialog() = default;

// Runs once per object, from the constructors, so the colours, brushes and sizes taken here stay
// as they are unless a setter changes them.
void PlumeDialog::TakeSkin()
{
    m_skinIds = GetPlumeSkinManager()->GetSkinIdTable();
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_textColor = colors.GetColor(0);
    m_editBackground = colors.GetColor(16);
    m_editBackgroundDisabled = colors.GetColor(17);
    m_editText = colors.GetColor(14);
    m_editTextDisabled = colors.GetColor(15);
    m_background = colors.GetColor(61);
    m_normalFont = GetPlumeFont(0);
    m_boldFont = GetPlumeFont(1);
    m_secondFont = GetPlumeFont(5);
    m_editBrush.CreateSolid(m_editBackground);
    m_editDisabledBrush.CreateSolid(m_editBackgroundDisabled);
    m_backgroundBrush.CreateSolid(m_background);
    m_style = 0;
    // The bitmaps dictate the layout: the icon's height becomes the height of the whole caption,
    // and the close button's size also serves for the minimize button.
    const SIZE icon = GetBitmapSize(m_skinIds.ids[PlumeSkinIdTable::kCaptionIcon]);
    const SIZE button = GetBitmapSize(m_skinIds.ids[PlumeSkinIdTable::kCloseButton]);
    m_metrics = {6, 6, static_cast<int>(icon.cx), static_cast<int>(icon.cy),
                 static_cast<int>(button.cx), static_cast<int>(button.cy), 3, 2};
}

void PlumeDialog::SetButtonSkin(PlumeButton* button, int skin)
{
    GetPlumeSkinManager()->ApplySkin(button, skin);
}

// Nothing moves here; the new margins take effect at the next LayoutCaption.
void PlumeDialog::SetCaptionMargins(const PlumeCaptionMetrics& m)
{
    m_metrics.leftMargin = m.leftMargin;
    m_metrics.topMargin = m.topMargin;
    m_metrics.rightMargin = m.rightMargin;
    m_metrics.gap = m.gap;
}

bool PlumeDialog::SetWindowRect(int x, int y, int cx, int cy, BOOL center)
{
    // For example, x = 10 and cx = 400 on a display 1920 pixels wide give 10 + 760 = 770.
    if (center) {
        fw::InfoContext display(L"DISPLAY");
        x += (display.GetDeviceCaps(HORZRES) - cx) / 2;
        y += (display.GetDeviceCaps(VERTRES) - cy) / 2;
    }
    return SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);
}

// Colour and brush change together because OnCtlColor uses the colour behind text and the brush
// for the rest of the control. No repaint is requested, so the change shows when the dialog is
// next painted.
void PlumeDialog::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    m_backgroundBrush.CreateSolid(color);
}

bool PlumeDialog::OnInitDialog()
{
    fw::Dialog::OnInitDialog();
    ModifyStyle(WS_SYSMENU, 0);
    // The parts must exist before the layout, which skips those without a window.
    CreateCaptionParts();
    LayoutCaption();
    return true;
}

// The icon has to come before the bar, whose alignment and bitmaps depend on whether the icon
// window exists. The positions given here are provisional; LayoutCaption sets the real ones.
void PlumeDialog::CreateCaptionParts()
{
    const UINT* ids = m_skinIds.ids.data();
    const int captionHeight = m_metrics.captionHeight;
    if (m_style & kStyleCaptionIcon) {
        const RECT r{0, 0, m_metrics.iconWidth, captionHeight};
        if (m_captionIcon.Create(L"", WS_CHILD | WS_VISIBLE, r, m_hwnd, kIdCaptionIcon))
            m_captionIcon.SetBitmapId(ids[PlumeSkinIdTable::kCaptionIcon]);
    }
    if (m_style & kStyleCaptionBar) {
        const bool icon = m_captionIcon.Hwnd() != nullptr;
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        if (!icon)
            style |= SS_CENTER;
        const std::wstring text = GetWindowText();
        const int active = PlumeSkinIdTable::kCaptionBarActive;
        const int inactive = PlumeSkinIdTable::kCaptionBarInactive;
        // Set 0 comes from the active entries and set 1 from the inactive ones. With an icon
        // present, the second piece reuses the first entry instead of the one after it.
        m_captionBar.SetPieceBitmaps(0, ids[active], ids[icon ? active : active + 1], ids[active + 2]);
        m_captionBar.SetPieceBitmaps(1, ids[inactive], ids[icon ? inactive : inactive + 1], ids[inactive + 2]);
        if (m_captionBar.Create(text, style, RECT{0, 0, 100, captionHeight}, m_hwnd, kIdCaptionBar))
            m_captionBar.SetText(text);
    }
    const RECT button{0, 0, m_metrics.buttonWidth, m_metrics.buttonHeight};
    if (m_style & kStyleMinimizeButton) {
        SetCaptionButtonImages(m_minimizeButton, ids, PlumeSkinIdTable::kMinimizeButton);
        m_minimizeButton.Create(L"", WS_CHILD | WS_VISIBLE, button, m_hwnd, kIdMinimizeButton);
    }
    if (m_style & kStyleCloseButton) {
        SetCaptionButtonImages(m_closeButton, ids, PlumeSkinIdTable::kCloseButton);
        m_closeButton.Create(L"", WS_CHILD | WS_VISIBLE, button, m_hwnd, kIdCloseButton);
    }
}

void PlumeDialog::LayoutCaption()
{
    const RECT window = GetWindowRect();
    // The leading :: is needed because the member function of the same name hides the free one.
    const PlumeCaptionLayout l = ::LayoutCaption(m_metrics, window.right - window.left, m_captionIcon.Hwnd() != nullptr);
    // Parts whose style bit is off, or whose creation failed, have no window and are passed over.
    auto place = [](HWND part, const RECT& r, UINT extra) {
        if (part)
            ::SetWindowPos(part, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE | extra);
    };
    place(m_captionIcon.Hwnd(), l.icon, SWP_NOSIZE);
    place(m_captionBar.Hwnd(), l.bar, 0);
    place(m_closeButton.Hwnd(), l.closeButton, 0);
    place(m_minimizeButton.Hwnd(), l.minimizeButton, 0);
    // The bar's rectangle reaches under the caption buttons, so it goes to the bottom of the
    // z-order. Together with its WS_CLIPSIBLINGS style this keeps it from painting over them.
    if (m_captionBar.Hwnd())
        ::SetWindowPos(m_captionBar.Hwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// True is returned even when nothing was filled, which suppresses the default erase. Without the
// style bit the old pixels therefore stay.
bool PlumeDialog::OnEraseBkgnd(HDC dc)
{
    if (m_style & kStyleEraseBackground) {
        const RECT r = GetClientRect();
        ::FillRect(dc, &r, m_backgroundBrush);
    }
    return true;
}

void PlumeDialog::OnPaint()
{
    // The paint DC is opened before the style check because it validates the update region;
    // returning without it would make WM_PAINT arrive again and again.
    fw::PaintDc dc(m_hwnd);
    if (!(m_style & kStyleBorder))
        return;
    const bool rounded = (m_style & kStyleRoundedCorners) != 0;
    RECT r = GetClientRect();
    fw::Pen outer;
    outer.Create(PS_SOLID, 1, RGB(99, 99, 99));
    fw::Pen inner;
    inner.Create(PS_SOLID, 1, RGB(255, 255, 255));
    // With a null brush the shapes are outlines only and leave the background inside them intact.
    const auto nullBrushInDc = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    const auto outerInDc = dc.SelectObject(outer);
    if (rounded)
        dc.RoundRect(r, 14, 14);
    else
        dc.Rectangle(r);
    ::InflateRect(&r, -1, -1);
    // The white line runs one pixel inside the grey one: in a 300 x 200 client area it is drawn
    // for (1, 1) to (299, 199), with a smaller corner ellipse to follow the outer curve.
    const auto innerInDc = dc.SelectObject(inner);
    if (rounded)
        dc.RoundRect(r, 10, 10);
    else
        dc.Rectangle(r);
}

void PlumeDialog::OnSize(UINT type, int cx, int cy)
{
    Default();
    // The rounded region was cut for the full size, so it is removed while minimized and built
    // again on restore.
    if (type == SIZE_MINIMIZED) {
        if (m_style & kStyleRoundedCorners)
            ::SetWindowRgn(m_hwnd, nullptr, TRUE);
        return;
    }
    if (type != SIZE_RESTORED && type != SIZE_MAXIMIZED)
        return;
    LayoutCaption();
    if (m_style & kStyleRoundedCorners) {
        if (HRGN region = CreateRoundedDialogRegion(cx, cy)) {
            // Once SetWindowRgn succeeds the system owns the region and it must not be deleted;
            // only on failure does it still belong to this code.
            if (!::SetWindowRgn(m_hwnd, region, TRUE))
                ::DeleteObject(region);
        }
    }
    // The border follows the window's edge, so a resize needs the whole client area repainted to
    // wipe the old lines.
    if ((m_style & kStyleEraseBackground) && (m_style & kStyleBorder))
        Invalidate();
}

LRESULT PlumeDialog::OnSysCommand(WPARAM command, LPARAM)
{
    // The system uses the low four bits of the command itself, so they are masked off: 0xF032
    // becomes 0xF030, which is SC_MAXIMIZE.
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        MinimizeTopLevel();
        return 0;
    // A maximize command does not enlarge the window; it brings the top-level window back from the
    // tray state.
    case SC_MAXIMIZE:
        RestoreTopLevel();
        return 0;
    default:
        return Default();
    }
}

// The bar is repainted and the icon swapped to match the new state. The message is then passed to
// the owner or parent so that both appear active or inactive together; an owner that is itself a
// PlumeDialog passes it further up.
LRESULT PlumeDialog::OnNcActivate(WPARAM wParam, LPARAM)
{
    if (m_captionBar.Hwnd())
        m_captionBar.Invalidate();
    if (m_captionIcon.Hwnd()) {
        const int entry = wParam ? PlumeSkinIdTable::kCaptionIcon : PlumeSkinIdTable::kCaptionIcon + 1;
        m_captionIcon.SetBitmapId(m_skinIds.ids[entry]);
    }
    if (HWND other = OwnerOrParent(m_hwnd))
        ::SendMessageW(other, WM_NCACTIVATE, wParam, 0);
    return Default();
}

LRESULT PlumeDialog::OnSetText(WPARAM, LPARAM lParam)
{
    // The default handling stores the window text first; the bar then gets its own copy, with a
    // null text shown as empty.
    const LRESULT result = Default();
    if (m_captionBar.Hwnd()) {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        m_captionBar.SetText(text ? text : L"");
    }
    return result;
}

HBRUSH PlumeDialog::OnCtlColorMessage(HDC dc, HWND control, UINT type)
{
    return OnCtlColor(dc, control, type);
}

// The text background colour and the returned brush have to match, otherwise text would stand in a
// box of another colour. The brushes remain members of the dialog, so the receiver must not delete
// them.
HBRUSH PlumeDialog::OnCtlColor(HDC dc, HWND control, UINT type)
{
    switch (type) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT: {
        // A missing control handle counts as enabled.
        const bool enabled = control == nullptr || ::IsWindowEnabled(control);
        ::SetBkColor(dc, enabled ? m_editBackground : m_editBackgroundDisabled);
        ::SetTextColor(dc, enabled ? m_editText : m_editTextDisabled);
        return enabled ? m_editBrush : m_editDisabledBrush;
    }
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
        ::SetBkColor(dc, m_background);
        ::SetTextColor(dc, m_textColor);
        return m_backgroundBrush;
    default:
        return reinterpret_cast<HBRUSH>(Default());
    }
}

void PlumeDialog::OnCaptionIcon()
{
    // TrackPopupMenu expects screen coordinates, which GetWindowRect delivers; the menu opens at
    // the icon's lower left corner.
    const RECT icon = m_captionIcon.GetWindowRect();
    if (HMENU menu = ::GetSystemMenu(m_hwnd, FALSE))
        ::TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, icon.left, icon.bottom, 0, m_hwnd,
                         nullptr);
}

void PlumeDialog::OnMinimizeButton()
{
    MinimizeTopLevel();
}

void PlumeDialog::OnCloseButton()
{
    // Posting lets the button's click handling finish before the dialog starts to close.
    PostMessage(WM_CLOSE);
}

void PlumeDialog::OnMinimizeToTray(BOOL) {}

// The hook runs first, while the window is still unchanged, and only if the top-level window is a
// PlumeDialog. The window is hidden around the style change because the taskbar picks up
// WS_EX_APPWINDOW and WS_EX_TOOLWINDOW when a window is shown.
void PlumeDialog::MinimizeTopLevel()
{
    HWND top = GetTopLevelParent();
    if (!top)
        return;
    if (auto* dialog = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(top)))
        dialog->OnMinimizeToTray(TRUE);
    ::ShowWindow(top, SW_MINIMIZE);
    ::ShowWindow(top, SW_HIDE);
    const LONG_PTR ex = ::GetWindowLongPtrW(top, GWL_EXSTYLE);
    ::SetWindowLongPtrW(top, GWL_EXSTYLE, (ex & ~LONG_PTR(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);
    ::ShowWindow(top, SW_SHOW);
}

// The reverse of MinimizeTopLevel, with the same hide and show around the style change. SW_RESTORE
// comes last because SW_SHOW alone would leave the window minimized.
void PlumeDialog::RestoreTopLevel()
{
    HWND top = GetTopLevelParent();
    if (!top)
        return;
    if (auto* dialog = dynamic_cast<PlumeDialog*>(fw::Window::FromHandle(top)))
        dialog->OnMinimizeToTray(FALSE);
    ::ShowWindow(top, SW_HIDE);
    const LONG_PTR ex = ::GetWindowLongPtrW(top, GWL_EXSTYLE);
    ::SetWindowLongPtrW(top, GWL_EXSTYLE, (ex & ~LONG_PTR(WS_EX_TOOLWINDOW)) | WS_EX_APPWINDOW);
    ::ShowWindow(top, SW_SHOW);
    ::ShowWindow(top, SW_RESTORE);
}

// The control's screen rectangle is mapped to client coordinates as two points, then widened: a
// control at (10, 20) to (110, 45) gives (7, 17) to (113, 48).
RECT PlumeDialog::PanelRectFor(HWND control) const
{
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    ::InflateRect(&r, 3, 3);
    return r;
}

PlumeTab* PlumeDialog::CreateFramePanel(HWND control)
{
    auto* panel = new PlumeTab(this);
    if (!panel->CreateFrame(PanelRectFor(control), kIdFramePanel, FALSE)) {
        delete panel;
        return nullptr;
    }
    // The panel lies beneath the control: a disabled window above it would
    // swallow its clicks and paint over it.
    ::SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(panel->Hwnd(), control, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return panel;
}

// The control changes parent only after the panel exists, so a failure leaves it where it was. Its
// position (3, 3) cancels the margin added by PanelRectFor, which keeps it at its old place in the
// dialog.
PlumeTab* PlumeDialog::EmbedInFramePanel(HWND control)
{
    auto* panel = new PlumeTab(this);
    if (!panel->CreateFrame(PanelRectFor(control), kIdFramePanel, TRUE)) {
        delete panel;
        return nullptr;
    }
    ::SetParent(control, panel->Hwnd());
    ::SetWindowPos(control, nullptr, 3, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return panel;
}
