#pragma once
// Where the parts of a message box go, from the measured sizes of its text,
// check-box text and bitmaps. Pixels; "present" means a non-empty string or
// a bitmap id other than 0 (a bitmap that did not load has size 0 x 0).
#include <windows.h>

#include <vector>

struct MessageBoxLayoutInput {
    bool hasText = false;
    SIZE text{};            // DT_CALCRECT size of the text
    bool hasCheckBox = false;
    SIZE checkBoxText{};    // DT_CALCRECT size of the check-box text
    bool hasPicture = false;
    SIZE picture{};
    bool hasBanner = false;
    SIZE banner{};
    UINT buttons = 0;       // MB_BTN_* bits
    int captionTop = 6;     // caption top margin
    int captionHeight = 0;
};

struct MessageBoxButtonPlace {
    UINT bit;
    int result;             // also the command id
    UINT labelId;           // string number of its label
    RECT rect;
};

struct MessageBoxLayout {
    int width = 0, height = 0;
    RECT picture{}, text{}, banner{}, checkBox{};
    std::vector<MessageBoxButtonPlace> buttons;   // left to right
    int enterResult = 0;
    int escResult = 0;
};

MessageBoxLayout ComputeMessageBoxLayout(const MessageBoxLayoutInput& in);
