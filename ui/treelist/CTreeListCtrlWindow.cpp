// Window side of CTreeListCtrl: class, children, layout and scrolling.
#include "platform/framework/windows/Exceptions.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/TreeListResources.h"
#include "platform/framework/windows/Module.h"

#include <algorithm>

// Routes window messages to the control, creates its child windows and keeps layout and scroll
// bars in step with the content. PreSubclassWindow leads to CreateChildren, and RecalcLayout does
// nothing until the children are made. RecalcLayout then sets the bars and m_itemArea, on which
// PageRows and EnsureVisible rely. The scroll positions live in the window's own scroll bars, in
// rows vertically and in pixels horizontally; user input and EnsureVisible move them through
// ScrollTo.
FW_BEGIN_MESSAGE_MAP(CTreeListCtrl, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_MESSAGE(WM_ENABLE, OnEnable)
    FW_ON(WM_SIZE, OnSize)
    FW_ON(WM_HSCROLL, OnHScroll)
    FW_ON(WM_VSCROLL, OnVScroll)
    FW_ON(WM_MOUSEWHEEL, OnMouseWheel)
    FW_ON(WM_MOUSEMOVE, OnMouseMove)
    FW_MESSAGE(WM_LBUTTONDOWN, OnLButtonDownRaw)
    FW_ON(WM_LBUTTONUP, OnLButtonUp)
    FW_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClkRaw)
    FW_MESSAGE(WM_RBUTTONDOWN, OnRButtonDownRaw)
    FW_MESSAGE(WM_RBUTTONDBLCLK, OnRButtonDownRaw)
    FW_ON(WM_SETFOCUS, OnSetFocus)
    FW_ON(WM_KILLFOCUS, OnKillFocus)
    FW_MESSAGE(WM_CANCELMODE, OnCancelMode)
    FW_MESSAGE(WM_DESTROY, OnDestroy)
    FW_ON(WM_GETDLGCODE, OnGetDlgCode)
    FW_MESSAGE(WM_GETFONT, OnGetFont)
    FW_ON(WM_SETCURSOR, OnSetCursor)
    FW_ON(WM_TIMER, OnTimer)
FW_END_MESSAGE_MAP()

bool RegisterTreeListClass()
{
    try {
        // CS_DBLCLKS is needed for the double-click messages in the map to arrive at all.
        RegisterTreeListWindowClass(CTreeListCtrl::kClassName, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                    reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(5)));
        return true;
    } catch (const fw::ResourceException&) {
        return false;
    }
}

CTreeListCtrl::CTreeListCtrl()
    : m_root(std::make_unique<CTreeListItem>(1)),
      m_colours{0xFFFFE0, 0xFCFCFC, 0xF0F0F0, 0xF8F8F8, 0xC0C080, 0xCCCCCC, 0xC0C0C0, 0xC8C8C8, 0xC39D87, 0xC39D87,
                0xC39D87, 0xF0E4C7, 0, 0, 0, 0, 0, 0x00FF00, 0xD0D0D0, 0x808080}
{
    m_root->state |= TLIS_EXPANDED | TLIS_EXPANDEDONCE;
    m_font.Borrow(static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT)));
    HINSTANCE module = fw::ResourceModule();
    m_cursors[0] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_EXPAND));
    m_cursors[1] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_CHECK));
    m_cursors[2] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_LOCK));
    m_dropCursors[0] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_DROP_COPY));
    m_dropCursors[1] = ::LoadCursorW(module, MAKEINTRESOURCEW(IDC_TREELIST_DROP_NONE));
    if (!RegisterTreeListClass())
        throw fw::ResourceException("cannot register TreeList.TreeListCtrl");
}

CTreeListCtrl::~CTreeListCtrl()
{
    m_dragWnd.reset();
    m_dropWnd.reset();
    if (m_header.Hwnd() != nullptr)
        m_header.DestroyWindow();
    if (m_tip.Hwnd() != nullptr)
        m_tip.DestroyWindow();
    // Detached before the items go, so no window message is handled while the tree is taken apart.
    if (m_hwnd != nullptr)
        UnsubclassWindow();
    // Items go without notifications: the window is gone.
    while (m_root->firstChild != nullptr) {
        CTreeListItem* top = m_root->firstChild;
        Unlink(top);
        DestroySubtree(top);
    }
    for (HCURSOR& c : m_cursors)
        if (c != nullptr)
            ::DestroyCursor(c);
    for (HCURSOR& c : m_dropCursors)
        if (c != nullptr)
            ::DestroyCursor(c);
    while (!m_columns.empty())
        m_columns.pop_back();
}

