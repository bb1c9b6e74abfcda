#pragma once
// The rich edit pane of the agreement and about pages, in the kit's normal font.
#include "platform/framework/controls/RichEdit.h"

class PlumeRichEdit : public fw::RichEdit {
public:
    bool Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle = WS_EX_CLIENTEDGE);

protected:
    void PreSubclassWindow() override;

private:
    bool m_creating = false;
};
