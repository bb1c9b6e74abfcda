/*
 * Pure geometry for a skinned dialog: one function computes the caption rectangles from metrics
 * and a window width, the other builds the rounded window region. Neither keeps state or touches a
 * window.
 */
#include "ui/dialogs/PlumeCaptionMetrics.h"

#include <initializer_list>

PlumeCaptionLayout LayoutCaption(const PlumeCaptionMetrics& m, int windowWidth, bool hasIcon)
{
    PlumeCaptionLayout out{};
    const int iconWidth = hasIcon ? m.iconWidth : 0;
    out.icon = {m.leftMargin, m.topMargin, m.leftMargin + m.iconWidth, m.topMargin + m.captionHeight};
    const int barLeft = m.leftMargin + iconWidth;
    const int barWidth = windowWidth - 2 * m.leftMargin - iconWidth;
    out.bar = {barLeft, m.topMargin, barLeft + barWidth, m.topMargin + m.captionHeight};

    // Buttons are placed from the right edge inwards. With width 300, the default margins and
    // 20-pixel buttons, close spans 271 to 291 and minimize 249 to 269.
    int x = windowWidth - m.rightMargin - m.leftMargin;
    const int top = m.topMargin + (m.captionHeight - m.buttonHeight) / 2;
    out.closeButton = {x - m.buttonWidth, top, x, top + m.buttonHeight};
    x -= m.gap + m.buttonWidth;
    out.minimizeButton = {x - m.buttonWidth, top, x, top + m.buttonHeight};
    return out;
}

HRGN CreateRoundedDialogRegion(int w, int h)
{
    // Pixels removed at both ends of row i and of its mirror row h - 1 - i: the outermost rows
    // lose 5 per side, the fifth only 1.
    static constexpr int kInset[5] = {5, 3, 2, 1, 1};
    HRGN region = ::CreateRectRgn(0, 0, w, h);
    if (!region)
        return nullptr;
    HRGN cut = ::CreateRectRgn(0, 0, 0, 0);
    if (!cut) {
        ::DeleteObject(region);
        return nullptr;
    }
    for (int i = 0; i < 5; ++i) {
        const int n = kInset[i];
        for (int row : {i, h - 1 - i}) {
            ::SetRectRgn(cut, 0, row, n, row + 1);
            ::CombineRgn(region, region, cut, RGN_DIFF);
            ::SetRectRgn(cut, w - n, row, w, row + 1);
            ::CombineRgn(region, region, cut, RGN_DIFF);
        }
    }
    ::DeleteObject(cut);
    return region;
}
