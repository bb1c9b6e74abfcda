#pragma once
// The column header of a tree-list control: one heading per column in the
// control's display order. Holds no column data: it reads the owner's
// columns. Laid out by the owner with HDM_LAYOUT (lParam: a plain RECT).
// UI thread only.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/gdi/ImageList.h"
#include "platform/framework/windows/Window.h"
#include "ui/treelist/TreeListFeedback.h"
#include "ui/treelist/TreeListHeaderHit.h"

#include <memory>
#include <vector>

class CTreeListCtrl;

class CTreeListHeaderCtrl : public fw::Window {
public:
    static constexpr const wchar_t* kClassName = L"TreeList.TreeListHeaderCtrl";

    // Registers the window class when needed; throws fw::ResourceException.
    CTreeListHeaderCtrl();
    ~CTreeListHeaderCtrl() override;

    BOOL Create(UINT headerStyle, const RECT& rect, CTreeListCtrl* owner, UINT id);
    UINT SetStyle(UINT style);
    UINT GetHeaderStyle() const { return m_style; }
    // -1: from the font's height h: h + 6, 6 - h for negative h, 20 for 0.
    int SetHeight(int height);
    int GetHeight() const { return (m_style & 0x1) ? m_height : 0; }
    void SetColors(COLORREF face, COLORREF edge);
    COLORREF GetColour(int slot) const { return m_colours[slot]; }
    void RefreshFont();
    // The width a column needs to show its whole heading in the header's
    // font (text and the heading's margins).
    int HeadingWidth(int column) const;
    // Throws fw::InvalidArgumentException for a column outside the array.
    BOOL SetColumnText(int column, LPCWSTR text);

    // The owner's columns in display order, for the hit tests.
    std::vector<HeadingSpan> Spans() const;
    // Draws a heading's mark, picture and text into content, clipped to
    // clip (also the ghost of a moved heading).
    void PaintHeadingContent(HDC dc, int column, RECT content, const RECT& clip);
    bool IsResizing() const { return m_resizing; }
    bool IsDragging() const { return m_dragging; }
    int GetPressedColumn() const { return m_dragging ? m_column : -1; }
    // The feedback windows of a heading move; nullptr until shown.
    CTLHDragWnd* GetGhost() const { return m_ghost.get(); }
    CTLHDropWnd* GetMarker() const { return m_marker.get(); }

protected:
    void PreSubclassWindow() override;

private:
    bool MakeImageLists();
    void PaintHeading(HDC dc, int column, const RECT& rect, bool first, bool last);
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    LRESULT OnLayout(WPARAM, LPARAM rect);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDblClk(WPARAM, LPARAM);
    // fit: -2 widest content or heading, -1 widest content.
    LRESULT FitOnDoubleClick(int fit, LPARAM lParam);
    LRESULT OnCancelMode(WPARAM, LPARAM);
    // The pointer over the headings hides the owner's tip.
    LRESULT OnMouseMove(WPARAM, LPARAM);
    void EndResize(int x);
    void EndDrag(POINT point);
    void Redraw();

    COLORREF m_colours[5];
    fw::Font m_font;
    int m_height = 0;
    UINT m_style = 0;
    bool m_createdByCreate = false;
    fw::ImageList m_marks;
    fw::ImageList m_pictures;
    CTreeListCtrl* m_owner = nullptr;
    HCURSOR m_cursors[2] = {nullptr, nullptr};   // 294 and 298
    bool m_resizing = false;
    int m_whichCursor = 0;
    bool m_dragging = false;
    int m_column = -1;
    std::unique_ptr<CTLHDragWnd> m_ghost;
    std::unique_ptr<CTLHDropWnd> m_marker;
    POINT m_press{};
    POINT m_offset{};

    FW_DECLARE_MESSAGE_MAP()
};
