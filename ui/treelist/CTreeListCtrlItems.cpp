// Item insertion, deletion, navigation and content of CTreeListCtrl.
#include "ui/treelist/CTreeListCtrl.h"

#include <algorithm>
#include <cstdlib>

// Without a window there is nothing to lay out, so items can be changed before it exists. Callers
// pass true when rows may come or go, false when only the content of a row differs.
void CTreeListCtrl::Changed(bool layout)
{
    if (!HasWindow())
        return;
    if (layout)
        RecalcLayout();
    Invalidate();
}

// The item must be detached, with null sibling pointers and its own counts correct. An after that
// belongs to another parent puts the item first.
void CTreeListCtrl::Link(CTreeListItem* item, CTreeListItem* parent, CTreeListItem* after)
{
    item->parent = parent;
    item->level = parent->level + 1;
    // The TLI_ values are markers, not items, so they are compared before after->parent is read.
    // TLI_SORT appends like TLI_LAST.
    if (after == TLI_LAST || after == TLI_SORT)
        after = parent->LastChild();
    else if (after == TLI_FIRST || after == nullptr || after->parent != parent)
        after = nullptr;
    if (after == nullptr) {
        item->nextSibling = parent->firstChild;
        if (parent->firstChild != nullptr)
            parent->firstChild->previousSibling = item;
        parent->firstChild = item;
    } else {
        item->previousSibling = after;
        item->nextSibling = after->nextSibling;
        if (after->nextSibling != nullptr)
            after->nextSibling->previousSibling = item;
        after->nextSibling = item;
    }
    // Counts of the whole branch are added, since the item may bring children along; Unlink
    // subtracts the same two.
    CTreeListItem::AddToCounts(parent, item->subtreeCount, item->visibleRows);
}

void CTreeListCtrl::Unlink(CTreeListItem* item)
{
    CTreeListItem* parent = item->parent;
    if (item->previousSibling != nullptr)
        item->previousSibling->nextSibling = item->nextSibling;
    else
        parent->firstChild = item->nextSibling;
    if (item->nextSibling != nullptr)
        item->nextSibling->previousSibling = item->previousSibling;
    item->previousSibling = item->nextSibling = nullptr;
    CTreeListItem::AddToCounts(parent, -item->subtreeCount, -item->visibleRows);
}

// The tree owns the returned item until it is deleted through the control. Check and lock are
// taken over from a parent in state 1, but not from the root.
CTreeListItem* CTreeListCtrl::InsertItem(LPCWSTR text, CTreeListItem* parent, CTreeListItem* insertAfter)
{
    if (parent == TLI_ROOT || parent == nullptr)
        parent = m_root.get();
    auto item = std::make_unique<CTreeListItem>(GetColumnCount());
    item->SetText(text, 0);
    item->SetImages(0, 1, 2, 3);
    if (parent != m_root.get()) {
        if (parent->GetCheck() == 1)
            item->SetCheck(TRUE);
        if (parent->GetLock() == 1)
            item->SetLock(TRUE);
    }
    CTreeListItem* raw = item.release();
    Link(raw, parent, insertAfter);
    Changed(true);
    return raw;
}

int CTreeListCtrl::InsertItemAt(int position, LPCWSTR text)
{
    CTreeListItem* item;
    if (GetCount() == 0 || position == 0)
        item = InsertItem(text, TLI_ROOT, TLI_FIRST);
    else if (position >= GetCount())
        item = InsertItem(text, TLI_ROOT, TLI_LAST);
    else
        item = InsertItem(text, TLI_ROOT, GetVisibleItem(position));
    return GetItemRow(item);
}

// The item must be unlinked already, as Unlink takes off the counts of the whole branch at once.
// Children are therefore just popped from the list and destroyed in turn, after the notice for
// their parent.
void CTreeListCtrl::DestroySubtree(CTreeListItem* item)
{
    Notify(TLN_DELETEITEM, item, 0);
    while (item->firstChild != nullptr) {
        CTreeListItem* child = item->firstChild;
        item->firstChild = child->nextSibling;
        DestroySubtree(child);
    }
    // Selection and focus must let go of the item before the delete, or they would keep a dangling
    // pointer. The second notice still gets a live item.
    RemoveFromSelection(item);
    if (m_focusItem == item)
        m_focusItem = nullptr;
    Notify(TLN_SELCHANGING, item, 0);
    delete item;
}

