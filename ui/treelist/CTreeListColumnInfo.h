#pragma once
// One column of a tree-list control: format bits, widths and heading.
#include <windows.h>

#include <string>

class CTreeListColumnInfo {
public:
    UINT format = 0x104144;
    int editKind = 0;
    int minWidth = 0;
    int maxWidth = 0;
    int width = 30;
    std::wstring heading;
    int image = -1;
    std::wstring choiceList;
    int trackWidth = 0;
    int trackPos = 0;
    int imageCell = 0;

    UINT GetFormat(UINT mask) const { return format & mask; }
    int GetWidth() const { return width; }
    BOOL SetText(LPCWSTR text);
    const std::wstring& GetChoices() const { return choiceList; }
    int SetWidthLimits(int newWidth, int newMin, int newMax);
    void BeginTrack(int pos);
    void Track(int pos);
    void EndTrack(int pos);
    // The DrawText flags of the column's cells.
    UINT CellDrawFlags() const;
};
