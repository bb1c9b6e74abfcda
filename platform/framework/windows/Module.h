#pragma once
// The module a piece of code belongs to. The framework is a static library:
// linked into a DLL, its windows, classes and resources belong to that DLL,
// not to the program that loaded it.
#include <windows.h>

#include <string>

namespace fw {

// The program or DLL this code is linked into.
HINSTANCE CodeModule() noexcept;

// Where dialogs, bitmaps, menus and strings are loaded from when no module
// is given: CodeModule() unless set (a language library, for instance).
// Set it once at start-up, before any window of the module exists.
HINSTANCE ResourceModule() noexcept;
void SetResourceModule(HINSTANCE module) noexcept;

// String `id` of `module` (nullptr: ResourceModule()); empty when missing.
std::wstring LoadResourceString(UINT id, HINSTANCE module = nullptr);

} // namespace fw
