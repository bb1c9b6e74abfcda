#pragma once
// A registration script in the registrar's text form, run forwards
// (register) or backwards (unregister):
//
//   HKCR { NoRemove CLSID { ForceRemove '{guid}' = s 'Name' {
//       InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' } } } }
//
// Roots HKCR, HKCU, HKLM (or their HKEY_ names); a key is a word or a
// 'quoted' name (names with braces or blanks are quoted; '' is a quote),
// with an optional default value "= s|d|b value" and an optional block of
// keys and "val name = type value" lines. Types: s text, d number, b hex
// bytes ('' is empty). Registering creates every key and value; a
// ForceRemove key is deleted first. Unregistering deletes every named
// value, deletes ForceRemove keys whole, never deletes NoRemove keys, and
// deletes other keys (with the default value the script gave them) once
// they hold no subkeys and no values of anyone else. %NAME% stands for a
// replacement's text. Any thread.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace com {

using ScriptReplacements = std::vector<std::pair<std::wstring, std::wstring>>;

// S_OK, E_INVALIDARG for a script that does not parse (nothing is written),
// or the first registry failure as an HRESULT (a key or value already gone
// counts as success when unregistering).
HRESULT RunRegistryScript(const std::wstring& script, const ScriptReplacements& replacements, bool registering);

// The text of resource `id` of type "REGISTRY" in `module` (UTF-8); false
// when missing.
bool LoadRegistryScript(HMODULE module, UINT id, std::wstring& script);

} // namespace com