void CTreeListCtrl::PreSubclassWindow()
{
    fw::Window::PreSubclassWindow();
    CreateChildren();
}

void CTreeListCtrl::CreateChildren()
{
    const RECT empty{};
    if (!m_header.Create(HeaderStyleOf(m_style), empty, this, 0) || !m_tip.Create(m_hwnd) ||
        !m_static.Create(this) || !m_edit.Create(this) || !m_combo.Create(this) ||
        !m_tile.Load(IDB_TREELIST_BACKGROUND) || !m_tileDisabled.Load(IDB_TREELIST_BACKGROUND_OFF) ||
        !LoadTreeListImages(m_checkImages, IDB_TREELIST_CHECKBOXES, 16) ||
        !LoadTreeListImages(m_lockImages, IDB_TREELIST_PADLOCKS, 8))
        throw fw::ResourceException("cannot create the tree-list children");
    m_itemImages = nullptr;
    // WM_GETFONT gives null when the parent uses the system font, and the font from the
    // constructor then stays. A copy is made so that the parent may delete its own.
    HFONT parentFont = reinterpret_cast<HFONT>(::SendMessageW(GetParent(), WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (parentFont != nullptr && ::GetObjectW(parentFont, sizeof(lf), &lf) != 0) {
        fw::Font copy;
        if (copy.Create(lf))
            m_font = std::move(copy);
    }
    // The row height must be nonzero before RecalcLayout, since the row counts divide by it.
    m_itemHeight = 16;
    m_header.RefreshFont();
    m_header.SetHeight(16);
    m_tip.RefreshFont();
    m_static.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()));
    m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()));
    m_combo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()));
    // Until this is set RecalcLayout returns at once, so a WM_SIZE during creation cannot touch
    // children that do not exist yet.
    m_childrenMade = true;
    RecalcLayout();
    SetFont(GetPlumeFont(5));
}

// Keeps a copy, so the caller still owns the handle it passed. A null or invalid handle returns
// FALSE and leaves the old font.
BOOL CTreeListCtrl::SetFont(HFONT font)
{
    LOGFONTW lf{};
    if (font == nullptr || ::GetObjectW(font, sizeof(lf), &lf) == 0)
        return FALSE;
    fw::Font copy;
    if (!copy.Create(lf))
        return FALSE;
    m_font = std::move(copy);
    Changed(false);
    return TRUE;
}

// Just the pointer is kept, so the list must stay alive while it is set. CreateChildren resets it
// to null, so a list set before that is lost.
void CTreeListCtrl::SetImageList(fw::ImageList* list)
{
    m_itemImages = list;
    Changed(false);
}

void CTreeListCtrl::SetSubItemImageList(fw::ImageList* list)
{
    m_subItemImages = list;
    Changed(false);
}

void CTreeListCtrl::SetColorMixRatio(double ratio)
{
    m_mixRatio = ratio;
    Changed(false);
}

int CTreeListCtrl::GetScrollPosition(int bar) const
{
    if (!HasWindow())
        return 0;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS;
    ::GetScrollInfo(m_hwnd, bar, &si);
    return si.nPos;
}

