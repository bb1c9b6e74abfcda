/*
 * Paints a report-view list itself, row by row and column by column, and makes the content follow
 * the scroll thumb while it is dragged. Creation and subclassing both end in ApplyListStyle, which
 * sets the needed styles and attaches the header object whose column count drives DrawRow. OnPaint
 * does not call the default handler, so what it draws is what the rows show. The scroll handlers
 * turn thumb positions into pixel distances and then let the control do its own handling.
 */
#include "ui/lists/PlumeListBox.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

#include <algorithm>

FW_BEGIN_MESSAGE_MAP(PlumeListBox, fw::ListView)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_PAINT, OnPaint)
    FW_REFLECT_NOTIFY(LVN_ITEMCHANGING, OnItemChanging)
    FW_MESSAGE(WM_VSCROLL, OnVScroll)
    FW_MESSAGE(WM_HSCROLL, OnHScroll)
FW_END_MESSAGE_MAP()

namespace {

constexpr int kImageIndent = 26;
constexpr int kTextChars = 260;

}  // namespace

PlumeListBox::PlumeListBox()
{
    const PlumeColorTable& colors = GetPlumeColorTable();
    m_rowText = colors.GetColor(2);
    m_unusedState = colors.GetColor(3);
    m_rowFill = colors.GetColor(4);
    m_focusText = colors.GetColor(5);
    m_focusFill = colors.GetColor(6);
}

bool PlumeListBox::Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle)
{
    // PreSubclassWindow runs during the creation; the flag leaves the styling to the call below,
    // when the window is complete.
    m_creating = true;
    const bool created = fw::ListView::Create(style | LVS_REPORT | LVS_OWNERDRAWFIXED, rect, parent, id, exStyle);
    m_creating = false;
    if (created)
        ApplyListStyle();
    return created;
}

void PlumeListBox::PreSubclassWindow()
{
    if (!m_creating)
        ApplyListStyle();
}

void PlumeListBox::ApplyListStyle()
{
    // A list from a template may lack these styles. Report view comes before the header is fetched
    // because the header belongs to that view.
    ModifyStyle(0, LVS_REPORT | LVS_OWNERDRAWFIXED);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    // The first argument is a mask, so other extended styles of the list stay as they are.
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    if (!m_header.Hwnd())
        m_header.SubclassWindow(GetHeader());
}

HIMAGELIST PlumeListBox::SetImageList(HIMAGELIST list, int type)
{
    // Set even for a null list: DrawRow then keeps the indent and draws no image.
    m_hasImageList = true;
    return fw::ListView::SetImageList(list, type);
}

bool PlumeListBox::OnEraseBkgnd(HDC target)
{
    fw::Dc dc(target);
    dc.FillSolidRect(GetClientRect(), m_rowFill);
    return true;
}

