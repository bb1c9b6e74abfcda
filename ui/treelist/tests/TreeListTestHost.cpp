/*
 * Stores the tree-list notifications that reach a recording window as TreeNote entries and returns
 * the answer a test has set for the code, or 0. Notes pile up in arrival order until Take empties
 * the list, so a test calls Take before the step it wants to examine.
 */
#include "ui/treelist/tests/TreeListTestHost.h"

FW_BEGIN_MESSAGE_MAP(RecordingHost, fw::Window)
    FW_MESSAGE(WM_NOTIFY, OnNotify)
FW_END_MESSAGE_MAP()

LRESULT TreeNoteRecorder::Record(LPARAM lParam)
{
    const auto* record = reinterpret_cast<const TreeListNotify*>(lParam);
    const int code = static_cast<int>(record->hdr.code);
    // Other WM_NOTIFY codes are neither stored nor answered from the table; -420 and -460
    // themselves pass.
    if (code > -420 || code < -460)
        return 0;
    const bool drag = code == TLN_BEGINDRAG || code == TLN_ENDDRAG || code == TLN_DRAGOVER || code == TLN_DROPPED ||
                      code == TLN_BEGINDRAGTRACK;
    if (drag) {
        const auto* d = reinterpret_cast<const TreeListDragNotify*>(lParam);
        notes.push_back(TreeNote{code, d->item, 0, d->source, d->hdr.hwndFrom});
    } else {
        notes.push_back(TreeNote{code, record->item, record->value, nullptr, record->hdr.hwndFrom});
    }
    auto it = answers.find(code);
    return it == answers.end() ? 0 : it->second;
}

std::vector<TreeNote> TreeNoteRecorder::Take()
{
    std::vector<TreeNote> taken;
    taken.swap(notes);
    return taken;
}

bool RecordingHost::CreateHost(const RECT& rect)
{
    return Create(nullptr, L"Tree-list host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, rect, nullptr, 0);
}
