#pragma once
// The start-up's part of the language service: which libraries to load from
// where, and which language to start in.
#include "core/language/CMultilangSupport.h"

#include <string>
#include <string_view>

// Loads every language library that exists as <hostExecPath>\Lang<code>.dll,
// English first; missing ones are skipped.
void LoadLanguageLibraries(CMultilangSupport& service, const std::wstring& hostExecPath);

// The language to start in: the stored choice (settings row 4; -1 when
// missing) unchanged when there is one, else the user's language id mapped by
// the language table. A stored value out of range is returned as it is, and
// selecting it then changes nothing.
int ChooseStartLanguage(int storedLanguage, std::wstring_view userLanguageId);
