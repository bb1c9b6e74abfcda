#pragma once
// CTreeListCtrl: the multi-column tree-list window. A page subclasses the
// custom control of its dialog template ("TreeList.TreeListCtrl");
// subclassing creates the header, tip and in-place children. The item
// operations also work before the window exists (no notifications then).
// UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/gdi/ImageList.h"
#include "platform/framework/windows/Window.h"
#include "ui/treelist/CTreeListColumnInfo.h"
#include "ui/treelist/CTreeListHeaderCtrl.h"
#include "ui/treelist/CTreeListItem.h"
#include "ui/treelist/CTreeListTipCtrl.h"
#include "ui/treelist/TreeListInPlace.h"

#include <memory>
#include <vector>

class CTreeListCtrl : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TreeListCtrl";
    static constexpr int kColours = 20;
    // Run-time flags.
    static constexpr UINT kFlagOffscreen = 0x2;
    static constexpr UINT kFlagFocused = 0x4;
    static constexpr UINT kFlagCaptured = 0x8;
    static constexpr UINT kFlagEditOpen = 0x10;
    static constexpr UINT kFlagDragging = 0x40;
    static constexpr UINT kFlagClosing = 0x20;

    // Registers the window class when needed; throws fw::ResourceException
    // when it cannot.
    CTreeListCtrl();
    ~CTreeListCtrl() override;

    // --- items
    CTreeListItem* InsertItem(LPCWSTR text, CTreeListItem* parent = TLI_ROOT, CTreeListItem* insertAfter = TLI_LAST);
    int InsertItemAt(int position, LPCWSTR text);
    BOOL DeleteItem(CTreeListItem* item);
    BOOL DeleteAllItems();
    // Kinds 1 and 2 delete the data as a CTreeListItemData (virtual
    // destructor); kind 3 frees it with free(); other kinds leave it.
    BOOL DeleteItemAndData(CTreeListItem* item, int freeKind);
    void DeleteChildItemsAndData(CTreeListItem* item, int freeKind);
    void DeleteItemByIndex(int row);

    // --- navigation
    CTreeListItem* GetRootItem() const { return m_root->firstChild; }
    CTreeListItem* GetChildItem(CTreeListItem* item) const { return item->firstChild; }
    CTreeListItem* GetNextSiblingItem(CTreeListItem* item) const { return item->nextSibling; }
    CTreeListItem* GetParentItem(CTreeListItem* item) const;
    CTreeListItem* GetNextSiblingOrFirst(CTreeListItem* item) const;
    CTreeListItem* GetAncestorAtLevel(CTreeListItem* item, int level) const;
    int GetItemLevel(CTreeListItem* item) const { return item != nullptr ? item->level : 0; }
    CTreeListItem* GetNextItem(CTreeListItem* item, UINT code) const;
    int GetCount() const { return m_root->subtreeCount - 1; }
    int GetVisibleCount() const { return m_root->visibleRows - 1; }
    int GetItemRow(CTreeListItem* item) const;
    CTreeListItem* GetVisibleItem(int row) const;
    CTreeListItem* NextInDisplayOrder(CTreeListItem* item) const;
    CTreeListItem* PreviousInDisplayOrder(CTreeListItem* item) const;

    // --- content
    LPCWSTR GetItemText(CTreeListItem* item, int column) const { return item->GetText(column); }
    BOOL SetItemText(CTreeListItem* item, LPCWSTR text, int column);
    BOOL SetItemTextByIndex(int row, int column, LPCWSTR text);
    DWORD_PTR GetItemData(CTreeListItem* item) const { return item->data; }
    void SetItemData(CTreeListItem* item, DWORD_PTR data) { item->data = data; }
    DWORD_PTR GetItemDataByIndex(int row) const;
    void SetItemDataByIndex(int row, DWORD_PTR data);
    void SetItemImage(CTreeListItem* item, int image, int expandedImage, int selectedImage, int expandedSelectedImage);
    void SetSubItemImage(CTreeListItem* item, int column, int image);
    int GetSubItemImage(CTreeListItem* item, int column) const { return item->GetSubItemImage(column); }
    void SetItemColor(CTreeListItem* item, COLORREF colour);
    void SetItemState(CTreeListItem* item, UINT add, UINT remove);

    // --- checks and locks
    int GetCheck(CTreeListItem* item) const { return item->GetCheck(); }
    void SetCheck(CTreeListItem* item, BOOL check);
    int GetLock(CTreeListItem* item) const { return item->GetLock(); }
    void SetLock(CTreeListItem* item, BOOL lock);
    void SetAutoCheckParents(BOOL on) { m_autoCheckParents = on != FALSE; }

    // --- selection and expansion
    CTreeListItem* GetSelectedItem() const { return m_selection.empty() ? nullptr : m_selection.front(); }
    CTreeListItem* GetNextSelectedItem(CTreeListItem* item) const;
    int GetSelectedCount() const { return static_cast<int>(m_selection.size()); }
    void SelectItem(CTreeListItem* item, int column, BOOL exclusive);
    int Expand(CTreeListItem* item, UINT code);
    void EnsureVisible(CTreeListItem* item, int column);
    CTreeListItem* HitTest(int x, int y, UINT* hitFlags, int* column, RECT* cell);
    CTreeListItem* GetFocusItem() const { return m_focusItem; }
    int GetFocusColumn() const { return m_focusColumn; }

    // --- columns (bad indices throw fw::InvalidArgumentException)
    BOOL InsertColumn(LPCWSTR heading, UINT format = 0x104144, int width = 30, int image = -1, int minWidth = 0,
                      int maxWidth = 0, int imageCell = 0);
    BOOL SetColumnText(int column, LPCWSTR heading);
    LPCWSTR GetColumnText(int column) const;
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    CTreeListColumnInfo& Column(int column) const;
    int SetColumnWidth(int column, int width, int minWidth = 0, int maxWidth = 0);
    int GetColumnsWidth() const;
    int FitLastColumn(BOOL allowForScrollBar);
    CTreeListHeaderCtrl* GetHeaderCtrl() { return &m_header; }
    CTreeListTipCtrl* GetTipCtrl() { return &m_tip; }
    void SetHeaderColors(COLORREF first, COLORREF second);
    const std::vector<int>& DisplayOrder() const { return m_order; }
    std::vector<int>& DisplayOrder() { return m_order; }
    const std::vector<int>& MarkedColumns() const { return m_marked; }

    // How a column is edited: 0 a painted static, 1 an edit box, 2 a
    // drop-down list of the choices ("a|b|c"); nullptr keeps the choices.
    BOOL SetColumnEdit(int column, int editKind, LPCWSTR choices = nullptr);

    // --- in-place editing
    BOOL EditItem(CTreeListItem* item, int column);
    BOOL CommitEdit();
    BOOL CancelEdit();
    CTreeListItem* GetEditItem() const { return m_editItem; }
    int GetEditColumn() const { return m_editColumn; }
    CTreeListEditCtrl* GetEditCtrl() { return &m_edit; }
    CTreeListComboCtrl* GetComboCtrl() { return &m_combo; }
    CTreeListStaticCtrl* GetStaticCtrl() { return &m_static; }
    // The text rectangle of a cell in client coordinates (for column 0 after
    // the indent, boxes and picture); empty when the item's row is not shown.
    RECT GetCellTextRect(CTreeListItem* item, int column) const;
    // Focus went from the control or one of its in-place controls to other.
    void OnFocusLeft(HWND other);

    // --- item drag and drop, between controls: the source calls these on
    // the control under the pointer (screen coordinates). DragOver gives 0
    // no drop, 1 neutral, 2 on the item, 3 on empty space.
    BOOL DragEnter(CTreeListCtrl* source);
    BOOL DragLeave(CTreeListCtrl* source);
    int DragOver(CTreeListCtrl* source, POINT screen, CTreeListItem** item);
    int Drop(CTreeListCtrl* source, POINT screen);
    CTreeListItem* GetDropHighlight() const { return m_dropHighlight; }
    CTreeListItem* GetHoverItem() const { return m_hoverItem; }
    CTreeListCtrl* GetDropTarget() const { return m_dropTarget; }
    CTLCDragWnd* GetDragWnd() const { return m_dragWnd.get(); }
    CTLCDropWnd* GetDropWnd() const { return m_dropWnd.get(); }

    // --- appearance
    UINT GetStyle() const { return m_style; }
    // Makes the style consistent (see TreeListStyle.cpp), passes the header
    // bits on, repaints; returns the previous style.
    UINT SetStyle(UINT style);
    static UINT NormalizeStyle(UINT style);
    // The header's style bits for a control style.
    static UINT HeaderStyleOf(UINT style);
    BOOL SetFont(HFONT font);
    HFONT GetFont() const { return m_font.Get(); }
    void SetImageList(fw::ImageList* list);
    void SetSubItemImageList(fw::ImageList* list);
    fw::ImageList* GetSubItemImageList() const { return m_subItemImages; }
    void SetColorMixRatio(double ratio);
    int GetItemHeight() const { return m_itemHeight; }
    UINT GetControlFlags(UINT mask) const { return m_flags & mask; }
    COLORREF GetColour(int slot) const { return m_colours[slot]; }
    int GetSkinBarWidth() const { return m_skinBarWidth; }
    int GetScrollPosition(int bar) const;

    void RecalcLayout();
    // The rectangle of the item rows in client coordinates.
    RECT GetItemArea() const { return m_itemArea; }

    // --- handlers that subclasses call from their own maps
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);

    bool PreTranslateMessage(MSG& msg) override;

    // --- drawing for the item drag windows: the rows around the drag start
    // point centred on a size x size picture, and the first selected item
    // as one row across rect.
    void PaintDragPicture(HDC dc, int size);
    void PaintDragRow(HDC dc, const RECT& rect);

    // Sends a TreeListNotify to the parent (two levels above it while the
    // skinned scroll bars are attached); 0 when there is no receiver.
    LRESULT Notify(int code, CTreeListItem* item, int value);
    // The same for a TreeListDragNotify.
    LRESULT NotifyDrag(int code, CTreeListCtrl* source, CTreeListItem* item);