BOOL CTreeListCtrl::DeleteItem(CTreeListItem* item)
{
    if (item == TLI_ROOT) {
        while (m_root->firstChild != nullptr) {
            CTreeListItem* top = m_root->firstChild;
            Unlink(top);
            DestroySubtree(top);
        }
    } else {
        Unlink(item);
        DestroySubtree(item);
    }
    Changed(true);
    return TRUE;
}

BOOL CTreeListCtrl::DeleteAllItems()
{
    // WM_SETREDRAW with TRUE would mark a hidden window as visible, so it is sent only when the
    // window was shown. The last Changed repaints what was held back.
    const bool redrawOff = HasWindow() && IsWindowVisible();
    if (redrawOff)
        SendMessage(WM_SETREDRAW, FALSE);
    Notify(TLN_DELETEITEM, m_root.get(), 0);
    DeleteItem(TLI_ROOT);
    if (redrawOff)
        SendMessage(WM_SETREDRAW, TRUE);
    Changed(false);
    return TRUE;
}

// freeKind must match how the data was allocated and applies to the branch below too: 1 and 2
// delete a CTreeListItemData, 3 calls free, other values leave the data alone. data is cleared
// before DeleteItem, so its notices do not hand out a freed pointer.
BOOL CTreeListCtrl::DeleteItemAndData(CTreeListItem* item, int freeKind)
{
    if (item == nullptr)
        return FALSE;
    DeleteChildItemsAndData(item, freeKind);
    if (item->data != 0) {
        if (freeKind == 1 || freeKind == 2) {
            delete reinterpret_cast<CTreeListItemData*>(item->data);
            item->data = 0;
        } else if (freeKind == 3) {
            std::free(reinterpret_cast<void*>(item->data));
            item->data = 0;
        }
    }
    return DeleteItem(item);
}

void CTreeListCtrl::DeleteChildItemsAndData(CTreeListItem* item, int freeKind)
{
    if (item == nullptr)
        return;
    while (item->firstChild != nullptr)
        DeleteItemAndData(item->firstChild, freeKind);
}

void CTreeListCtrl::DeleteItemByIndex(int row)
{
    if (CTreeListItem* item = GetVisibleItem(row))
        DeleteItem(item);
}

CTreeListItem* CTreeListCtrl::GetParentItem(CTreeListItem* item) const
{
    return item->parent == m_root.get() ? nullptr : item->parent;
}

CTreeListItem* CTreeListCtrl::GetNextSiblingOrFirst(CTreeListItem* item) const
{
    return item == nullptr ? m_root->firstChild : item->nextSibling;
}

// Level 1 is the top. From level 4, asking for 2 climbs two parents; 0 or a level not above the
// item gives the item itself.
CTreeListItem* CTreeListCtrl::GetAncestorAtLevel(CTreeListItem* item, int level) const
{
    if (level == 0 || level >= item->level)
        return item;
    while (item != nullptr && item->level > level)
        item = item->parent;
    return item;
}

// An open item with children is followed by its first child. Otherwise the search climbs until the
// item or an ancestor has a next sibling; the last row gives null.
CTreeListItem* CTreeListCtrl::NextInDisplayOrder(CTreeListItem* item) const
{
    if (item->IsExpanded() && item->firstChild != nullptr)
        return item->firstChild;
    for (CTreeListItem* a = item; a != nullptr && a != m_root.get(); a = a->parent)
        if (a->nextSibling != nullptr)
            return a->nextSibling;
    return nullptr;
}

// The row above is the last child of the previous sibling, followed down as far as branches are
// open, or the parent when no sibling comes before.
CTreeListItem* CTreeListCtrl::PreviousInDisplayOrder(CTreeListItem* item) const
{
    CTreeListItem* p = item->previousSibling;
    if (p == nullptr)
        return GetParentItem(item);
    while (p->IsExpanded() && p->firstChild != nullptr)
        p = p->LastChild();
    return p;
}

