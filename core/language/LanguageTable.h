#pragma once
// The seventeen languages of the program. The index is the language index
// used everywhere: settings row 4, the service's library slots, the combo.
#include <windows.h>

#include <array>
#include <string_view>

struct LanguageInfo {
    const wchar_t* code;          // ENG, DEU, ...; the library is Lang<code>.dll
    const char* localeName;       // C-library locale name
    const wchar_t* displayName;   // the language's own name, shown in the combo
    WORD primaryLanguage;         // for the language-group install test
    WORD subLanguage;
    LCID messageLanguage;         // language of system error texts
};

inline constexpr int kLanguageCount = 17;
inline constexpr int kEnglish = 0;

extern const std::array<LanguageInfo, kLanguageCount> kLanguages;

// The combo's order of the language indexes.
extern const std::array<int, kLanguageCount> kComboLanguageOrder;

// The order in which the start-up loads the libraries.
extern const std::array<int, kLanguageCount> kLibraryLoadOrder;

inline bool IsLanguageIndex(int index) noexcept { return index >= 0 && index < kLanguageCount; }

// Maps the user's default language id, given as decimal text, to a language
// index: the first table line holding exactly that text wins; no match gives
// English.
int LanguageIndexForUserLanguage(std::wstring_view languageId);
