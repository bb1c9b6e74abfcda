/*
 * Colours an edit control, draws its frame in the non-client area and turns a paste into a message
 * to the owner. Skin sets the font and scroll bars for both a newly created control and an
 * existing one that is attached. The frame depends on the surround colour and the enabled state,
 * so OnEnable has it drawn again.
 */
#include "ui/edits/PlumeEditBox.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/scrollbars/PlumeScrollWnd.h"

#include <string>

FW_BEGIN_MESSAGE_MAP(PlumeEditBox, fw::Edit)
    FW_REFLECT_CTLCOLOR(OnCtlColor)
    FW_MESSAGE(WM_NCPAINT, OnNcPaint)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_MESSAGE(WM_PASTE, OnPaste)
FW_END_MESSAGE_MAP()

namespace {

std::wstring ClipboardText(HWND owner)
{
    std::wstring text;
    if (!::OpenClipboard(owner))
        return text;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const auto* ansi = static_cast<const char*>(::GlobalLock(data))) {
            // A length of -1 makes the count include the terminating null: "abc" gives 4, the
            // buffer is filled at that size and then cut to 3. A count of 1 is an empty text. The
            // clipboard keeps ownership of the data, so it is only unlocked.
            const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
            if (n > 1) {
                text.resize(static_cast<size_t>(n));
                ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, text.data(), n);
                text.resize(static_cast<size_t>(n - 1));
            }
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

}  // namespace

PlumeEditBox::PlumeEditBox()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_text = colors.GetColor(14);
    m_textDisabled = colors.GetColor(15);
    m_background = colors.GetColor(16);
    m_disabledFill = colors.GetColor(17);
    m_surround = colors.GetColor(1);
    m_framePen = colors.GetColor(18);
    m_brush.CreateSolid(m_background);
}

bool PlumeEditBox::Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle)
{
    // While this is set, PreSubclassWindow leaves the skinning to Create, which does it once and
    // only after success.
    m_creating = true;
    const bool created = fw::Edit::Create(style, rect, parent, id, exStyle);
    m_creating = false;
    if (created)
        Skin();
    return created;
}

void PlumeEditBox::PreSubclassWindow()
{
    if (!m_creating)
        Skin();
}

void PlumeEditBox::Skin()
{
    SetFont(GetPlumeFont(0), true);
    if (GetStyle() & (WS_HSCROLL | WS_VSCROLL))
        AttachSkinScrollBars(m_hwnd);
}

void PlumeEditBox::SetBackColor(COLORREF color)
{
    // Only stored; the new colour shows when the frame is next painted.
    m_surround = color;
}

HBRUSH PlumeEditBox::OnCtlColor(HDC dc, UINT)
{
    ::SetTextColor(dc, m_text);
    ::SetBkColor(dc, m_background);
    return m_brush;
}

// The border is drawn over with a rounded frame; the system frame is not drawn.
LRESULT PlumeEditBox::OnNcPaint(WPARAM, LPARAM)
{
    fw::WindowDc dc(m_hwnd);
    const RECT window = GetWindowRect();
    RECT outer{0, 0, window.right - window.left, window.bottom - window.top};
    RECT inner = GetClientRect();
    POINT origin = ClientToScreen(POINT{0, 0});
    ::OffsetRect(&inner, origin.x - window.left, origin.y - window.top);

    fw::Region clip;
    fw::Region client;
    // Taking the client area out of the clip region keeps the fills below from wiping out the
    // text.
    if (clip.CreateRect(outer) && client.CreateRect(inner) && clip.Combine(client, RGN_DIFF))
        dc.SelectClipRgn(clip);
    // The whole border gets the surround colour first, because the rounded rectangle leaves its
    // corners untouched.
    dc.FillSolidRect(outer, m_surround);
    fw::Pen pen;
    pen.Create(PS_SOLID, 1, m_framePen);
    fw::Brush fill;
    fill.CreateSolid(IsWindowEnabled() ? m_surround : m_disabledFill);
    const auto penInDc = dc.SelectObject(pen);
    const auto fillInDc = dc.SelectObject(fill);
    dc.RoundRect(outer, 10, 10);
    dc.SelectClipRgn(nullptr);
    return 0;
}

LRESULT PlumeEditBox::OnEnable(WPARAM, LPARAM)
{
    const LRESULT result = Default();
    // Invalidate covers only the client area, so the frame needs its own WM_NCPAINT; 1 stands for
    // the whole window.
    Invalidate();
    SendMessage(WM_NCPAINT, 1);
    return result;
}

LRESULT PlumeEditBox::OnPaste(WPARAM, LPARAM)
{
    const std::wstring text = ClipboardText(m_hwnd);
    if (!text.empty()) {
        // A child window has no owner, so the parent gets the message. The text pointer is valid
        // only until SendMessage returns; a receiver that keeps the text must copy it.
        HWND owner = ::GetWindow(m_hwnd, GW_OWNER);
        if (!owner)
            owner = GetParent();
        ::SendMessageW(owner, WM_PASTE, reinterpret_cast<WPARAM>(text.c_str()), reinterpret_cast<LPARAM>(m_hwnd));
    }
    return 0;
}
