/*
 * Passes the service one library path per table row in load order, and picks the first language
 * from the stored choice or the user's id.
 */
#include "core/language/LanguageStartup.h"

void LoadLanguageLibraries(CMultilangSupport& service, const std::wstring& hostExecPath)
{
    // With "C:\App" and index 0 the path becomes "C:\App\LangENG.dll".
    const std::wstring base = hostExecPath + L"\\Lang";
    for (int index : kLibraryLoadOrder)
        service.LoadLanguageLibrary(index, (base + kLanguages[index].code + L".dll").c_str());
}

int ChooseStartLanguage(int storedLanguage, std::wstring_view userLanguageId)
{
    if (storedLanguage != -1)
        return storedLanguage;
    return LanguageIndexForUserLanguage(userLanguageId);
}
