/*
 * Zeroes a string's characters, because clear() alone would leave them in memory.
 */
#include "core/security/WipeText.h"

#include <windows.h>

void WipeText(std::wstring& text)
{
    if (!text.empty())
        ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}
