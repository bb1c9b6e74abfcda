/*
 * Finds the language libraries next to the running module, loads them into the language service
 * and selects the language the user's settings file names. The overloads with parameters do the
 * work; those without pass in the shared service and the two computed paths. Loading ends by
 * reading the index, so a caller needs the separate read only to pick up a later change.
 */
#include "sigilbox/LibraryLanguage.h"

#include "core/language/LanguageTable.h"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <cwctype>

#ifndef ZENTAVO_LOGIN_LANGUAGE_SETTINGS
#error "ZENTAVO_LOGIN_LANGUAGE_SETTINGS names the settings file of the language index"
#endif

namespace sigilbox {

std::wstring ModuleFolder()
{
    // Looked up by an address inside this code, since a null module would name the host program
    // rather than this DLL. The reference count stays unchanged, so there is no handle to free.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ModuleFolder), &module);
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off; it gives an empty folder, as a failed call
    // does with length 0.
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.rfind(L'\\');
    folder.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return folder;
}

std::wstring LanguageSettingsPath()
{
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return {};
    return std::wstring(appData) + L"\\" + ZENTAVO_LOGIN_LANGUAGE_SETTINGS;
}

int ParseLanguageIndex(const wchar_t* value)
{
    // As the C library's decimal conversion reads it: blanks, a sign, digits.
    while (std::iswspace(*value))
        ++value;
    const bool negative = *value == L'-';
    if (*value == L'-' || *value == L'+')
        ++value;
    // The loop stops once the number exceeds kLanguageCount, so long digit runs cannot overflow:
    // with 17 languages, "999" stops at 99 and falls back to English, while "12abc" gives 12.
    long long number = 0;
    for (; *value >= L'0' && *value <= L'9' && number <= kLanguageCount; ++value)
        number = number * 10 + (*value - L'0');
    if (negative)
        number = -number;
    return number >= 0 && number < kLanguageCount ? static_cast<int>(number) : kEnglish;
}

void LoadLanguageModules(CMultilangSupport& service, const std::wstring& folder, const std::wstring& settingsPath)
{
    // Filled slots are skipped, so a repeated call retries just the empty ones and still rereads
    // the index.
    for (int index : kLibraryLoadOrder) {
        if (service.IsLanguageLoaded(index))
            continue;
        const std::wstring file = folder + L"Lang" + kLanguages[index].code + L".dll";
        service.LoadLanguageLibrary(index, file.c_str());
    }
    ReadLanguageIndex(service, settingsPath);
}

void ReadLanguageIndex(CMultilangSupport& service, const std::wstring& settingsPath)
{
    wchar_t value[1024] = {};
    ::GetPrivateProfileStringW(L"Settings", L"lang", L"0", value, 1024, settingsPath.c_str());
    service.SelectLanguage(ParseLanguageIndex(value), true, false);
}

void LoadLanguageModules()
{
    LoadLanguageModules(CMultilangSupport::Instance(), ModuleFolder(), LanguageSettingsPath());
}

void ReadLanguageIndex()
{
    ReadLanguageIndex(CMultilangSupport::Instance(), LanguageSettingsPath());
}

} // namespace sigilbox
