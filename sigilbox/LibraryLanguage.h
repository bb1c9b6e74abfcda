#pragma once
// The language service of the two browser-login libraries: the application
// core's CMultilangSupport (one per library, since each links its own copy),
// filled with the language libraries beside the library file and switched
// to the index of "Settings" / "lang" of the product's settings file in the
// user's roaming application-data folder. Which file that is, is a build
// setting (ZENTAVO_LOGIN_LANGUAGE_SETTINGS). User-interface thread only.
#include "core/language/CMultilangSupport.h"

#include <string>

namespace sigilbox {

// The folder of the module (DLL or program) that holds this code, with its
// trailing backslash.
std::wstring ModuleFolder();
// The application-data folder, a backslash and the build's settings file.
std::wstring LanguageSettingsPath();

// The index a "lang" value stands for: its leading decimal digits (with an
// optional sign), English for anything else or a value outside 0 to 16.
int ParseLanguageIndex(const wchar_t* value);

// Loads Lang<code>.dll of `folder` into every empty slot (as data files),
// then reads the index.
void LoadLanguageModules(CMultilangSupport& service, const std::wstring& folder, const std::wstring& settingsPath);
// Switches to the file's index; listeners hear of it only when it changed.
void ReadLanguageIndex(CMultilangSupport& service, const std::wstring& settingsPath);

// The two above on the library's own service, folder and settings file.
void LoadLanguageModules();
void ReadLanguageIndex();

} // namespace sigilbox
