#pragma once
// The in-place controls a tree-list opens over a cell: a painted static
// (text only), an edit box and a drop-down list. Each tells its owner when
// it loses the focus. UI thread only.
#include "platform/framework/controls/ComboBox.h"
#include "platform/framework/controls/Edit.h"
#include "platform/framework/controls/Static.h"

class CTreeListCtrl;

class CTreeListStaticCtrl : public fw::Static {
public:
    BOOL Create(CTreeListCtrl* owner);

private:
    void OnPaint();
    bool OnEraseBkgnd(HDC) { return true; }
    LRESULT OnKeyDown(WPARAM key, LPARAM);
    void OnKillFocus(HWND other);
    CTreeListCtrl* m_owner = nullptr;
    FW_DECLARE_MESSAGE_MAP()
};

class CTreeListEditCtrl : public fw::Edit {
public:
    BOOL Create(CTreeListCtrl* owner);

private:
    void OnKillFocus(HWND other);
    CTreeListCtrl* m_owner = nullptr;
    FW_DECLARE_MESSAGE_MAP()
};

class CTreeListComboCtrl : public fw::ComboBox {
public:
    BOOL Create(CTreeListCtrl* owner);

private:
    void OnKillFocus(HWND other);
    CTreeListCtrl* m_owner = nullptr;
    FW_DECLARE_MESSAGE_MAP()
};
