/*
 * Turns a standard button into an owner-drawn one that keeps its own check, hover, press and
 * default state. PreSubclassWindow reads the original button type into flags and then replaces it.
 * From there the message handlers update the flags, and GetDrawState folds them into a state
 * number from 0 to 8, which m_map links to an image. Clicks come back as a reflected BN_CLICKED,
 * and OnClicked changes the check through BM_SETCHECK.
 */
#include "ui/buttons/PlumeButton.h"

#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/pictures/PlumePicture.h"

#include <windowsx.h>

bool IsRadioButtonType(DWORD style)
{
    const DWORD type = style & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsToggleButtonType(DWORD style)
{
    // Tests one bit instead of listing types: BS_CHECKBOX (2), BS_AUTOCHECKBOX (3) and
    // BS_AUTO3STATE (6) carry it, while push buttons (0, 1) and radio buttons (4, 9) do not.
    return (style & BS_TYPEMASK & 0x2) != 0;
}

FW_BEGIN_MESSAGE_MAP(PlumeButton, fw::Button)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_ON(WM_SETCURSOR, OnSetCursor)
    FW_ON(WM_KILLFOCUS, OnKillFocus)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_ON(WM_CANCELMODE, OnCancelMode)
    FW_ON(WM_GETDLGCODE, OnGetDlgCode)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    FW_MESSAGE(BM_SETSTYLE, OnSetStyle)
    FW_MESSAGE(BM_SETCHECK, OnSetCheck)
    FW_MESSAGE(BM_GETCHECK, OnGetCheck)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
    FW_REFLECT_COMMAND(BN_CLICKED, OnClicked)
    FW_REFLECT_DRAWITEM(OnDrawItem)
FW_END_MESSAGE_MAP()

PlumeButton::PlumeButton()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_textColor = colors.GetColor(19);
    m_pressedTextColor = colors.GetColor(21);
    m_disabledTextColor = colors.GetColor(20);
    m_fillNormal = colors.GetColor(23);
    m_fillOther = colors.GetColor(24);
    m_backColor = colors.GetColor(22);
    m_dim[8] = true;
    // Each state starts out showing its own image; SetStateImage redirects single states later.
    for (int i = 0; i < 9; ++i)
        m_map[i] = i;
}

PlumeButton::~PlumeButton()
{
    if (m_ownsSkin)
        delete m_skin;
}

bool PlumeButton::Create(const std::wstring& caption, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    m_caption = caption;
    return fw::Button::Create(caption, style, rect, parent, id);
}

void PlumeButton::PreSubclassWindow()
{
    // Create() fills the caption beforehand; a control attached to an existing window has none yet
    // and takes the window's text.
    if (m_caption.empty())
        m_caption = GetWindowText();
    const DWORD style = GetStyle();
    m_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (IsToggleButtonType(style))
        m_toggle = true;
    if (IsRadioButtonType(style)) {
        m_radio = true;
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, kRadioMarker);
    }
    // Must come last: the button types share these bits, so after this the style no longer tells a
    // radio button or check box from a push button.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void PlumeButton::SetSkin(PlumeButtonSkin* skin, BOOL ownsSkin)
{
    // Passing the current skin again keeps it alive and only updates who owns it.
    if (m_ownsSkin && m_skin != skin)
        delete m_skin;
    m_skin = skin;
    m_ownsSkin = skin != nullptr && ownsSkin;
    m_mode = skin != nullptr ? skin->GetMode() : 0;
    m_checkSetTaken = false;
}

void PlumeButton::SetStateBitmap(UINT state, UINT bitmapId)
{
    if (state > 8)
        return;
    m_ids[state] = bitmapId;
    // Switches the drawing mode away from whatever SetSkin chose, so the later of the two calls
    // decides.
    m_mode = PlumeButtonSkin::kModeStates;
}

void PlumeButton::SetStateImage(UINT state, UINT image)
{
    if (state > 8 || image > 8)
        return;
    m_map[state] = static_cast<int>(image);
}

void PlumeButton::SetFaceBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled)
{
    SetStateBitmap(0, normal);
    SetStateBitmap(1, hover);
    SetStateBitmap(2, pressed);
    SetStateBitmap(8, disabled);
    // With the numbering of GetDrawState, selected with hover (3) shows the pressed image, default
    // (4) the normal one, default with hover (5) the hover one, and 6 and 7 the pressed one.
    const UINT borrowed[] = {2, 0, 1, 2, 2};   // states 3 to 7
    for (UINT state = 3; state <= 7; ++state)
        SetStateImage(state, borrowed[state - 3]);
}

