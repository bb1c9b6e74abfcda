/*
 * Paints a caption from two images, one per look, and moves the parent window while the bar is
 * dragged. The first paint builds both images through Prepare and BuildLook; later paints only
 * copy the one that fits the activation state and draw the text over it. Piece ids therefore have
 * to be set before the first paint, since the images are not built again. A drag runs from button
 * down through mouse moves to button up or loss of capture, with m_dragging as its state.
 */
#include "ui/dialogs/PlumeTitleBar.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

FW_BEGIN_MESSAGE_MAP(PlumeTitleBar, fw::Static)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(WM_NCHITTEST, OnNcHitTest)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
    FW_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
FW_END_MESSAGE_MAP()

PlumeTitleBar::PlumeTitleBar() : m_textColor(GetPlumeColorTable().GetColor(50)) {}

void PlumeTitleBar::SetPieceBitmaps(UINT look, UINT middle, UINT left, UINT right)
{
    if (look > 1)
        return;
    m_pieces[look] = {middle, left, right};
}

void PlumeTitleBar::SetText(const std::wstring& text)
{
    m_text = text;
    if (m_hwnd)
        Invalidate();
}

bool PlumeTitleBar::BuildLook(HDC windowDc, int look, fw::Bitmap& image) const
{
    const int w = m_client.right - m_client.left;
    const int h = m_client.bottom - m_client.top;
    // The image is made compatible with the window's DC; a fresh memory DC holds a monochrome
    // bitmap, and an image made from it would lose its colours.
    if (!image.CreateCompatible(windowDc, w, h))
        return false;
    fw::MemoryDc target(windowDc);
    const auto imageInTarget = target.SelectObject(image);
    // A piece whose bitmap does not load is left out.
    auto draw = [&](const fw::Bitmap& piece, int left, int right) {
        if (!piece.IsValid())
            return;
        fw::MemoryDc source(windowDc);
        const auto pieceInSource = source.SelectObject(piece);
        const SIZE size = piece.GetSize();
        target.StretchBlt(left, 0, right - left, h, source, 0, 0, size.cx, size.cy);
    };
    const Pieces& p = m_pieces[look];
    fw::Bitmap left, middle, right;
    left.Attach(LoadSkinBitmap(p.left));
    middle.Attach(LoadSkinBitmap(p.middle));
    right.Attach(LoadSkinBitmap(p.right));
    // The side pieces keep their width and the middle is stretched between them: in a bar 200 wide
    // with sides of 10 and 20, the middle covers 10 to 180. A missing side counts as width 0, so
    // the middle then reaches that edge.
    const int leftEnd = left.IsValid() ? left.GetSize().cx : 0;
    const int rightStart = right.IsValid() ? w - right.GetSize().cx : w;
    draw(left, 0, leftEnd);
    draw(right, rightStart, w);
    draw(middle, leftEnd, rightStart);
    return true;
}

bool PlumeTitleBar::Prepare()
{
    m_parent = GetParent();
    if (!m_parent)
        return false;
    RECT parentRect{};
    ::GetWindowRect(m_parent, &parentRect);
    m_client = GetClientRect();
    fw::ClientDc dc(m_hwnd);
    for (int look = 0; look < 2; ++look)
        if (!BuildLook(dc, look, m_images[look]))
            return false;
    // Set only after both looks are built, so a failure leaves the next paint to try again. The
    // one-pixel move of the parent up and left likewise happens once.
    m_prepared = true;
    ::SetWindowPos(m_parent, nullptr, parentRect.left - 1, parentRect.top - 1, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void PlumeTitleBar::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    if (!m_prepared && !Prepare())
        return;
    const bool active = ::GetActiveWindow() == GetTopLevelParent();
    const fw::Bitmap& image = m_images[active ? 0 : 1];
    fw::MemoryDc source(dc);
    const auto imageInSource = source.SelectObject(image);
    const SIZE size = image.GetSize();
    dc.BitBlt(0, 0, size.cx, size.cy, source, 0, 0);
    if (m_text.empty())
        return;
    const auto fontInDc = dc.SelectObject(GetPlumeFont(1));
    dc.SetTextColor(m_textColor);
    dc.SetBkMode(TRANSPARENT);
    RECT r = GetClientRect();
    // The indent comes before the format is chosen, so the overflow test uses the width really
    // left: in a bar 200 wide, a caption of 198 exceeds 195 and gets the ellipsis.
    r.left += 5;
    dc.DrawText(m_text, r, CaptionTextFormat(dc.Get(), m_text, r, GetStyle()));
}

// A caption wider than its bar starts at the left and ends in an ellipsis:
// centred or right-aligned, its beginning would be cut off instead.
UINT PlumeTitleBar::CaptionTextFormat(HDC dc, const std::wstring& text, const RECT& r, DWORD style)
{
    const UINT format = DT_SINGLELINE | DT_VCENTER;
    // DT_CALCRECT draws nothing and sets the right edge of this copy to the text's end. The
    // caption font must already be selected into the DC, or the measured width is wrong.
    RECT needed = r;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, format | DT_CALCRECT);
    if (needed.right - needed.left > r.right - r.left)
        return format | DT_END_ELLIPSIS;
    if ((style & SS_TYPEMASK) == SS_CENTER)
        return format | DT_CENTER;
    if ((style & SS_TYPEMASK) == SS_RIGHT)
        return format | DT_RIGHT;
    return format;
}

// A static control lets the mouse through to its parent; the caption bar
// takes it, so it can be dragged.
LRESULT PlumeTitleBar::OnNcHitTest(WPARAM, LPARAM)
{
    return HTCLIENT;
}

void PlumeTitleBar::OnLButtonDown(UINT, POINT pt)
{
    if (HWND parent = GetParent()) {
        ::SetCapture(m_hwnd);
        m_dragStart = pt;
        ::GetWindowRect(parent, &m_parentRect);
        m_dragging = true;
    }
    Default();
}

void PlumeTitleBar::OnMouseMove(UINT, POINT pt)
{
    if (m_dragging) {
        // The point is relative to the bar, which moves along with its parent. With a start at x
        // 30 and the pointer now at 34, the parent moves by 4 and the pointer is at 30 again, so
        // m_dragStart stays fixed while m_parentRect adds up the steps.
        m_parentRect.left += pt.x - m_dragStart.x;
        m_parentRect.top += pt.y - m_dragStart.y;
        ::SetWindowPos(GetParent(), nullptr, m_parentRect.left, m_parentRect.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Default();
}

void PlumeTitleBar::EndDrag()
{
    m_dragging = false;
    // Capture that has passed to another window is left alone. ReleaseCapture sends
    // WM_CAPTURECHANGED back to this bar, which finds the drag already ended.
    if (::GetCapture() == m_hwnd)
        ::ReleaseCapture();
}

void PlumeTitleBar::OnLButtonUp(UINT, POINT)
{
    EndDrag();
    Default();
}

LRESULT PlumeTitleBar::OnCaptureChanged(WPARAM, LPARAM)
{
    // Also ends a drag when another window takes the capture and no button-up arrives here.
    m_dragging = false;
    return Default();
}
