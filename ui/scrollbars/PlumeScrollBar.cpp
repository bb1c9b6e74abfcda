/*
 * Draws a scroll bar from skin cells and turns mouse input into scroll messages for the parent.
 * Geometry is computed afresh from the stored range, so painting and hit testing follow the same
 * numbers. A press either drags the thumb, which moves m_trackPos while m_range.nPos waits for the
 * owner, or repeats a scroll code on a timer. The bar does not change nPos itself: the parent
 * answers the messages with SBM_SETSCROLLINFO. Drawing outside WM_PAINT goes straight to a client
 * DC, and needs m_skinSet.
 */
#include "ui/scrollbars/PlumeScrollBar.h"

#include "platform/framework/gdi/Dc.h"

#include <algorithm>

FW_BEGIN_MESSAGE_MAP(PlumeScrollBar, fw::ScrollBar)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_SIZE, OnSize)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
    FW_ON(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    FW_ON(WM_TIMER, OnTimer)
    FW_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_MESSAGE(SBM_SETSCROLLINFO, OnSetScrollInfo)
    FW_MESSAGE(SBM_GETSCROLLINFO, OnGetScrollInfo)
FW_END_MESSAGE_MAP()

namespace {

// Skin columns of a vertical bar; a horizontal bar's are four further on.
constexpr int kColumnFirstArrow = 0;
constexpr int kColumnSecondArrow = 1;
constexpr int kColumnThumb = 2;
constexpr int kColumnTrack = 3;
constexpr int kCap = 3;   // thumb end pieces, in pixels along the axis

bool IsArrow(int part)
{
    return part == kScrollPartLineUp || part == kScrollPartLineDown;
}

}  // namespace

void PlumeScrollBar::SetSkin(HBITMAP skin)
{
    m_skin.Borrow(skin);
    const SIZE size = m_skin.GetSize();
    // A 144 x 48 bitmap gives cells 16 wide and 16 high. The thickness comes from the width for
    // both orientations; a bar that has its window already is resized to it, keeping its length.
    m_t = size.cx / 9;
    m_rowHeight = size.cy / 3;
    if (m_hwnd) {
        const RECT r = GetRectInParent();
        const int cx = IsVertical() ? m_t : r.right - r.left;
        const int cy = IsVertical() ? r.bottom - r.top : m_t;
        SetWindowPos(nullptr, r.left, r.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Without a usable bitmap nothing is drawn (the cells would have no size).
    m_skinSet = m_skin.IsValid() && m_t > 0 && m_rowHeight > 0;
}

PlumeScrollGeometry PlumeScrollBar::Geometry() const
{
    // During a drag the thumb follows m_trackPos, so a position the owner sets meanwhile does not
    // pull it from under the mouse.
    return PlumeScrollGeometry(m_length, m_t, m_range, m_dragging ? m_trackPos : m_range.nPos);
}

RECT PlumeScrollBar::AxisRect(int begin, int end) const
{
    return IsVertical() ? RECT{0, begin, m_t, end} : RECT{begin, 0, end, m_t};
}

RECT PlumeScrollBar::PartRect(const PlumeScrollGeometry& g, int part) const
{
    int begin = 0, end = 0;
    if (!g.PartSpan(part, begin, end))
        return RECT{};
    return AxisRect(begin, end);
}

void PlumeScrollBar::DrawCell(HDC target, const RECT& to, int column, int row, int from, int length) const
{
    if (to.right <= to.left || to.bottom <= to.top || length <= 0)
        return;
    fw::Dc dc(target);
    fw::MemoryDc source(target);
    const auto skinInSource = source.SelectObject(m_skin);
    if (!IsVertical())
        column += 4;
    int sx = column * m_t;
    int sy = row * m_rowHeight;
    int sw = m_t;
    int sh = m_rowHeight;
    // from and length cut the cell along the bar's axis only; across it the whole cell is used.
    // This lets callers draw end pieces and partial tiles without squeezing them.
    if (IsVertical()) {
        sy += from;
        sh = length;
    } else {
        sx += from;
        sw = length;
    }
    dc.StretchBlt(to.left, to.top, to.right - to.left, to.bottom - to.top, source, sx, sy, sw, sh);
}

void PlumeScrollBar::DrawArrow(HDC dc, int part, int row) const
{
    const int column = part == kScrollPartLineUp ? kColumnFirstArrow : kColumnSecondArrow;
    const int cell = IsVertical() ? m_rowHeight : m_t;
    DrawCell(dc, PartRect(Geometry(), part), column, row, 0, cell);
}

void PlumeScrollBar::DrawTrack(HDC dc, int begin, int end) const
{
    const int cell = IsVertical() ? m_rowHeight : m_t;
    // The last tile is cut, not shrunk: 16 to 50 with a cell of 16 gives pieces of 16, 16 and 2.
    // The cell must be above 0 or the loop would not advance, so callers check m_skinSet first.
    for (int at = begin; at < end; at += cell) {
        const int piece = std::min(cell, end - at);
        DrawCell(dc, AxisRect(at, at + piece), kColumnTrack, 0, 0, piece);
    }
}

void PlumeScrollBar::DrawThumb(HDC dc, const PlumeScrollGeometry& g, int row) const
{
    int begin = 0, end = 0;
    g.PartSpan(kScrollPartThumb, begin, end);
    if (end <= begin)
        return;
    const int cell = IsVertical() ? m_rowHeight : m_t;
    // The ends are drawn unscaled and the cell's middle is tiled between them. With a cell of 16
    // the middle is 10, so a thumb of 30 gets 3 + 10 + 10 + 4 + 3. Geometry gives a visible thumb
    // at least 6 pixels, enough for both ends.
    DrawCell(dc, AxisRect(begin, begin + kCap), kColumnThumb, row, 0, kCap);
    DrawCell(dc, AxisRect(end - kCap, end), kColumnThumb, row, cell - kCap, kCap);
    const int middle = cell - 2 * kCap;
    if (middle <= 0)
        return;
    for (int at = begin + kCap; at < end - kCap; at += middle) {
        const int piece = std::min(middle, end - kCap - at);
        DrawCell(dc, AxisRect(at, at + piece), kColumnThumb, row, kCap, piece);
    }
}

void PlumeScrollBar::DrawAll(HDC dc) const
{
    const PlumeScrollGeometry g = Geometry();
    DrawArrow(dc, kScrollPartLineUp, 0);
    DrawArrow(dc, kScrollPartLineDown, 0);
    DrawThumb(dc, g, 0);
    int begin = 0, end = 0;
    g.PartSpan(kScrollPartPageUp, begin, end);
    DrawTrack(dc, begin, end);
    g.PartSpan(kScrollPartPageDown, begin, end);
    DrawTrack(dc, begin, end);
}

// Track parts and kScrollPartNone draw nothing, so callers may pass whatever HitTest returned.
// Rows are 0 normal, 1 mouse over, 2 pressed.
void PlumeScrollBar::DrawPart(int part, int row)
{
    if (!m_skinSet)
        return;
    fw::ClientDc dc(m_hwnd);
    if (IsArrow(part))
        DrawArrow(dc, part, row);
    else if (part == kScrollPartThumb)
        DrawThumb(dc, Geometry(), row);
}

void PlumeScrollBar::OnPaint()
{
    // Made even without a skin, since WM_PAINT keeps coming until the update region is validated.
    fw::PaintDc dc(m_hwnd);
    if (m_skinSet)
        DrawAll(dc);
}

bool PlumeScrollBar::OnEraseBkgnd(HDC)
{
    // The parts cover the bar from end to end, so erasing first would only add flicker.
    return true;
}

void PlumeScrollBar::OnSize(UINT, int cx, int cy)
{
    m_length = IsVertical() ? cy : cx;
}

// The message carries just the low 16 bits of position: 70000 arrives as 4464. During a drag the
// parent can get the full value from TrackingPosition or SBM_GETSCROLLINFO with SIF_TRACKPOS.
void PlumeScrollBar::SendScroll(UINT code, int position)
{
    ::SendMessageW(GetParent(), IsVertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position),
                   reinterpret_cast<LPARAM>(m_hwnd));
}

void PlumeScrollBar::StartRepeat()
{
    m_repeating = true;
    // Part codes equal the SB_ codes, so the pressed part is sent as it is. The first step goes
    // out at once, the timer adds the later ones.
    SendScroll(static_cast<UINT>(m_pressed));
    SetTimer(kRepeatTimer, 100);
    if (IsArrow(m_pressed))
        DrawPart(m_pressed, 2);
}

void PlumeScrollBar::StopRepeat()
{
    KillTimer(kRepeatTimer);
    m_repeating = false;
    // Reads m_pressed to restore the arrow, so callers clear m_pressed after this call. HandleMove
    // leaves it set, which lets the repeat resume when the mouse returns to the part.
    if (IsArrow(m_pressed))
        DrawPart(m_pressed, 0);
}

void PlumeScrollBar::OnLButtonDown(UINT, POINT pt)
{
    ::SetCapture(m_hwnd);
    const int part = Geometry().HitTest(Along(pt));
    if (part == kScrollPartThumb) {
        m_dragging = true;
        m_trackPos = m_range.nPos;
        m_dragStartPos = m_range.nPos;
        m_dragPoint = pt;
        ::SendMessageW(GetParent(), WM_SYSCOMMAND, IsVertical() ? SC_VSCROLL : SC_HSCROLL, 0);
    } else if (part != kScrollPartNone) {
        m_pressed = part;
        StartRepeat();
    }
}

void PlumeScrollBar::OnTimer(UINT_PTR id)
{
    if (id == kRepeatTimer && m_pressed != kScrollPartNone)
        SendScroll(static_cast<UINT>(m_pressed));
}

// A drag is left alone here: ReleaseCapture in OnLButtonUp sends this message before it returns,
// and OnLButtonUp still needs m_dragging afterwards.
LRESULT PlumeScrollBar::OnCaptureChanged(WPARAM, LPARAM)
{
    const LRESULT result = Default();
    // The capture went elsewhere (a menu, a message box): no button-up will
    // reach the bar, so a pressed part stops repeating here.
    if (m_pressed != kScrollPartNone) {
        if (m_repeating)
            StopRepeat();
        m_pressed = kScrollPartNone;
    }
    return result;
}

void PlumeScrollBar::OnMouseMove(UINT, POINT pt)
{
    HandleMove(pt, true);
}

LRESULT PlumeScrollBar::OnMouseLeave(WPARAM, LPARAM)
{
    // Leave tracking ends with the message it delivers, so the next real move must ask for it
    // again. The point -1, -1 hits no part and takes the highlight away.
    m_leaveTracked = false;
    HandleMove(POINT{-1, -1}, false);
    return 0;
}

void PlumeScrollBar::HandleMove(POINT pt, bool real)
{
    if (!m_leaveTracked && real) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hwnd, 1};
        m_leaveTracked = ::TrackMouseEvent(&track) != FALSE;
    }
    if (m_dragging) {
        // Measured from where the drag began, not from the last move, so rounding errors do not
        // add up.
        const int moved = PlumeScrollGeometry::DragPosition(m_length, m_t, m_range, m_dragStartPos,
                                                            Along(pt) - Along(m_dragPoint));
        if (moved == m_trackPos)
            return;
        int oldBegin = 0, oldEnd = 0, newBegin = 0, newEnd = 0;
        // The old span must be read before m_trackPos changes, because Geometry uses it. Track is
        // then painted over both spans and the thumb on top, which leaves no trace of the old one.
        Geometry().PartSpan(kScrollPartThumb, oldBegin, oldEnd);
        m_trackPos = moved;
        const PlumeScrollGeometry g = Geometry();
        g.PartSpan(kScrollPartThumb, newBegin, newEnd);
        if (m_skinSet) {
            fw::ClientDc dc(m_hwnd);
            DrawTrack(dc, std::min(oldBegin, newBegin), std::max(oldEnd, newEnd));
            DrawThumb(dc, g, 2);
        }
        SendScroll(SB_THUMBTRACK, moved);
        return;
    }
    if (m_pressed != kScrollPartNone) {
        // Unlike HitTest this checks both axes, so sliding off sideways also pauses the repeat. A
        // page part's rectangle shrinks as the thumb approaches, so a move may find the pointer
        // outside it.
        const RECT r = PartRect(Geometry(), m_pressed);
        const bool inside = ::PtInRect(&r, pt) != FALSE;
        if (inside && !m_repeating)
            StartRepeat();
        else if (!inside && m_repeating)
            StopRepeat();
        return;
    }
    const int part = Geometry().HitTest(Along(pt));
    if (part == m_hot)
        return;
    DrawPart(m_hot, 0);
    DrawPart(part, 1);
    m_hot = part;
}