// Works from the outer window rectangle rather than the client area, so the result does not depend
// on which scroll bars are showing now. The origin is the window's corner, not the client's;
// UpdateScrollBars uses just the size.
RECT CTreeListCtrl::ItemRectFromWindow(int barWidth) const
{
    RECT r = GetWindowRect();
    ::OffsetRect(&r, -r.left, -r.top);
    const DWORD style = fw::Window::GetStyle();
    const DWORD ex = GetExStyle();
    // An empty rectangle comes back as the frame alone: a 2-pixel border gives {-2, -2, 2, 2}, and
    // subtracting it turns a width of 200 into the span from 2 to 198.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, style & ~(WS_HSCROLL | WS_VSCROLL), FALSE, ex);
    r.left -= frame.left;
    r.top -= frame.top;
    r.right -= frame.right;
    r.bottom -= frame.bottom;
    const int headerHeight = m_header.GetHeight();
    const int rowsHeight = headerHeight + m_itemHeight * GetVisibleCount();
    const int columns = GetColumnsWidth();
    bool horizontal = columns > r.right - r.left;
    bool vertical = rowsHeight > r.bottom - r.top;
    if (horizontal)
        r.bottom -= barWidth;
    if (vertical)
        r.right -= barWidth;
    // One bar can force the other. With 200 by 100 pixels, a bar of 16, columns of 190 and rows of
    // 120, the vertical bar leaves a width of 184, so the horizontal bar is needed too. One retest
    // per direction is enough, because either succeeds only when the other bar is already there.
    if (!horizontal && columns > r.right - r.left) {
        horizontal = true;
        r.bottom -= barWidth;
    }
    if (!vertical && rowsHeight > r.bottom - r.top)
        r.right -= barWidth;
    r.top += headerHeight;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

int CTreeListCtrl::PageRows() const
{
    return std::max(1, static_cast<int>((m_itemArea.bottom - m_itemArea.top) / m_itemHeight));
}

void CTreeListCtrl::UpdateScrollBars()
{
    const RECT items = ItemRectFromWindow(m_skinBarWidth);
    const int itemWidth = items.right - items.left;
    const int columns = GetColumnsWidth();
    SCROLLINFO h{};
    h.cbSize = sizeof(h);
    h.fMask = SIF_ALL;
    ::GetScrollInfo(m_hwnd, SB_HORZ, &h);
    if (itemWidth < columns) {
        h.nMin = 0;
        // The range is inclusive: columns of 500 in a width of 300 give nMax 499 and a last
        // position of 200.
        h.nMax = columns - 1;
        h.nPage = static_cast<UINT>(itemWidth);
        h.nPos = std::clamp(h.nPos, 0, std::max(0, columns - itemWidth));
    } else {
        // An empty range makes Windows hide the bar.
        h.nMin = h.nMax = h.nPos = 0;
        h.nPage = 0;
    }
    h.fMask = SIF_ALL;
    ::SetScrollInfo(m_hwnd, SB_HORZ, &h, TRUE);

    SCROLLINFO v{};
    v.cbSize = sizeof(v);
    v.fMask = SIF_ALL;
    ::GetScrollInfo(m_hwnd, SB_VERT, &v);
    const int rows = GetVisibleCount();
    const int pageRows = std::max(1, static_cast<int>((items.bottom - items.top) / m_itemHeight));
    const bool fits = m_itemHeight * rows <= items.bottom - items.top;
    // Rows that fit but are still scrolled also come this way: pageRows is then at least rows, so
    // the clamp brings the position back to 0.
    if (!fits || v.nPos != 0) {
        v.nMin = 0;
        v.nMax = std::max(0, rows - 1);
        v.nPage = static_cast<UINT>(pageRows);
        v.nPos = std::clamp(v.nPos, 0, std::max(0, rows - pageRows));
    } else {
        v.nMin = v.nMax = v.nPos = 0;
        v.nPage = 0;
    }
    v.fMask = SIF_ALL;
    ::SetScrollInfo(m_hwnd, SB_VERT, &v, TRUE);
}

void CTreeListCtrl::RecalcLayout()
{
    if (!m_childrenMade || !HasWindow())
        return;
    m_tip.HideTip();
    // Showing or hiding a bar changes the client area, so the bars are set before it is measured.
    UpdateScrollBars();
    RECT client = GetClientRect();
    RECT header = client;
    m_header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&header));
    m_itemArea = client;
    m_itemArea.top = std::min(client.bottom, header.bottom);
    if (!(m_style & TLC_HEADER))
        m_itemArea.top = client.top;
    UpdateScrollBars();
}

// SetScrollInfo limits the position to the range less one page, so callers may pass a value beyond
// the end.
void CTreeListCtrl::ScrollTo(int bar, int pos)
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS;
    si.nPos = pos;
    ::SetScrollInfo(m_hwnd, bar, &si, TRUE);
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (bar == SB_HORZ)
        ::RedrawWindow(m_header.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

static int ScrollTarget(const SCROLLINFO& si, UINT code, UINT thumb)
{
    const int page = static_cast<int>(si.nPage);
    switch (code) {
    case SB_LINEUP:
        return si.nPos > si.nMin ? si.nPos - 1 : si.nPos;
    case SB_LINEDOWN:
        // With nMax 49 and a page of 10, position 39 still moves to 40, and 40 is the end.
        return si.nPos <= si.nMax - page ? si.nPos + 1 : si.nPos;
    case SB_PAGEUP:
        return std::max(si.nPos - page, si.nMin);
    case SB_PAGEDOWN:
        // This and SB_BOTTOM can overshoot the last position, up to nMax; ScrollTo brings it back.
        return std::min(si.nPos + page, si.nMax);
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return static_cast<int>(thumb);
    case SB_TOP:
        return si.nMin;
    case SB_BOTTOM:
        return si.nMax;
    default:
        return si.nPos;
    }
}

void CTreeListCtrl::OnHScroll(UINT code, UINT pos, HWND)
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ::GetScrollInfo(m_hwnd, SB_HORZ, &si);
    ScrollTo(SB_HORZ, ScrollTarget(si, code, pos));
}

