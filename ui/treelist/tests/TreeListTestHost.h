#pragma once
// A top-level window that records the tree-list notifications it receives
// and answers them from a table, and a fixture with a tree-list child.
#include "platform/framework/dialogs/Dialog.h"
#include "ui/tests/SkinTestHost.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

struct TreeNote {
    int code;
    CTreeListItem* item;
    int value;
    CTreeListCtrl* source = nullptr;   // drag notifications
    HWND from = nullptr;               // the control that sent it (not compared)
    bool operator==(const TreeNote& o) const
    {
        return code == o.code && item == o.item && value == o.value && source == o.source;
    }
};

// Records WM_NOTIFY records of the tree lists below it.
class TreeNoteRecorder {
public:
    std::vector<TreeNote> notes;
    std::map<int, LRESULT> answers;   // by code; 0 when not listed
    LRESULT Record(LPARAM lParam);
    std::vector<TreeNote> Take();
};

class RecordingHost : public fw::Window {
public:
    TreeNoteRecorder recorder;
    bool CreateHost(const RECT& rect);

private:
    LRESULT OnNotify(WPARAM, LPARAM lParam) { return recorder.Record(lParam); }
    bool OnEraseBkgnd(HDC) { return false; }
    FW_DECLARE_MESSAGE_MAP()
};

// A host with a tree-list child of four columns in the page style.
constexpr UINT kPageStyle = 0x306D41E9;
constexpr int kRow0 = 16;   // below the 16-pixel header

inline LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

class TreeWindow : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureSkin();
        ASSERT_TRUE(host.CreateHost(RECT{40, 40, 440, 340}));
        HWND hwnd = ::CreateWindowExW(0, CTreeListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                                      host, reinterpret_cast<HMENU>(7), ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(tree.SubclassWindow(hwnd));
        tree.SetStyle(kPageStyle);
        tree.InsertColumn(L"Name", 0x104144, 120);
        tree.InsertColumn(L"Size", 0x104144, 60);
        tree.InsertColumn(L"Date", 0x104144, 60);
        tree.InsertColumn(L"Kind", 0x104144, 60);
        ::SetForegroundWindow(host);
        tree.SetFocus();
        PumpFor(20);
    }
    void TearDown() override { PumpFor(10); }

    int RowY(int row) const { return kRow0 + 16 * row + 7; }
    void Click(int x, int y, WPARAM keys = MK_LBUTTON) { tree.SendMessage(WM_LBUTTONDOWN, keys, At(x, y)); }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const TreeNote& n : host.recorder.Take())
            codes.push_back(n.code);
        return codes;
    }

    RecordingHost host;
    CTreeListCtrl tree;
};

