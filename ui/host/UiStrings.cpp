/*
 * Looks texts up in a compiled-in switch that loads no resource and keeps no state, so it works at
 * any moment and hands each caller its own string.
 */
#include "ui/host/UiStrings.h"

std::wstring EnglishUiString(UINT stringId)
{
    switch (stringId) {
    case IDS_UI_CANCEL: return L"Cancel";
    case IDS_UI_OK: return L"OK";
    case IDS_UI_YES: return L"Yes";
    case IDS_UI_NO: return L"No";
    case IDS_UI_RETRY: return L"Retry";
    case IDS_UI_ERROR: return L"Error";
    case IDS_UI_SETTING_UP: return L"Setting up your Device...";
    case IDS_UI_CONTINUE: return L"Continue";
    case IDS_UI_CANCELING: return L"Canceling...";
    default: return std::wstring();
    }
}
