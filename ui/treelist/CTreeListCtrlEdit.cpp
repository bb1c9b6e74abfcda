// In-place editing of CTreeListCtrl: one item at a time, cell by cell, with
// the parent asked to accept changed texts.
#include "platform/framework/gdi/Dc.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>

namespace {

// Edits directly in the item: CloseCell writes the typed text into it, while m_backup holds the
// texts from the start for comparing and restoring. StartEdit makes that copy and OpenCell shows
// the control for the column's kind. Moving between columns asks the parent about the cell; a
// commit or a move to another item also asks about the row; cancelling restores everything.
// Closing a cell can move the focus and so lead back here through OnFocusLeft, hence kFlagClosing
// is set before CloseCell and makes nested calls return at once. A null text counts as empty.
std::wstring TextOf(LPCWSTR text) { return text != nullptr ? text : L""; }

} // namespace

BOOL CTreeListCtrl::SetColumnEdit(int column, int editKind, LPCWSTR choices)
{
    CTreeListColumnInfo& info = Column(column);
    // Out-of-range kinds go to the nearest valid one: 5 becomes 2, a drop-down list, and -1
    // becomes 0, a painted static.
    info.editKind = std::clamp(editKind, 0, 2);
    if (choices != nullptr)
        info.choiceList = choices;
    return TRUE;
}

// Adds up the widths in display order until it reaches the column. With widths 100 and 60, the
// area at 0 and a horizontal scroll of 30, the second column starts at 70. A column that is
// missing from m_order or has no width gives an empty rectangle.
RECT CTreeListCtrl::GetCellTextRect(CTreeListItem* item, int column) const
{
    RECT r{};
    if (!HasWindow() || item == nullptr)
        return r;
    const int row = GetItemRow(item);
    if (row < 0)
        return r;
    int left = m_itemArea.left - GetScrollPosition(SB_HORZ);
    for (int c : m_order) {
        const int w = m_columns[static_cast<size_t>(c)]->width;
        if (c == column) {
            if (w == 0)
                return r;
            const int top = m_itemArea.top + (row - GetScrollPosition(SB_VERT)) * m_itemHeight;
            r = RECT{left, top, left + w, top + m_itemHeight};
            // The limit keeps left from passing right: a column 40 wide with an offset of 50 gives
            // an empty rectangle, not an inverted one.
            if (c == 0)
                r.left = std::min<LONG>(r.right, left + Column0TextOffset(item));
            return r;
        }
        left += w;
    }
    return r;
}

fw::Window* CTreeListCtrl::EditorOf(int kind)
{
    if (kind == 1)
        return &m_edit;
    if (kind == 2)
        return &m_combo;
    return &m_static;
}