protected:
    void PreSubclassWindow() override;

private:
    friend class CTreeListHeaderCtrl;

    // model helpers
    void Link(CTreeListItem* item, CTreeListItem* parent, CTreeListItem* after);
    void Unlink(CTreeListItem* item);
    void DestroySubtree(CTreeListItem* item);
    void RemoveFromSelection(CTreeListItem* item);
    void AddToSelection(CTreeListItem* item);
    void ClearSelection();
    void PropagateCheckDown(CTreeListItem* item, bool check);
    void PropagateLockDown(CTreeListItem* item, UINT lockBits);
    void UpdateAncestors(CTreeListItem* item, bool locks);
    void Changed(bool layout);
    bool HasWindow() const { return m_hwnd != nullptr && ::IsWindow(m_hwnd); }

    // window helpers
    void CreateChildren();
    void UpdateScrollBars();
    RECT ItemRectFromWindow(int barWidth) const;
    void ScrollTo(int bar, int pos);
    int PageRows() const;
    int ContentWidth(CTreeListItem* item, int column, HDC dc) const;
    int Column0TextOffset(CTreeListItem* item) const;
    void Paint(HDC dc, const RECT& clip);
    void PaintRow(HDC dc, CTreeListItem* item, int row, const RECT& rowRect);
    void PaintColumn0(HDC dc, CTreeListItem* item, const RECT& cell, bool first);
    void PaintTextCell(HDC dc, CTreeListItem* item, int column, const RECT& cell, bool first);
    COLORREF RowColour(CTreeListItem* item, int row) const;
    bool HandleKey(UINT key);
    // editing helpers
    void StartEdit(CTreeListItem* item, int column);
    void OpenCell(CTreeListItem* item, int column);
    void CloseCell();
    void ReshowCell();
    bool EndCellSwitchingColumns();
    bool EndEditSwitchingItems();
    bool CommitOrReopen();
    bool EditTextChanged(int column) const;
    bool AnyTextChanged() const;
    void RestoreTexts(bool all);
    void FinishEdit();
    fw::Window* EditorOf(int kind);
    bool PreTranslateEditInput(MSG& msg);
    // drag helpers
    HWND NotifyTarget() const;
    // Fills hdr (the head of a notification record) and sends the record.
    LRESULT SendNotify(NMHDR& hdr, int code);
    void ArmDrag(POINT point);
    void DragMove(POINT point);
    void EndDrag(POINT point, bool drop);
    void DestroyDragWindows();
    static CTreeListCtrl* TreeListAt(POINT screen);
    void OnTimer(UINT_PTR id);
    HCURSOR CursorForPart(UINT flags) const;

    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    LRESULT OnEnable(WPARAM, LPARAM);
    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT pos, HWND bar);
    void OnVScroll(UINT code, UINT pos, HWND bar);
    bool OnMouseWheel(UINT keys, short delta, POINT screen);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    LRESULT OnLButtonDownRaw(WPARAM, LPARAM);
    LRESULT OnLButtonDblClkRaw(WPARAM, LPARAM);
    LRESULT OnRButtonDownRaw(WPARAM, LPARAM);
    void OnSetFocus(HWND other);
    void OnKillFocus(HWND other);
    LRESULT OnCancelMode(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_font.Get()); }
    UINT OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
    bool OnSetCursor(HWND, UINT hitTest, UINT mouseMsg);

    UINT m_style = 0;
    std::vector<std::unique_ptr<CTreeListColumnInfo>> m_columns;
    std::vector<int> m_order;
    std::vector<int> m_marked;
    std::unique_ptr<CTreeListItem> m_root;
    std::vector<CTreeListItem*> m_selection;
    CTreeListItem* m_focusItem = nullptr;
    int m_focusColumn = -1;
    int m_itemHeight = 16;
    fw::Font m_font;
    fw::ImageList* m_itemImages = nullptr;
    fw::ImageList* m_subItemImages = nullptr;
    fw::ImageList m_checkImages;
    fw::ImageList m_lockImages;
    fw::Bitmap m_tile;
    fw::Bitmap m_tileDisabled;
    COLORREF m_colours[kColours];
    double m_mixRatio = 0.0;
    bool m_autoCheckParents = true;
    int m_skinBarWidth = 0;
    UINT m_flags = kFlagOffscreen;
    RECT m_itemArea{};
    HCURSOR m_cursors[3] = {nullptr, nullptr, nullptr};   // button, check box, padlock
    UINT m_cursorPart = 0;
    bool m_childrenMade = false;
    bool m_paintingPicture = false;
    POINT m_dragStart{};

    CTreeListHeaderCtrl m_header;
    CTreeListTipCtrl m_tip;
    CTreeListStaticCtrl m_static;
    CTreeListEditCtrl m_edit;
    CTreeListComboCtrl m_combo;
    CTreeListItem* m_editItem = nullptr;
    int m_editColumn = -1;
    std::unique_ptr<CTreeListItem> m_backup;
    HCURSOR m_dropCursors[2] = {nullptr, nullptr};   // 302 drop, 303 no drop
    POINT m_dragOffset{-160, -160};
    bool m_dragLeftStart = false;
    std::unique_ptr<CTLCDragWnd> m_dragWnd;
    std::unique_ptr<CTLCDropWnd> m_dropWnd;
    CTreeListCtrl* m_dropTarget = nullptr;
    CTreeListItem* m_dropHighlight = nullptr;
    CTreeListItem* m_hoverItem = nullptr;
    int m_hoverRow = -1;
    int m_wheelDelta = 0;   // wheel turn not yet a whole notch

    FW_DECLARE_MESSAGE_MAP()
};

// Registers "TreeList.TreeListCtrl" once per process; false when it cannot.
bool RegisterTreeListClass();
