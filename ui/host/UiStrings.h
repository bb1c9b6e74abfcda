#pragma once
// String numbers of the language library that the control kit's own windows
// show, and their English texts for use before a language service exists.
#include <windows.h>

#include <string>

enum UiStringId : UINT {
    IDS_UI_CANCEL = 62,
    IDS_UI_OK = 63,
    IDS_UI_YES = 92,
    IDS_UI_NO = 93,
    IDS_UI_RETRY = 94,
    IDS_UI_ERROR = 102,
    IDS_UI_SETTING_UP = 247,
    IDS_UI_CONTINUE = 314,
    IDS_UI_CANCELING = 496,
};

// The English text of one of the numbers above; empty for any other number.
std::wstring EnglishUiString(UINT stringId);

// The product name of this edition: captions without a text of their own.
constexpr wchar_t kProductName[] = L"Zentavo";
