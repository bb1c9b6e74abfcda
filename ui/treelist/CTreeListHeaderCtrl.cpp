/*
 * Paints the headings of a tree-list and turns mouse input on them into column resizes, heading
 * moves and fit-to-content. A left press picks one of two modes, resizing or dragging, and stores
 * the column in m_column; mouse moves feed that mode, and button-up or WM_CANCELMODE ends it. Hit
 * tests run on a fresh list of spans taken from the owner, so order and widths have a single
 * source. Client x plus the owner's horizontal scroll position gives the x used for column
 * tracking, and painting subtracts the same amount.
 */
#include "ui/treelist/CTreeListHeaderCtrl.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Exceptions.h"
#include "resources/skin/SkinIds.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/CTreeListDC.h"
#include "ui/treelist/TreeListResources.h"
#include "platform/framework/windows/Module.h"

#include <cstdlib>

FW_BEGIN_MESSAGE_MAP(CTreeListHeaderCtrl, fw::Window)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(HDM_LAYOUT, OnLayout)
    FW_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    FW_MESSAGE(WM_RBUTTONDOWN, OnRButtonDown)
    FW_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
    FW_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
    FW_MESSAGE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
    FW_MESSAGE(WM_CANCELMODE, OnCancelMode)
    FW_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
FW_END_MESSAGE_MAP()

CTreeListHeaderCtrl::CTreeListHeaderCtrl()
    : m_colours{0x808080, ::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNHIGHLIGHT),
                ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNTEXT)}
{
    // The stock font serves until RefreshFont succeeds in copying the owner's.
    m_font.Borrow(static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT)));
    HINSTANCE module = fw::ResourceModule();
    m_cursors[0] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_DIVIDER));
    m_cursors[1] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_DIVIDER_HIDDEN));
    // Without CS_DBLCLKS the window would get no double-click messages and FitOnDoubleClick would
    // never run.
    RegisterTreeListWindowClass(kClassName, CS_DBLCLKS | CS_VREDRAW | CS_HREDRAW,
                                reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1)));
}

CTreeListHeaderCtrl::~CTreeListHeaderCtrl()
{
    m_ghost.reset();
    m_marker.reset();
    if (m_hwnd != nullptr)
        DestroyWindow();
    for (HCURSOR c : m_cursors)
        if (c != nullptr)
            ::DestroyCursor(c);
}

bool CTreeListHeaderCtrl::MakeImageLists()
{
    // The 8 and 16 match the pixel widths PaintHeadingContent sets aside for a mark and a picture.
    return LoadTreeListImages(m_marks, IDB_TREELIST_HEADER_MARKS, 8) &&
           LoadTreeListImages(m_pictures, IDB_TREELIST_HEADER_PICTURES, 16);
}

BOOL CTreeListHeaderCtrl::Create(UINT headerStyle, const RECT& rect, CTreeListCtrl* owner, UINT id)
{
    m_owner = owner;
    m_style = headerStyle;
    // Set before the window is made, so that PreSubclassWindow leaves the image lists to Create,
    // which can report a failure as FALSE. In that case the window itself already exists.
    m_createdByCreate = true;
    if (!fw::Window::Create(kClassName, L"", WS_CHILD | WS_VISIBLE | 0x20 | headerStyle, rect, owner->Hwnd(), id))
        return FALSE;
    return MakeImageLists() ? TRUE : FALSE;
}

void CTreeListHeaderCtrl::PreSubclassWindow()
{
    // A window attached without Create has no return value to carry a failure, hence the
    // exception.
    if (!m_createdByCreate && !MakeImageLists())
        throw fw::MemoryException();
}

UINT CTreeListHeaderCtrl::SetStyle(UINT style)
{
    // Only stores the bits. Bit 0x1 decides whether GetHeight is m_height or 0, so a change to it
    // shows in the window's size only after the next HDM_LAYOUT.
    const UINT old = m_style;
    m_style = style;
    return old;
}

int CTreeListHeaderCtrl::SetHeight(int height)
{
    const int old = m_height;
    if (height == -1) {
        // lf starts zeroed, so a font that fills in nothing ends at 20. A height of -13 gives 19,
        // and 16 gives 22. The result is kept even while style bit 0x1 is off and GetHeight
        // reports 0.
        LOGFONTW lf{};
        m_font.GetLogFont(lf);
        const int h = lf.lfHeight;
        height = h > 0 ? h + 6 : (h < 0 ? 6 - h : 20);
    }
    m_height = height;
    return old;
}