void PlumeScrollBar::OnLButtonUp(UINT, POINT pt)
{
    ::ReleaseCapture();
    if (m_dragging) {
        int begin = 0, end = 0;
        // Taken while m_dragging is still set; afterwards Geometry would place the thumb at nPos.
        Geometry().PartSpan(kScrollPartThumb, begin, end);
        m_dragging = false;
        SendScroll(SB_THUMBPOSITION, m_trackPos);
        SendScroll(SB_ENDSCROLL);
        // Compared after the parent has handled the messages: if it did not accept the dropped
        // position, the thumb moves and its old place needs track.
        const bool moved = m_trackPos != m_range.nPos;
        m_trackPos = -1;
        // The parent may have destroyed the window while handling the messages.
        if (!m_skinSet || !m_hwnd)
            return;
        fw::ClientDc dc(m_hwnd);
        if (moved)
            DrawTrack(dc, begin, end);
        const PlumeScrollGeometry g = Geometry();
        DrawThumb(dc, g, g.HitTest(Along(pt)) == kScrollPartThumb ? 1 : 0);
        return;
    }
    if (m_pressed != kScrollPartNone) {
        if (m_repeating)
            StopRepeat();
        m_pressed = kScrollPartNone;
    }
}

void PlumeScrollBar::OnLButtonDblClk(UINT, POINT) {}

