/*
 * Creates the picker and sets separate fonts for its field and its drop-down calendar.
 */
#include "ui/edits/PlumeDateTime.h"

#include "ui/skin/PlumeFontTable.h"

bool PlumeDateTime::CreateControl(BOOL timeFormat, PlumeRect* r, HWND parent, UINT id)
{
    // With x 10 and width 80, width becomes 90; passing the same rectangle again would add x once
    // more.
    r->width += r->x;
    r->height += r->y;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (timeFormat ? DTS_TIMEFORMAT : DTS_LONGDATEFORMAT);
    if (!Create(style, RECT{r->x, r->y, r->width, r->height}, parent, id))
        return false;
    SendMessage(DTM_SETMCFONT, reinterpret_cast<WPARAM>(GetPlumeFont(0)), FALSE);
    SetFont(GetPlumeFont(5), true);
    return true;
}
