/*
 * Keeps a column's width within its limits, whether set directly or dragged, and turns its format
 * bits into DrawText flags. A drag calls BeginTrack, then Track for each move, then EndTrack.
 */
#include "ui/treelist/CTreeListColumnInfo.h"

#include <algorithm>

BOOL CTreeListColumnInfo::SetText(LPCWSTR text)
{
    heading = text != nullptr ? text : L"";
    return TRUE;
}

int CTreeListColumnInfo::SetWidthLimits(int newWidth, int newMin, int newMax)
{
    newMin = std::max(newMin, 0);
    newMax = std::max(newMax, 0);
    newWidth = std::max(newWidth, newMin);
    // A maximum of 0 means no upper limit.
    if (newMax != 0) {
        newMax = std::max(newMax, newMin);
        newWidth = std::min(newWidth, newMax);
    }
    width = newWidth;
    minWidth = newMin;
    maxWidth = newMax;
    return 0;
}

void CTreeListColumnInfo::BeginTrack(int pos)
{
    trackWidth = width;
    trackPos = pos;
}

void CTreeListColumnInfo::Track(int pos)
{
    // Measured from the drag's start, so moves do not add up: width 30 dragged from 100 to 120
    // gives 50.
    int w = std::max(trackWidth + pos - trackPos, minWidth);
    if (maxWidth != 0)
        w = std::min(w, maxWidth);
    width = w;
}

void CTreeListColumnInfo::EndTrack(int pos)
{
    Track(pos);
    trackWidth = 0;
    trackPos = 0;
}

UINT CTreeListColumnInfo::CellDrawFlags() const
{
    UINT flags = 0x40020;   // single line, word ellipsis, left
    // Right alignment wins over centring, and both drop the ellipsis.
    if (format & 0x200)
        flags = 0x22;
    else if (format & 0x400)
        flags = 0x21;
    if (format & 0x2000)
        flags |= 8;
    else if (!(format & 0x1000))
        flags |= 4;
    return flags;
}