void CTreeListHeaderCtrl::SetColors(COLORREF face, COLORREF edge)
{
    // Slots 2 and 3 are the two edge colours of the raised frames, so giving them one value draws
    // a flat outline. Slot 4 is left alone.
    m_colours[0] = m_colours[1] = face;
    m_colours[2] = m_colours[3] = edge;
    if (m_hwnd != nullptr)
        Invalidate();
}

void CTreeListHeaderCtrl::RefreshFont()
{
    if (m_hwnd == nullptr || GetParent() == nullptr || m_owner == nullptr)
        return;
    // The header makes its own font from the owner's description and keeps the old one if any step
    // fails. m_height does not follow; SetHeight(-1) has to come after this to match the new font.
    LOGFONTW lf{};
    fw::Font source;
    source.Borrow(m_owner->GetFont());
    if (source.GetLogFont(lf)) {
        fw::Font font;
        if (font.Create(lf))
            m_font = std::move(font);
    }
}

// DT_CALCRECT measures without drawing. Painting takes 8 pixels off a heading that has no mark or
// picture (1 + 2 + 3 in PaintHeading, 1 + 1 in PaintHeadingContent), so the 10 added here leave 2
// spare: text 40 wide asks for 50.
int CTreeListHeaderCtrl::HeadingWidth(int column) const
{
    const std::wstring& heading = m_owner->Column(column).heading;
    fw::InfoContext ic;
    const fw::SelectedObject fontInDc(ic.Get(), m_font.Get());
    RECT measured{0, 0, 0, 0};
    ::DrawTextW(ic.Get(), heading.c_str(), static_cast<int>(heading.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
    // One pixel each side inside the heading, the divider and a little air.
    return static_cast<int>(measured.right - measured.left) + 2 + 2 + 6;
}

BOOL CTreeListHeaderCtrl::SetColumnText(int column, LPCWSTR text)
{
    m_owner->Column(column).SetText(text);
    return TRUE;
}

LRESULT CTreeListHeaderCtrl::OnLayout(WPARAM, LPARAM lParam)
{
    // The sender's rectangle is trimmed in place, so it learns what the header took. With height
    // 20, a rectangle from 0 to 300 comes back as 0 to 20, while one only 12 high stays as it is.
    RECT& rect = *reinterpret_cast<RECT*>(lParam);
    if (rect.bottom - rect.top >= GetHeight())
        rect.bottom = rect.top + GetHeight();
    MoveWindow(rect, true);
    return TRUE;
}

static POINT PointOf(LPARAM lParam)
{
    // The casts to short keep the sign. With the mouse captured, the pointer can be left of the
    // window: x = -5 arrives as 0xFFFB and would otherwise read as 65531.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

std::vector<HeadingSpan> CTreeListHeaderCtrl::Spans() const
{
    std::vector<HeadingSpan> spans;
    if (m_owner == nullptr)
        return spans;
    for (int c : m_owner->DisplayOrder()) {
        const CTreeListColumnInfo& info = m_owner->Column(c);
        spans.push_back(HeadingSpan{c, info.width, info.format});
    }
    return spans;
}

void CTreeListHeaderCtrl::Redraw()
{
    // Layout comes first so that the repaint sees the new widths. RDW_UPDATENOW paints before
    // returning, which lets the columns follow the pointer during a resize. Needs a non-null
    // m_owner.
    m_owner->RecalcLayout();
    ::RedrawWindow(m_owner->Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT CTreeListHeaderCtrl::OnLButtonDown(WPARAM, LPARAM lParam)
{
    if (m_owner != nullptr)
        m_owner->SetFocus();
    const LRESULT result = Default();
    // A further press during a resize or move must not replace m_column or the press point.
    if (m_owner == nullptr || m_resizing || m_dragging)
        return result;
    const POINT p = PointOf(lParam);
    const int s = m_owner->GetScrollPosition(SB_HORZ);
    const std::vector<HeadingSpan> spans = Spans();
    // Dividers are tested before headings, so a press where both would match resizes instead of
    // starting a move.
    const DividerHit divider = HitDivider(spans, s, GetHeight(), p.x, p.y);
    if (divider.column >= 0) {
        m_resizing = true;
        m_column = divider.column;
        ::SetCapture(m_hwnd);
        m_whichCursor = divider.kind == 2 ? 1 : 0;
        ::SetCursor(m_cursors[m_whichCursor]);
        // BeginTrack, Track and EndTrack must all get x with the scroll position added: client x
        // 50 at scroll 100 is 150.
        m_owner->Column(m_column).BeginTrack(p.x + s);
        return result;
    }
    // Moving headings needs style bit 0x2 or 0x4; OnMouseMove uses 0x4 to let the ghost follow the
    // pointer vertically too.
    if (!(m_style & 0x6))
        return result;
    const HeadingHit heading = HitHeading(spans, s, GetHeight(), p.x, p.y);
    if (heading.column < 0 || heading.zones == 0)
        return result;
    m_column = heading.column;
    m_dragging = true;
    ::SetCapture(m_hwnd);
    m_press = p;
    int left = -s;
    for (const HeadingSpan& span : spans) {
        if (span.column == m_column)
            break;
        left += span.width;
    }
    // The offset leads from the pointer to the heading's top left corner. With widths 80 and 60,
    // no scroll and a press at (90, 5), left is 80 and the offset is (-10, -5), so a pointer at x
    // = 130 puts the ghost at 120.
    m_offset = POINT{left - p.x, -p.y};
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return result;
}

LRESULT CTreeListHeaderCtrl::OnRButtonDown(WPARAM, LPARAM)
{
    if (m_owner != nullptr)
        m_owner->SetFocus();
    return Default();
}

LRESULT CTreeListHeaderCtrl::OnMouseMove(WPARAM, LPARAM lParam)
{
    if (m_owner == nullptr)
        return Default();
    m_owner->GetTipCtrl()->HideTip();
    const POINT p = PointOf(lParam);
    const int s = m_owner->GetScrollPosition(SB_HORZ);
    if (m_resizing) {
        m_owner->Column(m_column).Track(p.x + s);
        Redraw();
        return 0;
    }
    if (m_dragging) {
        const std::vector<HeadingSpan> spans = Spans();
        const int target = HitInsertion(spans, s, GetHeight(), p.x, p.y);
        if (target == kInsertNone) {
            HideWindowNoActivate(m_marker.get());
        } else {
            // Made on first need. If Create fails, m_marker stays null and the next move tries
            // again.
            if (!m_marker) {
                auto marker = std::make_unique<CTLHDropWnd>();
                if (marker->Create(this))
                    m_marker = std::move(marker);
            }
            // The marker goes to the right edge of the target column, or to the start of the first
            // for kInsertFirst. With widths 80, 60 and 40, the second column gives 140, or client
            // x 110 at scroll 30.
            int x = 0;
            if (target != kInsertFirst)
                for (const HeadingSpan& span : spans) {
                    x += span.width;
                    if (span.column == target)
                        break;
                }
            if (m_marker)
                m_marker->MoveTo(ClientToScreen(POINT{x - s, 0}).x, ClientToScreen(POINT{x - s, 0}).y);
        }
        const int cx = ::GetSystemMetrics(SM_CXDRAG);
        const int cy = ::GetSystemMetrics(SM_CYDRAG);
        // The ghost appears once the pointer has gone beyond the system's drag distance on either
        // axis. After that the distance no longer matters, so moving back does not stop it.
        if (!m_ghost && std::abs(p.x - m_press.x) <= cx && std::abs(p.y - m_press.y) <= cy)
            return 0;
        // Without 0x4 the press y cancels the y of m_offset, which keeps the ghost level with the
        // top of the header.
        const int dy = (m_style & 0x4) ? p.y : m_press.y;
        const POINT topLeft = ClientToScreen(POINT{p.x + m_offset.x, dy + m_offset.y});
        const int w = m_owner->Column(m_column).width;
        if (!m_ghost) {
            auto ghost = std::make_unique<CTLHDragWnd>();
            if (ghost->Create(topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + GetHeight(), this, m_column)) {
                ghost->Show();
                m_ghost = std::move(ghost);
            }
        } else {
            m_ghost->SetWindowPos(HWND_TOP, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return 0;
    }
    const DividerHit divider = HitDivider(Spans(), s, GetHeight(), p.x, p.y);
    if (divider.column >= 0) {
        // WM_SETCURSOR comes before WM_MOUSEMOVE, so a cursor set here replaces the one chosen
        // there.
        m_whichCursor = divider.kind == 2 ? 1 : 0;
        ::SetCursor(m_cursors[m_whichCursor]);
    }
    return Default();
}

void CTreeListHeaderCtrl::EndResize(int x)
{
    m_resizing = false;
    // The final width has to be in the column before Redraw lays out again. Capture is released
    // only if this window still holds it.
    m_owner->Column(m_column).EndTrack(x + m_owner->GetScrollPosition(SB_HORZ));
    Redraw();
    if (::GetCapture() == m_hwnd)
        ::ReleaseCapture();
}

void CTreeListHeaderCtrl::EndDrag(POINT p)
{
    // Cleared before the repaint so the heading is no longer drawn as pressed. m_column must last
    // until MoveHeading has used it.
    m_dragging = false;
    if (::GetCapture() == m_hwnd)
        ::ReleaseCapture();
    HideWindowNoActivate(m_ghost.get());
    HideWindowNoActivate(m_marker.get());
    m_ghost.reset();
    m_marker.reset();
    // The target is passed on unfiltered, kInsertNone included, so MoveHeading decides what that
    // does to the order.
    const int target = HitInsertion(Spans(), m_owner->GetScrollPosition(SB_HORZ), GetHeight(), p.x, p.y);
    MoveHeading(m_owner->DisplayOrder(), m_column, target);
    m_column = -1;
    Invalidate();
    m_owner->Invalidate();
}

LRESULT CTreeListHeaderCtrl::OnLButtonUp(WPARAM, LPARAM lParam)
{
    if (m_owner != nullptr && m_resizing)
        EndResize(PointOf(lParam).x);
    else if (m_owner != nullptr && m_dragging)
        EndDrag(PointOf(lParam));
    return Default();
}

LRESULT CTreeListHeaderCtrl::OnLButtonDblClk(WPARAM, LPARAM lParam) { return FitOnDoubleClick(-2, lParam); }

LRESULT CTreeListHeaderCtrl::OnRButtonDblClk(WPARAM, LPARAM lParam) { return FitOnDoubleClick(-1, lParam); }

LRESULT CTreeListHeaderCtrl::FitOnDoubleClick(int fit, LPARAM lParam)
{
    const LRESULT result = Default();
    // The second press of a double click arrives as this message in place of a button-down, so
    // normally no resize is running here. The test covers a double click of one button while the
    // other holds a resize or move.
    if (m_owner == nullptr || m_resizing || m_dragging)
        return result;
    const POINT p = PointOf(lParam);
    const DividerHit divider = HitDivider(Spans(), m_owner->GetScrollPosition(SB_HORZ), GetHeight(), p.x, p.y);
    if (divider.column >= 0) {
        m_owner->SetColumnWidth(divider.column, fit, 0, 0);
        Redraw();
    }
    return result;
}

LRESULT CTreeListHeaderCtrl::OnCancelMode(WPARAM, LPARAM)
{
    if (m_owner != nullptr && (m_resizing || m_dragging)) {
        // The message carries no position, so the cursor's is used. The operation is completed
        // there, not undone: a resize keeps its width and a move still goes to MoveHeading.
        POINT p{};
        ::GetCursorPos(&p);
        p = ScreenToClient(p);
        if (m_resizing)
            EndResize(p.x);
        else
            EndDrag(p);
    }
    return Default();
}

void CTreeListHeaderCtrl::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    RECT clip{};
    if (::GetClipBox(paint.Get(), &clip) == NULLREGION || ::IsRectEmpty(&clip))
        return;
    // Declared after paint, so it is destroyed first and its bitmap is copied while the paint DC
    // is still open.
    CTreeListDC dc(paint.Get());
    const RECT client = GetClientRect();
    const bool bar = m_owner != nullptr && (m_owner->GetStyle() & TLC_BKGNDCOLOR);
    fw::Dc d(dc.Get());
    if (bar) {
        d.FillSolidRect(client, m_colours[0]);
    } else {
        d.FillSolidRect(client, m_colours[1]);
        DrawRaisedFrame(dc.Get(), client, m_colours[2], m_colours[3]);
    }
    if (m_owner == nullptr || m_owner->GetColumnsWidth() == 0)
        return;
    const int s = m_owner->GetScrollPosition(SB_HORZ);
    // All columns together form one raised panel shifted by the scroll position: 300 wide at
    // scroll 30 spans -30 to 270. The headings then add only the edges between them.
    const RECT all{-s, 0, m_owner->GetColumnsWidth() - s, client.bottom};
    d.FillSolidRect(all, m_colours[1]);
    DrawRaisedFrame(dc.Get(), all, m_colours[2], m_colours[3]);
    const auto& order = m_owner->DisplayOrder();
    int x = -s;
    for (size_t k = 0; k < order.size(); ++k) {
        const int w = m_owner->Column(order[k]).width;
        const RECT r{x, 0, x + w, GetHeight()};
        // x advances before the visibility test, so skipped headings still push the later ones to
        // their places.
        x += w;
        if (w != 0 && r.right > client.left && r.left < client.right)
            PaintHeading(dc.Get(), order[k], r, k == 0, k + 1 == order.size());
    }
}

void CTreeListHeaderCtrl::PaintHeading(HDC dc, int column, const RECT& rect, bool first, bool last)
{
    const bool pressed = m_dragging && column == m_column;
    if (pressed && rect.bottom > rect.top) {
        HBRUSH blue = ::CreateSolidBrush(RGB(0, 0, 255));
        ::FrameRect(dc, &rect, blue);
        ::DeleteObject(blue);
    }
    // The band loses 2 pixels at top and bottom, so 5 is the smallest height that leaves any of
    // it. The first heading's left edge and the last one's right edge are left to the panel frame
    // from OnPaint.
    if (rect.bottom - rect.top >= 5 && !pressed) {
        RECT band{rect.left, rect.top + 2, rect.right, rect.bottom - 2};
        if (!first) {
            RECT left = band;
            left.right = left.left + 2;
            ::DrawEdge(dc, &left, BDR_RAISEDINNER, BF_LEFT);
        }
        if (!last) {
            RECT right = band;
            right.left = right.right - 2;
            ::DrawEdge(dc, &right, BDR_RAISEDINNER, BF_RIGHT);
        }
    }
    // The pressed heading's content sits one pixel further right and down. For a heading from 0 to
    // 100, content runs from 2 to 96 normally and from 3 to 97 when pressed.
    RECT r = pressed ? RECT{rect.left + 1, rect.top + 1, rect.right, rect.bottom}
                     : RECT{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    r.left += 2;
    r.right -= 3;
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    PaintHeadingContent(dc, column, r, rect);
}

void CTreeListHeaderCtrl::PaintHeadingContent(HDC dc, int column, RECT r, const RECT& clip)
{
    const CTreeListColumnInfo& info = m_owner->Column(column);
    // RestoreDC at the end undoes the clip, text colour and background mode, so every path has to
    // reach it. In between, r shrinks as the mark and then the picture take their space, and the
    // text gets the rest.
    const int save = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    const auto& marked = m_owner->MarkedColumns();
    if ((info.format & 0x200000) && !marked.empty()) {
        int image = 0;
        for (size_t i = 0; i < marked.size(); ++i)
            if (marked[i] == column)
                image = (info.format & 0x1000000) ? (i == 0 ? 1 : 3) : (i == 0 ? 2 : 4);
        ::ImageList_Draw(m_marks.Get(), image, dc, r.right - 8, r.top + (r.bottom - r.top - 16) / 2, ILD_TRANSPARENT);
        r.right -= 8;
    }
    if ((info.format & 0x400000) && info.image >= 0) {
        const int y = r.top + (r.bottom - r.top - 16) / 2;
        if (info.format & 0x40000) {
            ::ImageList_Draw(m_pictures.Get(), info.image, dc, r.left + (r.right - r.left - 16) / 2, y, ILD_TRANSPARENT);
            // A centred picture leaves no width, so the test before the text fails and the heading
            // shows the picture alone.
            r.right = r.left;
        } else if (info.format & 0x20000) {
            ::ImageList_Draw(m_pictures.Get(), info.image, dc, r.right - 16, y, ILD_TRANSPARENT);
            r.right -= 16;
        } else {
            ::ImageList_Draw(m_pictures.Get(), info.image, dc, r.left, y, ILD_TRANSPARENT);
            r.left += 16;
        }
    }
    r.left += 1;
    r.right -= 1;
    if ((info.format & 0x100000) && r.right > r.left) {
        UINT flags = DT_SINGLELINE;
        if (info.format & 0x1)
            flags |= DT_LEFT | DT_WORD_ELLIPSIS;
        else if (info.format & 0x2)
            flags |= DT_RIGHT;
        else
            flags |= DT_CENTER;
        // With 0x10 and not 0x20 no vertical flag is added, and DrawText then places the text at
        // the top.
        if (info.format & 0x20)
            flags |= DT_BOTTOM;
        else if (!(info.format & 0x10))
            flags |= DT_VCENTER;
        const fw::SelectedObject fontInDc(dc, m_font.Get());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
        std::wstring text = info.heading;
        ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, flags);
    }
    ::RestoreDC(dc, save);
}
