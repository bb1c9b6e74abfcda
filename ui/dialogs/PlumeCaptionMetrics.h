#pragma once
// Sizes and margins of a skinned dialog's own caption, and where its parts go.
#include <windows.h>

struct PlumeCaptionMetrics {
    int leftMargin = 6;
    int topMargin = 6;
    int iconWidth = 0;
    int captionHeight = 0;   // also the caption icon's height
    int buttonWidth = 0;
    int buttonHeight = 0;
    int rightMargin = 3;
    int gap = 2;             // between the caption buttons
};

// Window rectangles (dialog client coordinates) of the caption parts.
struct PlumeCaptionLayout {
    RECT icon;
    RECT bar;
    RECT closeButton;
    RECT minimizeButton;
};

// Lays the caption out across a dialog windowWidth pixels wide; the icon
// takes room only when hasIcon.
PlumeCaptionLayout LayoutCaption(const PlumeCaptionMetrics& m, int windowWidth, bool hasIcon);

// The window region of a dialog with rounded corners: the w x h rectangle
// with five rows cut at each corner. The caller owns the region.
HRGN CreateRoundedDialogRegion(int w, int h);
