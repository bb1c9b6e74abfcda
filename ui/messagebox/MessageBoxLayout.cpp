/*
 * Computes the size of a message box and the rectangles of its parts by arithmetic alone, without
 * touching a window. The width is that of the widest part, the height a sum over the parts. A
 * second pass then goes down the box: picture and text side by side, banner, check box, buttons.
 * Both passes use the same heights and 15-pixel gaps, so a change in one needs its match in the
 * other.
 */
#include "ui/messagebox/MessageBoxLayout.h"

#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/host/UiStrings.h"

#include <algorithm>

namespace {

struct ButtonKind {
    UINT bit;
    int result;
    UINT labelId;
};

// Placement order, left to right.
constexpr ButtonKind kButtons[] = {
    {MB_BTN_OK, MB_RESULT_OK, IDS_UI_OK},
    {MB_BTN_YES, MB_RESULT_YES, IDS_UI_YES},
    {MB_BTN_NO, MB_RESULT_NO, IDS_UI_NO},
    {MB_BTN_RETRY, MB_RESULT_RETRY, IDS_UI_RETRY},
    {MB_BTN_CONTINUE, MB_RESULT_CONTINUE, IDS_UI_CONTINUE},
    {MB_BTN_CANCEL, MB_RESULT_CANCEL, IDS_UI_CANCEL},
};

constexpr int kButtonWidth = 108;
constexpr int kButtonHeight = 24;
// The button width plus a gap of 6.
constexpr int kButtonPitch = 114;

RECT At(int x, int y, int cx, int cy)
{
    return RECT{x, y, x + cx, y + cy};
}

} // namespace

MessageBoxLayout ComputeMessageBoxLayout(const MessageBoxLayoutInput& in)
{
    MessageBoxLayout out;
    const int textW = in.text.cx, textH = in.text.cy;
    const int pictureW = in.picture.cx, pictureH = in.picture.cy;
    const int bannerW = in.banner.cx, bannerH = in.banner.cy;
    const int checkTextW = in.checkBoxText.cx;
    const int checkWidth = checkTextW + 20;
    const int checkHeight = std::max<int>(in.checkBoxText.cy, 20);
    int n = 0;
    for (const ButtonKind& kind : kButtons)
        n += (in.buttons & kind.bit) ? 1 : 0;

    const int textPart = in.hasText ? textW + 20 : 0;
    const int picturePart = in.hasPicture ? pictureW + 20 : 0;
    // Never below 425: three buttons need 3 * 114 + 34 = 376 and leave it there, four need 490 and
    // widen the box.
    out.width = std::max({425, textPart + picturePart + 20, in.hasBanner ? bannerW + 40 : 20,
                          n > 0 ? n * kButtonPitch + 34 : 20, in.hasCheckBox ? checkTextW + 60 : 20});

    const int y0 = in.captionTop + in.captionHeight + 15;
    const int pictureHeight = in.hasPicture ? pictureH : 0;
    const int textHeight = in.hasText ? textH : 0;
    const int row = std::max(pictureHeight, textHeight);
    // The 39 for the buttons is their height of 24 and the gap of 15 below.
    out.height = y0 + std::max(in.hasPicture ? pictureHeight + 15 : 0, in.hasText ? textHeight + 15 : 0) +
                 (in.hasBanner ? bannerH + 15 : 0) + (n > 0 ? 39 : 0) +
                 (in.hasCheckBox ? checkHeight + 15 : 0);

    int textX = 20;
    if (in.hasPicture) {
        out.picture = At(20, y0 + row / 2 - pictureHeight / 2, pictureW, pictureH);
        textX = pictureW + 40;
    }
    if (in.hasText)
        out.text = At(textX, y0 + row / 2 - textHeight / 2, textW, textH);

    int y = y0 + row + 15;
    if (in.hasBanner) {
        out.banner = At((out.width - bannerW) / 2, y, bannerW, bannerH);
        y += bannerH + 15;
    }
    if (in.hasCheckBox) {
        out.checkBox = At(20, y, checkWidth, checkHeight);
        y += checkHeight + 15;
    }

    // The last button has no gap after it, hence the 6 taken off. Two buttons in a width of 425
    // start at (425 - 222) / 2 = 101 and at 215.
    int x = (out.width - (n * kButtonPitch - 6)) / 2;
    for (const ButtonKind& kind : kButtons) {
        if (!(in.buttons & kind.bit))
            continue;
        out.buttons.push_back({kind.bit, kind.result, kind.labelId, At(x, y, kButtonWidth, kButtonHeight)});
        // Overwritten on each pass, so the last button placed gives the Esc result and the first
        // the Enter result. Yes, No and Cancel yield Yes for Enter and Cancel for Esc, so
        // reordering kButtons changes both keys.
        out.escResult = kind.result;
        if (kind.bit == MB_BTN_OK || out.enterResult == 0)
            out.enterResult = kind.result;
        x += kButtonPitch;
    }
    return out;
}
