#pragma once
// A plain list view in the kit's look: report style with full-row select
// and grid lines, skin font 5, and thumb moves of the scroll bars turned
// into LVM_SCROLL by the thumb's distance. Base of the encrypted-file list.
// UI thread only.
#include "platform/framework/controls/ListView.h"

class CListBoxCtrl : public fw::ListView {
public:
    CListBoxCtrl() = default;

protected:
    void PreSubclassWindow() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
};