void PlumeButton::SetIconBitmap(UINT bitmapId)
{
    m_iconId = bitmapId;
}

void PlumeButton::AddIconLayout(UINT flags)
{
    m_iconLayout |= flags;
}

void PlumeButton::SetIconOffset(int pixels)
{
    m_iconOffset = pixels;
    Invalidate();
}

void PlumeButton::SetIconTextGap(int pixels)
{
    m_iconGap = pixels;
    Invalidate();
}

void PlumeButton::SetTextColor(COLORREF color)
{
    // Overwrites all three colours, so separate pressed or disabled colours have to be set after
    // this call.
    m_textColor = m_pressedTextColor = m_disabledTextColor = color;
    Invalidate();
}

void PlumeButton::SetPressedTextColor(COLORREF color)
{
    m_pressedTextColor = color;
    Invalidate();
}

void PlumeButton::SetDisabledTextColor(COLORREF color)
{
    m_disabledTextColor = color;
    Invalidate();
}

void PlumeButton::SetBackColor(COLORREF color)
{
    m_backColor = color;
    Invalidate();
}

void PlumeButton::SetToggle(BOOL toggle)
{
    m_toggle = toggle != FALSE;
}

void PlumeButton::SetTooltipText(LPCWSTR text, BOOL activate)
{
    SetWindowTooltip(m_tooltip, m_hwnd, text, activate);
}

// Two numberings share the range. With a check set, 0 to 2 are unchecked and 3 to 5 checked, each
// as idle, hover and pressed, and 6 is disabled: checked, hovered and held down gives 3 + 2 = 5.
// Without one, selected adds 2, hover 1 and default 4, so a hovered default button is 5, and 8 is
// disabled.
int PlumeButton::GetDrawState() const
{
    if (m_checkSet) {
        if (m_disabled)
            return 6;
        const int base = m_checked ? 3 : 0;
        if (!m_hover)
            return base;
        return base + (m_mouseDown ? 2 : 1);
    }
    if (m_disabled)
        return 8;
    return (m_selected ? 2 : 0) + (m_hover ? 1 : 0) + (m_default ? 4 : 0);
}

bool PlumeButton::PreTranslateMessage(MSG& msg)
{
    if (m_tooltip.Hwnd())
        m_tooltip.RelayEvent(msg);
    // Rewritten so that the second of two fast clicks is handled as an ordinary press. Returning
    // false lets the changed message continue on its way.
    if (msg.hwnd == m_hwnd && msg.message == WM_LBUTTONDBLCLK)
        msg.message = WM_LBUTTONDOWN;
    return false;
}

// Keeps the new caption in m_caption without calling Default(), so the window's own text is not
// updated here. A null pointer clears the caption.
LRESULT PlumeButton::OnSetText(WPARAM, LPARAM lParam)
{
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    m_caption = text != nullptr ? text : L"";
    Invalidate();
    return TRUE;
}

bool PlumeButton::OnSetCursor(HWND, UINT, UINT)
{
    if (m_cursor == nullptr)
        return Default() != FALSE;
    ::SetCursor(m_cursor);
    return true;
}

void PlumeButton::ClearHover()
{
    if (m_hover) {
        m_hover = false;
        Invalidate();
    }
}

void PlumeButton::OnKillFocus(HWND)
{
    Default();
    ClearHover();
}

void PlumeButton::OnActivate(UINT state, HWND, bool)
{
    Default();
    if (state == WA_INACTIVE)
        ClearHover();
}

LRESULT PlumeButton::OnEnable(WPARAM enabled, LPARAM)
{
    const LRESULT result = Default();
    if (!enabled) {
        // Only a button that held the focus hands it on; disabling any other
        // button leaves the focus where it is.
        const bool hadFocus = m_focusAtCancel || ::GetFocus() == m_hwnd;
        // Used up here, so that focus recorded for this disabling does not count at the next one.
        m_focusAtCancel = false;
        if (hadFocus)
            PassFocusOn(m_hwnd);
        m_hover = false;
    }
    return result;
}

