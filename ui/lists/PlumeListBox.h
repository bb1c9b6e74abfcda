#pragma once
// The report-style list view of the skinned windows: rows painted in the
// kit's colours and font (one empty row after the last item), a skinned
// header, and thumb moves of skinned scroll bars turned into LVM_SCROLL.
// The parent must be a framework window (notifications arrive reflected).
// UI thread only.
#include "platform/framework/controls/ListView.h"
#include "ui/lists/PlumeListBoxHeader.h"

class PlumeListBox : public fw::ListView {
public:
    PlumeListBox();

    // Creates the list in report, owner-drawn style with its skinned header.
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE);
    // Marks that rows carry image 0 of the small list; returns the previous list.
    HIMAGELIST SetImageList(HIMAGELIST list, int type);
    PlumeListBoxHeader& Header() { return m_header; }

    // Pixels to scroll for a thumb move from nPos to position, with the
    // direction's scroll information and client extent.
    static int ThumbScrollDelta(int nMax, UINT nPage, int clientExtent, int position, int nPos);
    // Scrolls the list view by a thumb move (SB_THUMBTRACK or SB_THUMBPOSITION
    // in wParam's low word) of its vertical or horizontal scroll bar; other
    // codes do nothing.
    static void ThumbScroll(HWND list, bool vertical, WPARAM wParam);

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    bool OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnItemChanging(NMHDR* header, LRESULT& result);
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);

    void ApplyListStyle();
    void DrawRow(HDC dc, int item, bool focused);

    bool m_creating = false;
    bool m_hasImageList = false;
    PlumeListBoxHeader m_header;
    COLORREF m_rowText;
    COLORREF m_unusedState;
    COLORREF m_rowFill;
    COLORREF m_focusText;
    COLORREF m_focusFill;
};