CTreeListItem* CTreeListCtrl::GetNextItem(CTreeListItem* item, UINT code) const
{
    switch (code) {
    case TLGN_ROOT:
    case 5:
        return m_root->firstChild;
    case TLGN_NEXT:
        return item->nextSibling;
    case TLGN_PREVIOUS:
        return item->previousSibling;
    case TLGN_PARENT:
        return GetParentItem(item);
    case TLGN_CHILD:
        return item->firstChild;
    case TLGN_NEXTVISIBLE:
        return NextInDisplayOrder(item);
    case TLGN_PREVIOUSVISIBLE:
        return PreviousInDisplayOrder(item);
    case TLGN_FIRSTSELECTED:
        return GetSelectedItem();
    case TLGN_NEXTSELECTED:
        return GetNextSelectedItem(item);
    default:
        return nullptr;
    }
}

// Each level adds the rows of earlier siblings, and one for the parent's own row. If the first
// item is open with two children, the second child gets 1 + 1 = 2. Ancestors are taken to be
// expanded.
int CTreeListCtrl::GetItemRow(CTreeListItem* item) const
{
    if (item == nullptr || item == m_root.get() || GetCount() == 0)
        return -1;
    int row = 0;
    for (CTreeListItem* a = item; a != m_root.get(); a = a->parent) {
        for (CTreeListItem* s = a->previousSibling; s != nullptr; s = s->previousSibling)
            row += s->visibleRows;
        if (a->parent != m_root.get())
            row += 1;
    }
    return row;
}

// Whole branches are skipped by visibleRows. For row 2 with the first item open over two plain
// children, 2 < 3 enters it with 1 left, the first child uses that up, and the second is returned
// at 0.
CTreeListItem* CTreeListCtrl::GetVisibleItem(int row) const
{
    if (row < 0 || row >= GetVisibleCount())
        return nullptr;
    CTreeListItem* c = m_root->firstChild;
    while (c != nullptr) {
        if (row < c->visibleRows) {
            if (row == 0)
                return c;
            row -= 1;
            c = c->firstChild;
        } else {
            row -= c->visibleRows;
            c = c->nextSibling;
        }
    }
    return nullptr;
}

BOOL CTreeListCtrl::SetItemText(CTreeListItem* item, LPCWSTR text, int column)
{
    const BOOL done = item->SetText(text, column);
    Changed(false);
    return done;
}

BOOL CTreeListCtrl::SetItemTextByIndex(int row, int column, LPCWSTR text)
{
    CTreeListItem* item = GetVisibleItem(row);
    return item != nullptr ? SetItemText(item, text, column) : FALSE;
}

DWORD_PTR CTreeListCtrl::GetItemDataByIndex(int row) const
{
    CTreeListItem* item = GetVisibleItem(row);
    return item != nullptr ? item->data : 0;
}

void CTreeListCtrl::SetItemDataByIndex(int row, DWORD_PTR data)
{
    if (CTreeListItem* item = GetVisibleItem(row))
        item->data = data;
}

void CTreeListCtrl::SetItemImage(CTreeListItem* item, int image, int expandedImage, int selectedImage,
                                 int expandedSelectedImage)
{
    // Without this state PaintColumn0 and HitTest reserve no room for the picture.
    item->state |= TLIS_OWNIMAGES;
    item->SetImages(image, expandedImage, selectedImage, expandedSelectedImage);
    Changed(false);
}

void CTreeListCtrl::SetSubItemImage(CTreeListItem* item, int column, int image)
{
    item->SetSubItemImage(image, column);
    Changed(false);
}

void CTreeListCtrl::SetItemColor(CTreeListItem* item, COLORREF colour)
{
    item->SetColor(colour);
    Changed(false);
}

void CTreeListCtrl::SetItemState(CTreeListItem* item, UINT add, UINT remove)
{
    item->SetState(add, remove);
    // The expansion bits can change the number of rows; other states just repaint.
    Changed(((add | remove) & (TLIS_EXPANDED | TLIS_EXPANDEDONCE)) != 0);
}
