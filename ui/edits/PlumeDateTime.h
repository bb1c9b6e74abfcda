#pragma once
// A date or time picker in the kit's fonts.
#include "platform/framework/controls/DateTimePicker.h"
#include "ui/skin/PlumeBitmapUtils.h"

class PlumeDateTime : public fw::DateTimePicker {
public:
    // r becomes a rectangle in place (width and height turn into right and
    // bottom); false when the window cannot be made.
    bool CreateControl(BOOL timeFormat, PlumeRect* r, HWND parent, UINT id);
};
