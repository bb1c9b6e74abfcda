#pragma once
// A top-level window that records the tree-list notifications it receives
// and answers them from a table, and a fixture with a tree-list child.
#include "platform/framework/Dialog.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <map>
#include <vector>

struct TreeNote {
    int code;
    CTreeListItem* item;
    int value;
    bool operator==(const TreeNote& o) const { return code == o.code && item == o.item && value == o.value; }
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
