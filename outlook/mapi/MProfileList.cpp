/*
 * Keeps profiles in the order they were added, finds them by position or name, and releases them
 * from the last to the first when the list is deleted.
 */
#include "outlook/mapi/MProfileList.h"

void MProfileList::Add(IQJOlkProfile* profile)
{
    if (profile)
        m_profiles.push_back(profile);
}

IQJOlkProfile* MProfileList::FindByName(const wchar_t* name)
{
    if (!name)
        return nullptr;
    for (IQJOlkProfile* profile : m_profiles) {
        const wchar_t* own = profile->GetName();
        if (own && CompareStringOrdinal(own, -1, name, -1, TRUE) == CSTR_EQUAL)
            return profile;
    }
    return nullptr;
}

IQJOlkProfile* MProfileList::GetAt(int index)
{
    return index >= 0 && index < GetCount() ? m_profiles[index] : nullptr;
}

MProfileList::~MProfileList()
{
    while (!m_profiles.empty()) {
        IQJOlkProfile* last = m_profiles.back();
        // The pointer leaves the vector before its Release runs, so the list holds no deleted
        // profile.
        m_profiles.pop_back();
        last->Release();
    }
}

void MProfileList::Release()
{
    delete this;
}