LRESULT PlumeScrollBar::OnEnable(WPARAM, LPARAM)
{
    Invalidate();
    return 0;
}

LRESULT PlumeScrollBar::OnSetScrollInfo(WPARAM redraw, LPARAM lParam)
{
    const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
    if (!info)
        return 0;
    // Fields outside fMask keep their values, so an owner can move the position without repeating
    // range and page.
    if (info->fMask & SIF_PAGE)
        m_range.nPage = static_cast<int>(info->nPage);
    if (info->fMask & SIF_POS)
        m_range.nPos = info->nPos;
    if (info->fMask & SIF_RANGE) {
        m_range.nMin = info->nMin;
        m_range.nMax = info->nMax;
    }
    if (redraw && m_skinSet) {
        fw::ClientDc dc(m_hwnd);
        // The arrows do not depend on the range, so a redraw covers only track and thumb.
        const PlumeScrollGeometry g = Geometry();
        int begin = 0, end = 0;
        g.PartSpan(kScrollPartPageUp, begin, end);
        DrawTrack(dc, begin, end);
        g.PartSpan(kScrollPartPageDown, begin, end);
        DrawTrack(dc, begin, end);
        DrawThumb(dc, g, m_hot == kScrollPartThumb ? 1 : 0);
    }
    return 1;
}

LRESULT PlumeScrollBar::OnGetScrollInfo(WPARAM, LPARAM lParam)
{
    auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
    if (!info)
        return 0;
    if (info->fMask & SIF_PAGE)
        info->nPage = static_cast<UINT>(m_range.nPage);
    if (info->fMask & SIF_POS)
        info->nPos = m_range.nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = m_dragging ? m_trackPos : m_range.nPos;
    if (info->fMask & SIF_RANGE) {
        info->nMin = m_range.nMin;
        info->nMax = m_range.nMax;
    }
    return 1;
}