void CTreeListCtrl::OpenCell(CTreeListItem* item, int column)
{
    m_static.SetWindowText(L"");
    m_edit.SetWindowText(L"");
    m_combo.ResetContent();
    // Sent before the column's kind, choices and the item's text are read, so a handler can still
    // change them for this cell.
    Notify(TLN_BEGINCELLEDIT, item, column);
    const CTreeListColumnInfo& info = Column(column);
    RECT r = GetCellTextRect(item, column);
    const std::wstring text = TextOf(item->GetText(column));
    if (info.editKind == 2) {
        if (::IsRectEmpty(&r))
            return;
        r.top -= 1;
        // A combo box's window height includes its open list, so six rows are added below the
        // cell; at 16 pixels each that is 96.
        r.bottom += 6 * m_itemHeight;
        const std::wstring& choices = info.choiceList;
        size_t start = 0;
        // Each part between bars becomes an entry: "a|b|c" gives three, and "a|" gives "a" and an
        // empty one.
        for (;;) {
            const size_t bar = choices.find(L'|', start);
            m_combo.AddString(choices.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
            if (bar == std::wstring::npos)
                break;
            start = bar + 1;
        }
        m_combo.MoveWindow(r);
        m_combo.EnableWindow(true);
        LRESULT found = m_combo.SendMessage(CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        // A text that no entry begins with is put at the top and selected; otherwise closing the
        // list unused would lose it.
        if (found == CB_ERR) {
            m_combo.InsertString(0, text);
            found = 0;
        }
        m_combo.SetCurSel(static_cast<int>(found));
        m_combo.ShowWindow(SW_SHOW);
        m_combo.SetFocus();
        return;
    }
    if (::IsRectEmpty(&r))
        return;
    {
        fw::InfoContext ic;
        const fw::SelectedObject fontInDc(ic.Get(), m_font.Get());
        SIZE extent{};
        ::GetTextExtentPoint32W(ic.Get(), text.c_str(), static_cast<int>(text.size()), &extent);
        // Matters for column 0, whose text starts after the offset. With a width of 120 and an
        // offset of 50, 70 pixels remain; a text of 80 needs 86, so the control gets the full 120
        // and reaches past the cell.
        if (r.right - r.left < info.minWidth || r.right - r.left < extent.cx + 6)
            r.right = r.left + info.width;
    }
    if (m_style & TLC_HGRID)
        r.top -= 1;
    if (m_style & TLC_VGRID)
        r.left -= 1;
    fw::Window& editor = *EditorOf(info.editKind);
    const bool right = (info.format & 0x200) != 0;
    const bool centre = !right && (info.format & 0x400) != 0;
    // Both control classes take the same alignment, but with their own style bits. Right wins when
    // both format bits are set.
    if (info.editKind == 1)
        editor.ModifyStyle(ES_CENTER | ES_RIGHT, right ? ES_RIGHT : (centre ? ES_CENTER : ES_LEFT));
    else
        editor.ModifyStyle(SS_TYPEMASK & ~SS_LEFT, right ? SS_RIGHT : (centre ? SS_CENTER : SS_LEFT));
    editor.MoveWindow(r);
    editor.EnableWindow(true);
    editor.SetWindowText(text);
    if (info.editKind == 1) {
        // Selects the whole text, so that typing replaces it.
        m_edit.SetSel(0, -1);
        m_edit.SendMessage(EM_SCROLLCARET);
    }
    editor.ShowWindow(SW_SHOW);
    editor.SetFocus();
}

void CTreeListCtrl::CloseCell()
{
    const int kind = Column(m_editColumn).editKind;
    fw::Window& editor = *EditorOf(kind);
    // A painted static is never read back, so its cell keeps its text.
    if (kind != 0)
        m_editItem->SetText(editor.GetWindowText().c_str(), m_editColumn);
    editor.ShowWindow(SW_HIDE);
    editor.EnableWindow(false);
    Notify(TLN_ENDCELLEDIT, m_editItem, m_editColumn);
}

// Shows the control again after a refusal without going through OpenCell, so no TLN_BEGINCELLEDIT
// is sent and what the user typed is still in it.
void CTreeListCtrl::ReshowCell()
{
    if (m_editItem == nullptr)
        return;
    fw::Window& editor = *EditorOf(Column(m_editColumn).editKind);
    RECT r = GetCellTextRect(m_editItem, m_editColumn);
    if (Column(m_editColumn).editKind == 2)
        r.bottom += 6 * m_itemHeight;
    editor.MoveWindow(r);
    editor.EnableWindow(true);
    editor.ShowWindow(SW_SHOW);
    editor.SetFocus();
}

bool CTreeListCtrl::EditTextChanged(int column) const
{
    return TextOf(m_editItem->GetText(column)) != TextOf(m_backup->GetText(column));
}

bool CTreeListCtrl::AnyTextChanged() const
{
    for (int c = 0; c < GetColumnCount(); ++c)
        if (EditTextChanged(c))
            return true;
    return false;
}

void CTreeListCtrl::RestoreTexts(bool all)
{
    for (int c = 0; c < GetColumnCount(); ++c)
        if (all || c == m_editColumn)
            m_editItem->SetText(m_backup->GetText(c), c);
}

// Has to come last in an edit, since comparing, restoring and notifying all use m_backup,
// m_editItem or m_editColumn.
void CTreeListCtrl::FinishEdit()
{
    m_backup.reset();
    m_flags &= ~(kFlagEditOpen | kFlagClosing);
    m_editItem = nullptr;
    m_editColumn = -1;
}

void CTreeListCtrl::StartEdit(CTreeListItem* item, int column)
{
    m_editItem = item;
    m_editColumn = column;
    // Copied before OpenCell, whose notification can already change the item; such a change then
    // counts as an edit.
    m_backup = std::make_unique<CTreeListItem>(GetColumnCount());
    for (int c = 0; c < GetColumnCount(); ++c)
        m_backup->SetText(item->GetText(c), c);
    m_flags |= kFlagEditOpen;
    OpenCell(item, column);
    Invalidate();
}

// Covers three cases: no edit open, an edit open on another item, and a move to another column of
// the same item. The last keeps m_backup, so the row check at the end sees the changes of all
// visited columns.
BOOL CTreeListCtrl::EditItem(CTreeListItem* item, int column)
{
    if ((m_style & TLC_READONLY) || item == nullptr || column < 0 || column >= GetColumnCount() || !HasWindow())
        return FALSE;
    if (m_editItem == nullptr) {
        StartEdit(item, column);
        return TRUE;
    }
    if (item != m_editItem) {
        if (!EndEditSwitchingItems())
            return FALSE;
        StartEdit(item, column);
        return TRUE;
    }
    const bool accepted = EndCellSwitchingColumns();
    // The edit goes on whether the cell was accepted or not, so the flag that
    // EndCellSwitchingColumns cleared is set again.
    m_flags |= kFlagEditOpen;
    if (!accepted) {
        ReshowCell();
        return FALSE;
    }
    m_editColumn = column;
    OpenCell(item, column);
    Invalidate();
    return TRUE;
}

bool CTreeListCtrl::EndCellSwitchingColumns()
{
    if ((m_flags & kFlagClosing) || m_editItem == nullptr)
        return true;
    m_flags |= kFlagClosing;
    CloseCell();
    // The parent is asked only when the text differs from the start of the edit. A negative answer
    // puts this one cell back.
    const bool refused = EditTextChanged(m_editColumn) && Notify(TLN_CELLTEXTCHANGED, m_editItem, m_editColumn) < 0;
    if (refused)
        RestoreTexts(false);
    m_flags &= ~(kFlagEditOpen | kFlagClosing);
    return !refused;
}

// Asks about the cell, then the row, then reports the end. A refusal leaves m_editItem and the
// typed text in place, so that CommitOrReopen can show the cell again.
BOOL CTreeListCtrl::CommitEdit()
{
    if ((m_flags & kFlagClosing) || m_editItem == nullptr)
        return TRUE;
    m_flags |= kFlagClosing;
    CloseCell();
    if (EditTextChanged(m_editColumn) && Notify(TLN_CELLTEXTCHANGED, m_editItem, m_editColumn) < 0) {
        m_flags &= ~(kFlagEditOpen | kFlagClosing);
        return FALSE;
    }
    const bool changed = AnyTextChanged();
    if (changed && Notify(TLN_ROWTEXTCHANGED, m_editItem, 0) < 0) {
        m_flags &= ~(kFlagEditOpen | kFlagClosing);
        return FALSE;
    }
    Notify(TLN_EDITENDED, m_editItem, changed ? 0 : 1);
    FinishEdit();
    return TRUE;
}

// Unlike CommitEdit, this ends the edit even on refusal: the refused texts are restored and the
// result only tells EditItem not to open the new item.
bool CTreeListCtrl::EndEditSwitchingItems()
{
    if ((m_flags & kFlagClosing) || m_editItem == nullptr)
        return true;
    m_flags |= kFlagClosing;
    CloseCell();
    bool refused = false;
    if (EditTextChanged(m_editColumn) && Notify(TLN_CELLTEXTCHANGED, m_editItem, m_editColumn) < 0) {
        RestoreTexts(false);
        refused = true;
    }
    const bool changed = !refused && AnyTextChanged();
    if (changed && Notify(TLN_ROWTEXTCHANGED, m_editItem, 0) < 0) {
        RestoreTexts(true);
        refused = true;
    }
    // The value is 1 only when nothing was changed and nothing refused.
    Notify(TLN_EDITENDED, m_editItem, refused || changed ? 0 : 1);
    FinishEdit();
    return !refused;
}

bool CTreeListCtrl::CommitOrReopen()
{
    // A nested call during closing reports success, so its caller does not reopen a cell that is
    // on its way out.
    if (m_flags & kFlagClosing)
        return true;
    if (m_editItem == nullptr)
        return false;
    if (CommitEdit()) {
        Invalidate();
        return true;
    }
    m_flags |= kFlagEditOpen;
    ReshowCell();
    Invalidate();
    return false;
}

BOOL CTreeListCtrl::CancelEdit()
{
    if (m_flags & kFlagClosing)
        return TRUE;
    if (m_editItem == nullptr)
        return FALSE;
    // closing moves the focus; the guard keeps that from ending the edit twice
    m_flags |= kFlagClosing;
    CloseCell();
    // Must follow CloseCell, which has just written the typed text into the item.
    RestoreTexts(true);
    Notify(TLN_EDITENDED, m_editItem, 1);
    FinishEdit();
    Invalidate();
    return TRUE;
}

static bool IsSelfOrChildOf(HWND self, HWND other)
{
    return other != nullptr && (other == self || ::IsChild(self, other));
}

void CTreeListCtrl::OnFocusLeft(HWND other)
{
    m_tip.HideTip();
    if (IsSelfOrChildOf(m_hwnd, other))
        return;
    m_flags &= ~kFlagFocused;
    // Focus going to another window discards the edit. Moves between the control and its in-place
    // children returned above.
    CancelEdit();
    Invalidate();
}

// Returning true consumes the message; false lets it go on to its window.
bool CTreeListCtrl::PreTranslateEditInput(MSG& msg)
{
    // The casts keep the sign: a coordinate of 0xFFFF is -1, not 65535.
    const POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    const bool onHeader = msg.hwnd == m_header.Hwnd();
    switch (msg.message) {
    case WM_KEYDOWN:
        if (m_order.empty())
            return true;
        // Moves in display order, skips painted statics and does not wrap. With the order 2, 0, 1,
        // all editable, and column 0 open, Tab goes to 1 and Shift+Tab to 2. At the end the key is
        // still consumed, so the dialog does not move the focus.
        if (msg.wParam == VK_TAB) {
            auto it = std::find(m_order.begin(), m_order.end(), m_editColumn);
            const bool back = ::GetKeyState(VK_SHIFT) < 0;
            int next = -1;
            if (it != m_order.end()) {
                if (back) {
                    for (auto k = it; k != m_order.begin();)
                        if (Column(*--k).editKind != 0) {
                            next = *k;
                            break;
                        }
                } else {
                    for (auto k = it + 1; k != m_order.end(); ++k)
                        if (Column(*k).editKind != 0) {
                            next = *k;
                            break;
                        }
                }
            }
            if (next >= 0)
                EditItem(m_editItem, next);
            return true;
        }
        if (msg.wParam == VK_RETURN) {
            CommitOrReopen();
            return true;
        }
        if (msg.wParam == VK_ESCAPE) {
            CancelEdit();
            return true;
        }
        return false;
    case WM_LBUTTONDOWN:
        if (onHeader) {
            const RECT r = m_header.GetClientRect();
            // The edit is committed before the header sees the click. If the parent refuses, the
            // click is swallowed and the cell stays open.
            if (::PtInRect(&r, p))
                return !CommitOrReopen();
        } else if (msg.hwnd == m_hwnd) {
            CTreeListItem* item = HitTest(p.x, p.y, nullptr, nullptr, nullptr);
            if (item != nullptr && item != m_editItem)
                return !CommitOrReopen();
        }
        return false;
    case WM_RBUTTONDOWN:
        if (onHeader) {
            const RECT r = m_header.GetClientRect();
            if (::PtInRect(&r, p)) {
                CancelEdit();
                return true;
            }
        } else if (msg.hwnd == m_hwnd && ::PtInRect(&m_itemArea, p)) {
            // A right click on the edited item leaves the edit open; elsewhere in the item area it
            // cancels. Both are consumed.
            if (HitTest(p.x, p.y, nullptr, nullptr, nullptr) != m_editItem)
                CancelEdit();
            return true;
        }
        return false;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        if (msg.hwnd != m_hwnd)
            return false;
        CancelEdit();
        // The edit is closed first and the press posted again, so that a scroll bar, for example,
        // handles it without an open cell. The release posted after it completes the pair.
        PostMessage(msg.message, msg.wParam, msg.lParam);
        PostMessage(msg.message == WM_NCLBUTTONDOWN ? WM_NCLBUTTONUP : WM_NCRBUTTONUP, msg.wParam, msg.lParam);
        return true;
    default:
        return false;
    }
}
