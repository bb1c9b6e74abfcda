#pragma once
// Turns error codes into texts in the user's language.
#include "core/language/AppErrorCode.h"
#include "core/language/IMultilang.h"

#include <cstdarg>
#include <string>

class ErrorText {
public:
    // language may be null: program codes then have no language text.
    explicit ErrorText(const IMultilang* language) : m_language(language) {}

    // The text of one error; empty for null.
    const std::wstring& FromError(const AppErrorCode* error);
    // The program code's text filled with the arguments (printf rules, wide
    // strings for %s), then, for a Windows code, the line
    // "Windows (0x%08X): <system text>". Either code may be 0.
    const std::wstring& Format(UINT ownCode, DWORD windowsCode, va_list arguments);
    const std::wstring& Text() const { return m_text; }

    static UINT MapErrorToStringId(UINT ownCode);
    LCID LanguageIdForIndex(int languageIndex) const;

private:
    std::wstring SystemText(DWORD windowsCode) const;

    std::wstring m_text;
    const IMultilang* m_language;
};
