#include "ui/treelist/CTreeListHeaderCtrl.h"

#include "platform/framework/Dc.h"
#include "platform/framework/Exceptions.h"
#include "resources/skin/SkinIds.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/CTreeListDC.h"
#include "ui/treelist/TreeListResources.h"

FW_BEGIN_MESSAGE_MAP(CTreeListHeaderCtrl, fw::Window)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_MESSAGE(HDM_LAYOUT, OnLayout)
    FW_MESSAGE(WM_LBUTTONDOWN, OnButtonDown)
    FW_MESSAGE(WM_RBUTTONDOWN, OnButtonDown)
    FW_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
FW_END_MESSAGE_MAP()

CTreeListHeaderCtrl::CTreeListHeaderCtrl()
    : m_colours{0x808080, ::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNHIGHLIGHT),
                ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNTEXT)}
{
    m_font.Borrow(static_cast<HFONT>(::GetStockObject(SYSTEM_FIXED_FONT)));
    RegisterTreeListWindowClass(kClassName, CS_DBLCLKS | CS_VREDRAW | CS_HREDRAW,
                                reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1)));
}

CTreeListHeaderCtrl::~CTreeListHeaderCtrl()
{
    if (m_hwnd != nullptr)
        DestroyWindow();
}

bool CTreeListHeaderCtrl::MakeImageLists()
{
    return LoadTreeListImages(m_marks, IDB_TREELIST_HEADER_MARKS, 8) &&
           LoadTreeListImages(m_pictures, IDB_TREELIST_HEADER_PICTURES, 16);
}

BOOL CTreeListHeaderCtrl::Create(UINT headerStyle, const RECT& rect, CTreeListCtrl* owner, UINT id)
{
    m_owner = owner;
    m_style = headerStyle;
    m_createdByCreate = true;
    if (!fw::Window::Create(kClassName, L"", WS_CHILD | WS_VISIBLE | 0x20 | headerStyle, rect, owner->Hwnd(), id))
        return FALSE;
    return MakeImageLists() ? TRUE : FALSE;
}

void CTreeListHeaderCtrl::PreSubclassWindow()
{
    if (!m_createdByCreate && !MakeImageLists())
        throw fw::MemoryException();
}

UINT CTreeListHeaderCtrl::SetStyle(UINT style)
{
    const UINT old = m_style;
    m_style = style;
    return old;
}

int CTreeListHeaderCtrl::SetHeight(int height)
{
    const int old = m_height;
    if (height == -1) {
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
    m_colours[0] = m_colours[1] = face;
    m_colours[2] = m_colours[3] = edge;
    if (m_hwnd != nullptr)
        Invalidate();
}

void CTreeListHeaderCtrl::RefreshFont()
{
    if (m_hwnd == nullptr || GetParent() == nullptr || m_owner == nullptr)
        return;
    LOGFONTW lf{};
    fw::Font source;
    source.Borrow(m_owner->GetFont());
    if (source.GetLogFont(lf)) {
        fw::Font font;
        if (font.Create(lf))
            m_font = std::move(font);
    }
}

BOOL CTreeListHeaderCtrl::SetColumnText(int column, LPCWSTR text)
{
    m_owner->Column(column).SetText(text);
    return TRUE;
}

LRESULT CTreeListHeaderCtrl::OnLayout(WPARAM, LPARAM lParam)
{
    RECT& rect = *reinterpret_cast<RECT*>(lParam);
    if (rect.bottom - rect.top >= GetHeight())
        rect.bottom = rect.top + GetHeight();
    MoveWindow(rect, true);
    return TRUE;
}

LRESULT CTreeListHeaderCtrl::OnButtonDown(WPARAM, LPARAM)
{
    if (m_owner != nullptr)
        m_owner->SetFocus();
    return Default();
}

LRESULT CTreeListHeaderCtrl::OnMouseMove(WPARAM, LPARAM)
{
    if (m_owner != nullptr)
        m_owner->GetTipCtrl()->HideTip();
    return Default();
}

static void Raised(HDC dc, const RECT& r, COLORREF light, COLORREF dark)
{
    fw::Dc d(dc);
    d.FillSolidRect(RECT{r.left, r.top, r.right, r.top + 1}, light);
    d.FillSolidRect(RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    d.FillSolidRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    d.FillSolidRect(RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

void CTreeListHeaderCtrl::OnPaint()
{
    fw::PaintDc paint(m_hwnd);
    RECT clip{};
    if (::GetClipBox(paint.Get(), &clip) == NULLREGION || ::IsRectEmpty(&clip))
        return;
    CTreeListDC dc(paint.Get());
    const RECT client = GetClientRect();
    const bool bar = m_owner != nullptr && (m_owner->GetStyle() & TLC_BKGNDCOLOR);
    fw::Dc d(dc.Get());
    if (bar) {
        d.FillSolidRect(client, m_colours[0]);
    } else {
        d.FillSolidRect(client, m_colours[1]);
        Raised(dc.Get(), client, m_colours[2], m_colours[3]);
    }
    if (m_owner == nullptr || m_owner->GetColumnsWidth() == 0)
        return;
    const int s = m_owner->GetScrollPosition(SB_HORZ);
    const RECT all{-s, 0, m_owner->GetColumnsWidth() - s, client.bottom};
    d.FillSolidRect(all, m_colours[1]);
    Raised(dc.Get(), all, m_colours[2], m_colours[3]);
    const auto& order = m_owner->DisplayOrder();
    int x = -s;
    for (size_t k = 0; k < order.size(); ++k) {
        const int w = m_owner->Column(order[k]).width;
        const RECT r{x, 0, x + w, GetHeight()};
        x += w;
        if (w != 0 && r.right > client.left && r.left < client.right)
            PaintHeading(dc.Get(), order[k], r, k == 0, k + 1 == order.size());
    }
}

void CTreeListHeaderCtrl::PaintHeading(HDC dc, int column, const RECT& rect, bool first, bool last)
{
    const CTreeListColumnInfo& info = m_owner->Column(column);
    fw::Dc d(dc);
    if (rect.bottom - rect.top >= 5) {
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
    RECT r{rect.left + 2, rect.top, rect.right - 1 - 3, rect.bottom - 1};
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const int save = ::SaveDC(dc);
    ::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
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
        if (info.format & 0x20)
            flags |= DT_BOTTOM;
        else if (!(info.format & 0x10))
            flags |= DT_VCENTER;
        HGDIOBJ old = ::SelectObject(dc, m_font.Get());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
        std::wstring text = info.heading;
        ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, flags);
        ::SelectObject(dc, old);
    }
    ::RestoreDC(dc, save);
}
