/*
 * Keeps the state, texts and pictures of one tree node, and the row counts that let the tree know
 * its size without a walk. visibleRows is the item's own row plus, while it is expanded, the rows
 * of its children; changes travel up the parent links. The expanded bit therefore has to change
 * through SetState, since writing state directly would leave the counts of the item and its
 * ancestors stale.
 */
#include "ui/treelist/CTreeListItem.h"

CTreeListItem::CTreeListItem(int columns)
    : texts(static_cast<size_t>(columns > 0 ? columns : 0)),
      subItemImages(static_cast<size_t>(columns > 0 ? columns : 0), 0)
{
}

void CTreeListItem::AddToCounts(CTreeListItem* from, int items, int rows)
{
    // items reaches every ancestor, but rows becomes 0 at the first collapsed one and stays 0
    // above it, because nothing below that item is on show.
    for (CTreeListItem* p = from; p != nullptr; p = p->parent) {
        p->subtreeCount += items;
        if (!p->IsExpanded())
            rows = 0;
        p->visibleRows += rows;
    }
}

void CTreeListItem::SetState(UINT add, UINT remove)
{
    if (add & TLIS_EXPANDED)
        add |= TLIS_EXPANDEDONCE;
    if (remove & TLIS_EXPANDEDONCE)
        remove |= TLIS_EXPANDED;
    const bool wasExpanded = IsExpanded();
    state = (state | add) & ~remove;
    if (wasExpanded == IsExpanded())
        return;
    // One row for the item itself. Expanding over children with 1 and 3 rows gives 5, so the
    // ancestors gain 4; collapsing returns to 1 and takes the 4 away. Children keep their own
    // counts while hidden, so one level is enough to sum.
    int rows = 1;
    if (IsExpanded())
        for (CTreeListItem* c = firstChild; c != nullptr; c = c->nextSibling)
            rows += c->visibleRows;
    const int delta = rows - visibleRows;
    visibleRows = rows;
    if (parent != nullptr && delta != 0)
        AddToCounts(parent, 0, delta);
}

void CTreeListItem::GetImages(int* image, int* expandedImage) const
{
    if (image != nullptr)
        *image = images[0];
    if (expandedImage != nullptr)
        *expandedImage = images[1];
}

void CTreeListItem::SetImages(int image, int expandedImage, int selectedImage, int expandedSelectedImage)
{
    images[0] = image;
    images[1] = expandedImage;
    images[2] = selectedImage;
    images[3] = expandedSelectedImage;
}

void CTreeListItem::EnableCheckBox(BOOL enable)
{
    if (enable)
        state |= TLIS_CHECKBOX;
    else
        state &= ~TLIS_CHECKBOX;
}

static int TwoBitState(UINT state, UINT on, UINT off)
{
    // Both bits together read as 2; neither bit reads as 0, the same as off alone.
    if ((state & (on | off)) == (on | off))
        return 2;
    return (state & on) ? 1 : 0;
}

int CTreeListItem::GetCheck() const { return TwoBitState(state, TLIS_CHECKED, TLIS_UNCHECKED); }
int CTreeListItem::GetLock() const { return TwoBitState(state, TLIS_LOCKED, TLIS_UNLOCKED); }

void CTreeListItem::SetCheck(BOOL check)
{
    // Any nonzero value selects TLIS_CHECKED, so passing back a 2 from GetCheck does not ask for
    // both bits.
    state = (state & ~TLIS_CHECKMASK) | (check ? TLIS_CHECKED : TLIS_UNCHECKED);
}

void CTreeListItem::SetLock(BOOL lock)
{
    state = (state & ~TLIS_LOCKMASK) | (lock ? TLIS_LOCKED : TLIS_UNLOCKED);
}

LPCWSTR CTreeListItem::GetText(int column) const
{
    // nullptr means no such column; an empty text gives a pointer to an empty string. The pointer
    // is into the item's own string and lasts at most until that text changes or the item goes.
    if (column < 0 || static_cast<size_t>(column) >= texts.size())
        return nullptr;
    return texts[static_cast<size_t>(column)].c_str();
}

BOOL CTreeListItem::SetText(LPCWSTR text, int column)
{
    if (column < 0 || static_cast<size_t>(column) >= texts.size())
        return FALSE;
    texts[static_cast<size_t>(column)] = text != nullptr ? text : L"";
    return TRUE;
}

int CTreeListItem::GetSubItemImage(int column) const
{
    // An outside column gives 0, the same value an untouched column holds.
    if (column < 0 || static_cast<size_t>(column) >= subItemImages.size())
        return 0;
    return subItemImages[static_cast<size_t>(column)];
}

BOOL CTreeListItem::SetSubItemImage(int image, int column)
{
    if (column < 0 || static_cast<size_t>(column) >= subItemImages.size())
        return FALSE;
    subItemImages[static_cast<size_t>(column)] = image;
    return TRUE;
}

CTreeListItem* CTreeListItem::LastChild() const
{
    CTreeListItem* c = firstChild;
    while (c != nullptr && c->nextSibling != nullptr)
        c = c->nextSibling;
    return c;
}
