#pragma once
// One node of a tree-list control. The control owns every item through its
// hidden root; an item frees only its own texts and pictures.
#include "ui/treelist/TreeListTypes.h"

#include <string>
#include <vector>

class CTreeListItem {
public:
    explicit CTreeListItem(int columns);

    CTreeListItem* parent = nullptr;
    CTreeListItem* firstChild = nullptr;
    CTreeListItem* previousSibling = nullptr;
    CTreeListItem* nextSibling = nullptr;
    int level = 0;
    int subtreeCount = 1;
    int visibleRows = 1;
    UINT state = TLIS_CHECKBOX | TLIS_LOCKBOX | TLIS_UNCHECKED | TLIS_UNLOCKED;
    DWORD_PTR data = 0;
    int images[4] = {0, 0, 0, 0};
    COLORREF colour = 0xFFFFFF;
    std::vector<std::wstring> texts;
    std::vector<int> subItemImages;
    bool hasOwnColour = false;

    UINT GetState(UINT mask) const { return state & mask; }
    // ORs in add, then clears remove. Expanding also marks expanded-once;
    // clearing expanded-once also collapses. A change of the expanded bit
    // brings visibleRows of the item and its ancestors up to date.
    void SetState(UINT add, UINT remove);
    BOOL IsSelected() const { return (state & TLIS_SELECTED) != 0; }
    void GetImages(int* image, int* expandedImage) const;
    void SetImages(int image, int expandedImage, int selectedImage, int expandedSelectedImage);
    void EnableCheckBox(BOOL enable);
    int GetCheck() const;
    void SetCheck(BOOL check);
    int GetLock() const;
    void SetLock(BOOL lock);
    LPCWSTR GetText(int column) const;
    BOOL SetText(LPCWSTR text, int column);
    int GetSubItemImage(int column) const;
    BOOL SetSubItemImage(int image, int column);
    COLORREF GetColor() const { return colour; }
    void SetColor(COLORREF c)
    {
        colour = c;
        hasOwnColour = true;
    }
    BOOL HasOwnColor() const { return hasOwnColour; }

    bool IsExpanded() const { return (state & TLIS_EXPANDED) != 0; }
    CTreeListItem* LastChild() const;
    // A child of `from` gained `items` items and `rows` shown rows: brings
    // `from` and its ancestors up to date; the rows stop at the first
    // collapsed one.
    static void AddToCounts(CTreeListItem* from, int items, int rows);
};
