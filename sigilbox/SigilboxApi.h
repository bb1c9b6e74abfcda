#pragma once
// The eight functions of sigilbox.dll as its callers bind them (LoadLibrary
// and GetProcAddress by these names; cdecl, undecorated) and the form-field
// record that crosses the library boundary.
//
// add_url receives a std::vector of FormFieldRecord and get_site_item one
// record, so the library and every caller are built from this header with
// the same compiler and standard library (MinGW-w64 g++, libstdc++, C++20).
// Each module links its own static libstdc++; that is safe here because the
// library only reads the caller's records during the call and never
// allocates, frees or resizes them: no string or vector storage changes
// hands between the two heaps.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sigilbox {

// One form field as the form filler hands it over.
struct FormFieldRecord {
    std::wstring form_name;
    std::wstring item_name;
    std::wstring item_id;
    std::wstring item_type;
    std::wstring item_value;
};

// add_url results.
inline constexpr int kAddSaved = 0;
inline constexpr int kAddDatabaseError = -1;
inline constexpr int kAddCancelled = -2;

// GetNextSite results.
inline constexpr int kNextSiteHandedOut = 1;
inline constexpr int kNextSiteNone = 0;
inline constexpr int kNextSiteDomainTooSmall = -1;
inline constexpr int kNextSiteUrlTooSmall = -2;
inline constexpr int kNextSiteAccountTooSmall = -3;

using AddUrlFn = int(__cdecl*)(HWND parent, const wchar_t* url, const wchar_t* title,
                               const std::vector<FormFieldRecord>* fields);
using FindSiteFn = int(__cdecl*)(HWND parent, const wchar_t* url);
using GetSiteItemFn = void(__cdecl*)(int siteId, const FormFieldRecord* field, wchar_t* value, int valueChars);
using ResetSiteIteratorFn = void(__cdecl*)();
using GetNextSiteFn = int(__cdecl*)(wchar_t* domain, std::uint32_t* domainChars, wchar_t* url,
                                    std::uint32_t* urlChars, wchar_t* account, std::uint32_t* accountChars,
                                    int* siteId);
using RemoveSiteItemFn = int(__cdecl*)(int siteId);
using AboutDlgFn = void(__cdecl*)(HWND parent);
using ConfigDlgFn = void(__cdecl*)(HWND parent);

} // namespace sigilbox

// The exports themselves, for the library's own code.
extern "C" {
int __cdecl add_url(HWND parent, const wchar_t* url, const wchar_t* title,
                    const std::vector<sigilbox::FormFieldRecord>* fields);
int __cdecl find_site(HWND parent, const wchar_t* url);
void __cdecl get_site_item(int siteId, const sigilbox::FormFieldRecord* field, wchar_t* value, int valueChars);
void __cdecl ResetSiteIterator();
int __cdecl GetNextSite(wchar_t* domain, std::uint32_t* domainChars, wchar_t* url, std::uint32_t* urlChars,
                        wchar_t* account, std::uint32_t* accountChars, int* siteId);
int __cdecl RemoveSiteItem(int siteId);
void __cdecl about_dlg(HWND parent);
void __cdecl config_dlg(HWND parent);
}