void CTreeListCtrl::OnVScroll(UINT code, UINT pos, HWND)
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ::GetScrollInfo(m_hwnd, SB_VERT, &si);
    ScrollTo(SB_VERT, ScrollTarget(si, code, pos));
}

bool CTreeListCtrl::OnMouseWheel(UINT, short delta, POINT)
{
    m_tip.HideTip();
    // A fine-grained wheel sends parts of a notch: they add up, and every
    // whole notch scrolls one page. A turn the other way starts afresh.
    if ((delta > 0) != (m_wheelDelta > 0))
        m_wheelDelta = 0;
    m_wheelDelta += delta;
    // Three deltas of 40 make one page, and a single delta of 240 makes two.
    while (m_wheelDelta >= WHEEL_DELTA || m_wheelDelta <= -WHEEL_DELTA) {
        const bool up = m_wheelDelta > 0;
        m_wheelDelta += up ? -WHEEL_DELTA : WHEEL_DELTA;
        PostMessage(WM_VSCROLL, up ? SB_PAGEUP : SB_PAGEDOWN, 0);
    }
    return true;
}

void CTreeListCtrl::OnSize(UINT, int, int)
{
    Default();
    RecalcLayout();
}

LRESULT CTreeListCtrl::OnEnable(WPARAM wParam, LPARAM)
{
    const LRESULT result = Default();
    m_header.EnableWindow(wParam != 0);
    m_tip.EnableWindow(wParam != 0);
    Invalidate();
    return result;
}

LRESULT CTreeListCtrl::OnDestroy(WPARAM, LPARAM)
{
    const LRESULT result = Default();
    m_order.clear();
    m_marked.clear();
    // Sent while the handle still exists, so SendNotify can reach its target; in the destructor it
    // would be too late.
    Notify(TLN_DELETEITEM, m_root.get(), 0);
    DeleteItem(TLI_ROOT);
    return result;
}

void CTreeListCtrl::EnsureVisible(CTreeListItem* item, int column)
{
    if (item == nullptr || !HasWindow())
        return;
    const int row = GetItemRow(item);
    const int first = GetScrollPosition(SB_VERT);
    // Page becomes the distance from the first to the last fully visible row: 160 pixels at 16
    // each give 9. With first row 5, row 20 then scrolls to 11 and lands at the bottom.
    int page = (m_itemArea.bottom - m_itemArea.top) / m_itemHeight;
    if (page >= 1)
        page -= 1;
    const int last = first + page;
    if (row < first)
        ScrollTo(SB_VERT, row);
    else if (row > last)
        ScrollTo(SB_VERT, row - page);
    if (column >= 0 && column < GetColumnCount()) {
        int s = 0;
        // m_order lists column indices as displayed, so the widths before the match add up to the
        // left edge.
        for (int c : m_order) {
            if (c == column)
                break;
            s += m_columns[static_cast<size_t>(c)]->width;
        }
        int e = s + m_columns[static_cast<size_t>(column)]->width;
        // Column 0 starts after the tree indent, which is 32 pixels at level 3.
        if (column == 0)
            s += 16 * (item->level - 1);
        const int pos = GetScrollPosition(SB_HORZ);
        const int view = m_itemArea.right - m_itemArea.left;
        // A cell cut off at the right is scrolled just far enough if it fits: s 250, e 350 and a
        // view of 300 give 50. A wider one shows its start instead.
        if (pos < s && pos + view < e)
            ScrollTo(SB_HORZ, e - s <= view ? e - view : s);
        else if (pos > s)
            ScrollTo(SB_HORZ, s);
    }
    Invalidate();
}
