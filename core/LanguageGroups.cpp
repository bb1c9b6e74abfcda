#include "core/LanguageGroups.h"

#include "core/Kernel32Optional.h"

#include <map>
#include <mutex>

namespace {
struct GroupSearch {
    LANGID language = 0;
    LGRPID group = 0;
    bool found = false;
};


BOOL CALLBACK OnLocale(LGRPID group, LCID locale, LPWSTR, LONG_PTR parameter)
{
    auto* search = reinterpret_cast<GroupSearch*>(parameter);
    if (LOWORD(locale) != search->language)
        return TRUE;
    search->group = group;
    search->found = true;
    return FALSE;
}

BOOL CALLBACK OnGroup(LGRPID group, LPWSTR, LPWSTR, DWORD, LONG_PTR parameter)
{
    auto* search = reinterpret_cast<GroupSearch*>(parameter);
    Kernel32Optional::Instance().enumLanguageGroupLocales(OnLocale, group, 0, parameter);
    return search->found ? FALSE : TRUE;
}
} // namespace

bool IsLanguageGroupInstalled(WORD primary, WORD sub)
{
    static std::mutex lock;
    static std::map<DWORD, bool> answers;
    const DWORD key = static_cast<DWORD>(sub) * 65536 + primary;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = answers.find(key); it != answers.end())
        return it->second;
    const auto& kernel = Kernel32Optional::Instance();
    bool answer = false;
    if (kernel.enumSystemLanguageGroups && kernel.enumLanguageGroupLocales && kernel.isValidLanguageGroup) {
        GroupSearch search;
        search.language = static_cast<LANGID>(primary + sub * 1024);
        kernel.enumSystemLanguageGroups(OnGroup, LGRPID_SUPPORTED, reinterpret_cast<LONG_PTR>(&search));
        answer = search.found && kernel.isValidLanguageGroup(search.group, LGRPID_INSTALLED);
    }
    answers[key] = answer;
    return answer;
}
