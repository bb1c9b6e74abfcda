#pragma once
// What Enter and Esc answer for every button set the program uses.
#include "ui/messagebox/MessageBoxTypes.h"

#include <windows.h>

struct ButtonSetResult {
    UINT buttons;
    int enter, esc;
};

inline constexpr ButtonSetResult kButtonSetResults[] = {
    {0x02, MB_RESULT_OK, MB_RESULT_OK},           {0x06, MB_RESULT_OK, MB_RESULT_CANCEL},
    {0x30, MB_RESULT_YES, MB_RESULT_NO},          {0x14, MB_RESULT_YES, MB_RESULT_CANCEL},
    {0x34, MB_RESULT_YES, MB_RESULT_CANCEL},      {0x0C, MB_RESULT_RETRY, MB_RESULT_CANCEL},
    {0x44, MB_RESULT_CONTINUE, MB_RESULT_CANCEL}, {0x04, MB_RESULT_CANCEL, MB_RESULT_CANCEL},
    {0x00, 0, 0},
};
