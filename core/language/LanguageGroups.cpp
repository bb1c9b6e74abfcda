#include "core/language/LanguageGroups.h"

#include "core/processes/Kernel32Optional.h"

#include <map>
#include <mutex>

namespace {

// Language -> the first language group (in the system's order) that lists
// one of its locales.
using GroupOfLanguage = std::map<LANGID, LGRPID>;

BOOL CALLBACK OnLocale(LGRPID group, LCID locale, LPWSTR, LONG_PTR parameter)
{
    reinterpret_cast<GroupOfLanguage*>(parameter)->emplace(LOWORD(locale), group);
    return TRUE;
}

BOOL CALLBACK OnGroup(LGRPID group, LPWSTR, LPWSTR, DWORD, LONG_PTR parameter)
{
    Kernel32Optional::Instance().enumLanguageGroupLocales(OnLocale, group, 0, parameter);
    return TRUE;
}

} // namespace

bool IsLanguageGroupInstalled(WORD primary, WORD sub)
{
    static std::mutex lock;
    static bool walked = false;
    static GroupOfLanguage groups;
    static std::map<LANGID, bool> answers;
    const auto& kernel = Kernel32Optional::Instance();
    if (!kernel.enumSystemLanguageGroups || !kernel.enumLanguageGroupLocales || !kernel.isValidLanguageGroup)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // One walk over every group and its locales answers all languages: a
    // walk per language took half a second for the language combo.
    if (!walked) {
        kernel.enumSystemLanguageGroups(OnGroup, LGRPID_SUPPORTED, reinterpret_cast<LONG_PTR>(&groups));
        walked = true;
    }
    const LANGID language = static_cast<LANGID>(primary + sub * 1024);
    if (auto it = answers.find(language); it != answers.end())
        return it->second;
    const auto group = groups.find(language);
    const bool answer = group != groups.end() && kernel.isValidLanguageGroup(group->second, LGRPID_INSTALLED);
    answers[language] = answer;
    return answer;
}
