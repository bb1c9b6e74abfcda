// Selection, expansion, checks and locks of CTreeListCtrl, with their
// notifications.
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>

// Changes the selection, expansion, checks and locks of items and tells a window further up
// through WM_NOTIFY. Notify fills the record and SendNotify delivers it; where the reply is
// tested, -1 refuses the change or stops it from spreading. m_selection and the TLIS_SELECTED bit
// of its items must agree, so both are changed together. Checks and locks go down to the
// descendants first, because UpdateAncestors works out each parent from the bits its children then
// have.
HWND CTreeListCtrl::NotifyTarget() const
{
    if (!HasWindow())
        return nullptr;
    HWND target = GetParent();
    // With a skin bar width set, the target is three parents up instead of one. A chain that ends
    // early gives null, and then no notification goes out.
    if (m_skinBarWidth != 0 && target != nullptr) {
        target = ::GetParent(target);
        target = target != nullptr ? ::GetParent(target) : nullptr;
    }
    return target;
}

// Without a target the result is 0, which callers that test for -1 take as consent.
LRESULT CTreeListCtrl::SendNotify(NMHDR& hdr, int code)
{
    HWND target = NotifyTarget();
    if (target == nullptr)
        return 0;
    hdr.hwndFrom = m_hwnd;
    hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    hdr.code = static_cast<UINT>(code);
    return ::SendMessageW(target, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

LRESULT CTreeListCtrl::NotifyDrag(int code, CTreeListCtrl* source, CTreeListItem* item)
{
    TreeListDragNotify record{};
    record.source = source;
    record.item = item;
    return SendNotify(record.hdr, code);
}

LRESULT CTreeListCtrl::Notify(int code, CTreeListItem* item, int value)
{
    TreeListNotify record{};
    record.item = item;
    // A column of -1 is sent as 0, so the receiver cannot tell it from column 0.
    record.value = value == -1 ? 0 : value;
    return SendNotify(record.hdr, code);
}

void CTreeListCtrl::RemoveFromSelection(CTreeListItem* item)
{
    auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (it != m_selection.end())
        m_selection.erase(it);
    item->state &= ~TLIS_SELECTED;
}

// Removing first keeps an item in the list at most once, and inserting at the front keeps the
// newest selection first. Adding A, B and then A again gives A, B.
void CTreeListCtrl::AddToSelection(CTreeListItem* item)
{
    RemoveFromSelection(item);
    item->state |= TLIS_SELECTED;
    m_selection.insert(m_selection.begin(), item);
}

void CTreeListCtrl::ClearSelection()
{
    for (CTreeListItem* item : m_selection)
        item->state &= ~TLIS_SELECTED;
    m_selection.clear();
}

CTreeListItem* CTreeListCtrl::GetNextSelectedItem(CTreeListItem* item) const
{
    if (item == m_root.get())
        return GetSelectedItem();
    auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (it == m_selection.end() || ++it == m_selection.end())
        return nullptr;
    return *it;
}

void CTreeListCtrl::SelectItem(CTreeListItem* item, int column, BOOL exclusive)
{
    if (!m_selection.empty() && item != nullptr && item == m_selection.front() && column == m_focusColumn) {
        EnsureVisible(item, column);
        Changed(false);
        return;
    }
    // Asked before anything changes, so -1 leaves selection and focus as they were.
    if (Notify(TLN_SELCHANGING, item, column) == -1)
        return;
    if (item == nullptr) {
        ClearSelection();
        Notify(TLN_SELCHANGED, nullptr, column);
        Changed(false);
        return;
    }
    if (m_style & TLC_MULTISELECT) {
        if (exclusive) {
            ClearSelection();
            AddToSelection(item);
        } else if (item->IsSelected()) {
            RemoveFromSelection(item);
        } else {
            AddToSelection(item);
        }
    } else {
        ClearSelection();
        AddToSelection(item);
    }
    m_focusItem = item;
    m_focusColumn = column;
    Notify(TLN_SELCHANGED, item, column);
    EnsureVisible(item, column);
    Changed(false);
}

// Returns 1 when there is nothing to do and 0 otherwise, which covers success, a null item, an
// unknown code and a veto alike.
int CTreeListCtrl::Expand(CTreeListItem* item, UINT code)
{
    if (item == nullptr)
        return 0;
    if (item->GetState(TLIS_EXPANDEDONCE) && item->firstChild == nullptr)
        return 1;
    if (code == TLE_TOGGLE)
        code = item->IsExpanded() ? TLE_COLLAPSE : TLE_EXPAND;
    if (code == TLE_EXPAND && item->IsExpanded())
        return 1;
    if ((code == TLE_COLLAPSE || code == TLE_COLLAPSERESET) && !item->IsExpanded())
        return 1;
    if (code > TLE_COLLAPSERESET)
        return 0;
    // Read once, so both notifications carry the same column even if a handler moves the focus.
    const int value = m_focusColumn;
    if (Notify(TLN_ITEMEXPANDING, item, value) == -1)
        return 0;
    // WM_SETREDRAW with TRUE also makes a window visible, so a hidden one is left alone.
    const bool redrawOff = HasWindow() && IsWindowVisible();
    if (redrawOff)
        SendMessage(WM_SETREDRAW, FALSE);
    if (code == TLE_EXPAND) {
        item->SetState(TLIS_EXPANDED, 0);
    } else {
        item->SetState(0, TLIS_EXPANDED);
        if (code == TLE_COLLAPSERESET)
            while (item->firstChild != nullptr)
                DeleteItem(item->firstChild);
    }
    if (redrawOff)
        SendMessage(WM_SETREDRAW, TRUE);
    Changed(true);
    Notify(TLN_ITEMEXPANDED, item, value);
    return 0;
}

// Children are handled before their parent, and replies are ignored here: a veto works just for
// the item passed to SetCheck.
void CTreeListCtrl::PropagateCheckDown(CTreeListItem* item, bool check)
{
    for (CTreeListItem* c = item->firstChild; c != nullptr; c = c->nextSibling) {
        PropagateCheckDown(c, check);
        const bool was = c->GetCheck() == 1;
        c->SetCheck(check);
        if (was != check)
            Notify(TLN_CHECKCHANGED, c, 0);
    }
}

void CTreeListCtrl::PropagateLockDown(CTreeListItem* item, UINT lockBits)
{
    for (CTreeListItem* c = item->firstChild; c != nullptr; c = c->nextSibling) {
        PropagateLockDown(c, lockBits);
        c->state = (c->state & ~TLIS_LOCKMASK) | lockBits;
    }
}

void CTreeListCtrl::UpdateAncestors(CTreeListItem* item, bool locks)
{
    const UINT box = locks ? TLIS_LOCKBOX : TLIS_CHECKBOX;
    const UINT mask = locks ? TLIS_LOCKMASK : TLIS_CHECKMASK;
    const UINT on = locks ? TLIS_LOCKED : TLIS_CHECKED;
    for (CTreeListItem* a = item->parent; a != nullptr && a != m_root.get(); a = a->parent) {
        // u joins the bits of the children that have a box. It equals on only if none of them adds
        // another bit, so one such child keeps the parent from counting as checked.
        UINT u = 0;
        for (CTreeListItem* c = a->firstChild; c != nullptr; c = c->nextSibling)
            if (c->state & box)
                u |= c->state & mask;
        const bool wasChecked = (a->state & mask) == on;
        UINT bits = u;
        // Without automatic parent checks, a checked parent stays as it is, and one whose children
        // give exactly on gets the full mask instead. Either way the walk goes on to the next
        // ancestor.
        if (!locks && !m_autoCheckParents) {
            if (wasChecked)
                continue;
            if (u == on)
                bits = mask;
        }
        a->state = (a->state & ~mask) | bits;
        if (!locks && wasChecked != ((a->state & mask) == on))
            Notify(TLN_CHECKCHANGED, a, 0);
    }
}

void CTreeListCtrl::SetCheck(CTreeListItem* item, BOOL check)
{
    const int now = item->GetCheck();
    if ((check && now == 1) || (!check && now != 1))
        return;
    const UINT old = item->state;
    item->SetCheck(check);
    if (Notify(TLN_CHECKCHANGED, item, 0) == -1) {
        // A veto restores just the check bits, so other state that a handler changed is kept.
        item->state = (item->state & ~TLIS_CHECKMASK) | (old & TLIS_CHECKMASK);
        Changed(false);
        return;
    }
    if (!(m_style & TLC_NOCHECKPROPAGATION)) {
        PropagateCheckDown(item, check != FALSE);
        UpdateAncestors(item, false);
    }
    Changed(false);
}

void CTreeListCtrl::SetLock(CTreeListItem* item, BOOL lock)
{
    if (item->GetLock() == (lock ? 1 : 0))
        return;
    item->SetLock(lock);
    // Unlike in SetCheck, -1 stops the spreading but leaves the item's new lock in place.
    if (Notify(TLN_LOCKCHANGED, item, 0) == -1 || (m_style & TLC_NOLOCKPROPAGATION)) {
        Changed(false);
        return;
    }
    PropagateLockDown(item, item->state & TLIS_LOCKMASK);
    UpdateAncestors(item, true);
    Changed(false);
}
