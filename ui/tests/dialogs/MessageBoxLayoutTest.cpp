// Sizes and places of the message box parts, and the Enter/Esc results of
// every button set the program uses.
#include "ui/messagebox/MessageBoxLayout.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/ButtonSetResults.h"

#include <gtest/gtest.h>

// Checks the same table as the tests with real boxes, but on the computed layout alone, so a wrong
// result can be traced to the layout or to the dialog.
TEST(MessageBoxLayout, EnterAndEscResultsOfEveryButtonSet)
{
    for (const ButtonSetResult& r : kButtonSetResults) {
        MessageBoxLayoutInput in;
        in.buttons = r.buttons;
        const MessageBoxLayout out = ComputeMessageBoxLayout(in);
        EXPECT_EQ(out.enterResult, r.enter) << std::hex << r.buttons;
        EXPECT_EQ(out.escResult, r.esc) << std::hex << r.buttons;
    }
}

TEST(MessageBoxLayout, ShortTextKeepsMinimumWidthAndButtonsAreCentred)
{
    MessageBoxLayoutInput in;
    in.hasText = true;
    in.text = {40, 13};
    in.buttons = MB_BTN_YES | MB_BTN_NO | MB_BTN_CANCEL;
    in.captionTop = 6;
    in.captionHeight = 20;
    const MessageBoxLayout out = ComputeMessageBoxLayout(in);
    // Text of 40 is far narrower than the minimum, so 425 wins.
    EXPECT_EQ(out.width, 425);
    ASSERT_EQ(out.buttons.size(), 3u);
    // 89 / 2 rounds down to 44, so the row of buttons runs from 44 to 380.
    EXPECT_EQ(out.buttons[0].rect.left, (425 - 336) / 2);
    EXPECT_EQ(out.buttons[2].rect.right - out.buttons[0].rect.left, 336);
    EXPECT_EQ(out.buttons[0].result, MB_RESULT_YES);
    EXPECT_EQ(out.buttons[2].result, MB_RESULT_CANCEL);
    // y0 = 6 + 20 + 15; one text row; the button band.
    EXPECT_EQ(out.height, 41 + 13 + 15 + 39);
    // The button band starts at 69 and its 39 bring the height to 108.
    EXPECT_EQ(out.buttons[0].rect.top, 41 + 13 + 15);
    EXPECT_EQ(out.text.left, 20);
}

TEST(MessageBoxLayout, LongLineSixButtonsPictureBannerAndCheckBox)
{
    MessageBoxLayoutInput in;
    in.hasText = true;
    in.text = {900, 26};
    in.hasPicture = true;
    in.picture = {33, 33};
    in.hasBanner = true;
    in.banner = {119, 73};
    in.hasCheckBox = true;
    in.checkBoxText = {150, 13};
    in.buttons = 0x7E;
    in.captionTop = 6;
    in.captionHeight = 20;
    const MessageBoxLayout out = ComputeMessageBoxLayout(in);
    // Picture and text stand side by side, with 20 at both ends and between them: 993.
    EXPECT_EQ(out.width, 900 + 20 + 33 + 20 + 20);
    // 0x7E has six bits set, one for each button.
    EXPECT_EQ(out.buttons.size(), 6u);
    EXPECT_EQ(out.picture.left, 20);
    EXPECT_EQ(out.picture.top, 41 + 33 / 2 - 33 / 2);
    EXPECT_EQ(out.text.left, 33 + 40);
    // The picture is the taller part and sets the row height of 33. Both are centred on 41 + 16 =
    // 57, so the text starts at 57 - 13 = 44.
    EXPECT_EQ(out.text.top, 41 + 33 / 2 - 26 / 2);
    EXPECT_EQ(out.banner.left, (out.width - 119) / 2);
    EXPECT_EQ(out.banner.top, 41 + 33 + 15);
    EXPECT_EQ(out.checkBox.top, 41 + 33 + 15 + 73 + 15);
    EXPECT_EQ(out.checkBox.right - out.checkBox.left, 170);
    EXPECT_EQ(out.checkBox.bottom - out.checkBox.top, 20);
    EXPECT_EQ(out.buttons[0].rect.top, out.checkBox.bottom + 15);
    // The banner starts at 89, the check box at 177 and the buttons at 212, which gives 251 in
    // all.
    EXPECT_EQ(out.height, 41 + 48 + 88 + 39 + 35);

    in.hasText = false;
    in.hasPicture = false;
    in.hasBanner = false;
    in.hasCheckBox = false;
    // With the other parts gone the buttons alone set the width: 718, above the minimum of 425.
    EXPECT_EQ(ComputeMessageBoxLayout(in).width, 6 * 114 + 34);
}