void PlumeButton::OnCancelMode()
{
    // Disabling sends WM_CANCELMODE while the window still has the focus.
    m_focusAtCancel = ::GetFocus() == m_hwnd;
    Default();
    m_hover = false;
    if (::GetCapture() == m_hwnd)
        ::ReleaseCapture();
}

UINT PlumeButton::OnGetDlgCode()
{
    const auto code = static_cast<UINT>(Default());
    // The dialog manager finds the default button through these codes, and an owner-drawn button
    // does not report them by itself.
    return code | (m_default ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void PlumeButton::OnMouseMove(UINT flags, POINT)
{
    Default();
    // Entering with the left button held does not start a hover, so a drag that passes over the
    // button leaves it unlit.
    if (!m_hover && (flags & MK_LBUTTON) == 0) {
        m_hover = true;
        Invalidate();
        // Windows sends WM_MOUSELEAVE only on request and drops the request once it is delivered,
        // so tracking is asked for again at each new hover.
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hwnd;
        track.dwHoverTime = HOVER_DEFAULT;
        ::TrackMouseEvent(&track);
    }
}

LRESULT PlumeButton::OnMouseLeave(WPARAM, LPARAM)
{
    ClearHover();
    return 0;
}

LRESULT PlumeButton::OnSetStyle(WPARAM style, LPARAM redraw)
{
    m_default = (style & BS_DEFPUSHBUTTON) != 0;
    // The dialog manager sends BM_SETSTYLE when the default button moves. Passing its type through
    // would end owner drawing, so only the default flag is kept, in m_default, and the type is
    // forced back.
    return DefWindowProc(BM_SETSTYLE, (style & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, redraw);
}

LRESULT PlumeButton::OnSetCheck(WPARAM check, LPARAM)
{
    if (check == BST_UNCHECKED) {
        if (m_checked) {
            m_checked = false;
            Invalidate();
        }
    } else if (check == BST_CHECKED || check == BST_INDETERMINATE) {
        if (!m_checked) {
            m_checked = true;
            Invalidate();
        }
    }
    return 0;
}

LRESULT PlumeButton::OnGetCheck(WPARAM, LPARAM)
{
    return m_checked ? BST_CHECKED : BST_UNCHECKED;
}

void PlumeButton::OnLButtonDown(UINT, POINT)
{
    // Set before Default(), which may draw the pressed look at once, because GetDrawState reads
    // this flag.
    m_mouseDown = true;
    Default();
}

void PlumeButton::OnLButtonDblClk(UINT flags, POINT pt)
{
    // A double click that did not pass a framework loop still acts as a
    // second click.
    m_mouseDown = true;
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
}

void PlumeButton::OnLButtonUp(UINT, POINT)
{
    m_mouseDown = false;
    // Copied to a local because m_hwnd cannot be read once the object is gone.
    HWND self = m_hwnd;
    Default();
    // The click may have destroyed the button (and this object).
    if (::IsWindow(self))
        ::SetFocus(self);
}

bool PlumeButton::OnClicked()
{
    if (GetParent() == nullptr)
        return false;
    // Radio comes first, so a button that also has m_toggle set stays checked when clicked again.
    if (m_radio) {
        // The siblings get posted messages while this button's check is sent, so it is checked at
        // once and the others clear when the queue is next processed.
        UncheckRadioSiblings();
        SendMessage(BM_SETCHECK, BST_CHECKED);
    } else if (m_toggle) {
        const bool checkSet = m_checkSet || (m_skin != nullptr && m_skin->IsCheckSet());
        // Without a check set the button never unchecks itself: a checked one is sent BST_CHECKED
        // again, which changes nothing.
        SendMessage(BM_SETCHECK, m_checked && checkSet ? BST_UNCHECKED : BST_CHECKED);
    }
    return false;
}

void PlumeButton::UncheckRadioSiblings()
{
    // Every radio button of the parent, whatever group it is in: the
    // program's windows hold one set of radio buttons each.
    for (HWND w = ::GetWindow(GetParent(), GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
        // PreSubclassWindow left the marker in the window's user data, since the style now says
        // only owner draw. Other code must not reuse that slot on a radio button, or it drops out
        // of this search.
        if (w != m_hwnd && ::GetWindowLongPtrW(w, GWLP_USERDATA) == kRadioMarker)
            ::PostMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}
