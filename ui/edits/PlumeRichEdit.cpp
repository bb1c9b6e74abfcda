/*
 * Sets the font once on either path: after a successful Create, or in PreSubclassWindow when
 * m_creating shows that Create is not running.
 */
#include "ui/edits/PlumeRichEdit.h"

#include "ui/skin/PlumeFontTable.h"

bool PlumeRichEdit::Create(DWORD style, const RECT& rect, HWND parent, UINT id, DWORD exStyle)
{
    m_creating = true;
    const bool created = fw::RichEdit::Create(style, rect, parent, id, exStyle);
    m_creating = false;
    if (created)
        SetFont(GetPlumeFont(0), true);
    return created;
}

void PlumeRichEdit::PreSubclassWindow()
{
    if (!m_creating)
        SetFont(GetPlumeFont(0), true);
}
