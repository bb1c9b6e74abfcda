#pragma once
// The program's environment map as engines without a window read it. The
// start-up window installs its map once it is loaded; tests install their
// own. Until then (or after SetAppEnvironment(nullptr)) every name reads as
// empty text. Safe on any thread; the map must outlive every reader.
#include <string>

class EnvironmentMap;

void SetAppEnvironment(EnvironmentMap* map);
// The expanded value of the variable, empty when no map is installed.
std::wstring GetAppEnvVariable(const wchar_t* name);
// Sets a variable of the installed map; nothing when none is installed.
void SetAppEnvVariable(const wchar_t* name, const wchar_t* value);