void PlumeListBox::DrawRow(HDC target, int item, bool focused)
{
    fw::Dc dc(target);
    const COLORREF text = focused ? m_focusText : m_rowText;
    const COLORREF fill = focused ? m_focusFill : m_rowFill;
    const int columns = m_header.Hwnd() ? m_header.GetItemCount() : 1;
    for (int c = 0; c < columns; ++c) {
        // On input the message expects the kind of rectangle in left and the column in top; the
        // cell's bounds come back in the same structure.
        RECT cell{LVIR_BOUNDS, c, 0, 0};
        if (!SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell)))
            continue;
        // For column 0 the bounds cover the entire row, so the later columns must be painted after
        // it; their fills also cut off a first label that runs too far.
        dc.FillSolidRect(cell, fill);
        std::wstring label = GetItemText(item, c);
        if (label.size() > kTextChars)
            label.resize(kTextChars);
        RECT textRect = cell;
        if (c == 0 && m_hasImageList) {
            auto images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
            // Image 0 is used for every row; the text moves 26 pixels right to clear it.
            if (images)
                ::ImageList_Draw(images, 0, dc, cell.left, cell.top, ILD_TRANSPARENT);
            textRect.left += kImageIndent;
        }
        dc.SetTextColor(text);
        dc.DrawText(label, textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

void PlumeListBox::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    const COLORREF oldText = dc.SetTextColor(m_rowText);
    const COLORREF oldBack = dc.SetBkColor(m_rowFill);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(5));

    const int count = GetItemCount();
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    const int perPage = static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE));
    // One row more than fits covers a partly visible row at the bottom. With 10 per page, 25 items
    // and top 5, rows 5 to 15 are drawn; with 3 items and top 0, items 0 to 2 and the blank row 3.
    const int rows = std::min(perPage, count) + 1;
    for (int i = top; i < top + rows && i <= count; ++i) {
        if (i < count) {
            // The highlight follows the focused item, not the selected ones.
            DrawRow(dc, i, (GetItemState(i, LVIS_FOCUSED) & LVIS_FOCUSED) != 0);
            continue;
        }
        // The row after the last item; an empty list has no row to measure
        // from and shows only its erased background.
        RECT last{};
        if (count == 0 || !GetItemRect(count - 1, last, LVIR_BOUNDS))
            break;
        ::OffsetRect(&last, 0, last.bottom - last.top);
        dc.FillSolidRect(last, m_rowFill);
        dc.SetTextColor(m_rowText);
        dc.DrawText(L"", last, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBack);
    dc.SetBkMode(oldMode);
}

void PlumeListBox::OnItemChanging(NMHDR* header, LRESULT& result)
{
    // Zero lets the change go ahead; the handler merely marks the first row for repainting.
    result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (change->iItem == 0) {
        RECT row{};
        if (GetItemRect(0, row, LVIR_BOUNDS))
            ::InvalidateRect(m_hwnd, &row, TRUE);
    }
}

int PlumeListBox::ThumbScrollDelta(int nMax, UINT nPage, int clientExtent, int position, int nPos)
{
    // Widened before adding and multiplying so that large ranges do not overflow an int. A maximum
    // of -1 means no values and would divide by zero below.
    const long long values = static_cast<long long>(nMax) + 1;
    if (values == 0)
        return 0;
    // This is the pixel length of the whole content. With a maximum of 99, a page of 10 and a
    // client of 170 it is 100 * 170 / 10 = 1700; moving from position 20 to 30 then scrolls 1700 *
    // 10 / 100 = 170 pixels. Moving back gives a negative distance.
    const long long perPage = nPage != 0 ? values * clientExtent / static_cast<long long>(nPage) : clientExtent;
    return static_cast<int>(perPage * (position - nPos) / values);
}

void PlumeListBox::ThumbScroll(HWND list, bool vertical, WPARAM wParam)
{
    const UINT code = LOWORD(wParam);
    // Arrow, page and end codes carry no thumb position and are left to the default handling.
    if (code != SB_THUMBTRACK && code != SB_THUMBPOSITION)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ::GetScrollInfo(list, vertical ? SB_VERT : SB_HORZ, &info);
    RECT client{};
    ::GetClientRect(list, &client);
    // LVM_SCROLL takes pixels in report view while the vertical bar counts rows, hence the
    // conversion. The distance is relative to the bar's current position, so repeated track
    // messages do not add up.
    const int delta = ThumbScrollDelta(info.nMax, info.nPage, vertical ? client.bottom : client.right,
                                       static_cast<int>(HIWORD(wParam)), info.nPos);
    if (vertical)
        ::SendMessageW(list, LVM_SCROLL, 0, delta);
    else
        ::SendMessageW(list, LVM_SCROLL, static_cast<WPARAM>(delta), 0);
}

LRESULT PlumeListBox::OnVScroll(WPARAM wParam, LPARAM)
{
    ThumbScroll(m_hwnd, true, wParam);
    return Default();
}

LRESULT PlumeListBox::OnHScroll(WPARAM wParam, LPARAM)
{
    ThumbScroll(m_hwnd, false, wParam);
    return Default();
}
