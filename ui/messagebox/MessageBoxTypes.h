#pragma once
// The program's message box: button-set bits, result codes, the request
// record and the predicates that read a result.
#include <windows.h>

enum MessageBoxButton : UINT {
    MB_BTN_OK = 0x02,
    MB_BTN_CANCEL = 0x04,
    MB_BTN_RETRY = 0x08,
    MB_BTN_YES = 0x10,
    MB_BTN_NO = 0x20,
    MB_BTN_CONTINUE = 0x40,
};

enum MessageBoxResult : int {
    MB_RESULT_OK = 0xd002,
    MB_RESULT_CANCEL = 0xd004,
    MB_RESULT_YES = 0xd008,
    MB_RESULT_NO = 0xd010,
    MB_RESULT_RETRY = 0xd020,
    MB_RESULT_CONTINUE = 0xd040,
    MB_RESULT_DONTSHOWAGAIN = 0xd100,
};

// Extra dialog style: the box goes into the topmost z-order.
constexpr UINT MB_STYLE_TOPMOST = 0x10000;

struct MessageBoxRequest {
    LPCWSTR caption;        // NULL: the product name
    LPCWSTR text;
    UINT buttons;
    UINT pictureId;         // 0: none
    UINT bannerBitmapId;    // 0: none
    LPCWSTR checkBoxText;   // NULL or empty: no check box
    UINT extraDialogStyle;
};

// A negative result (-1: the box was never shown, the device went away or
// the program quits) reads as Cancel and No only.
bool IsMsgBoxOk(int result);
bool IsMsgBoxCancel(int result);
bool IsMsgBoxYes(int result);
bool IsMsgBoxNo(int result);
bool IsMsgBoxRetry(int result);
bool IsMsgBoxContinue(int result);
bool IsMsgBoxDontShowAgain(int result);
