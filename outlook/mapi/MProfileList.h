/*
 * Declares a vector-backed profile list that callers end through Release, as the destructor is
 * protected; copying is off because two lists would release the same profiles.
 */
#pragma once
// A list of profiles of either side; it owns them.
#include "outlook/mapi/OlkObjects.h"

#include <vector>

class MProfileList : public IQJOlkProfileList {
public:
    MProfileList() = default;
    MProfileList(const MProfileList&) = delete;
    MProfileList& operator=(const MProfileList&) = delete;

    void Add(IQJOlkProfile* profile) override;
    int GetCount() override { return static_cast<int>(m_profiles.size()); }
    IQJOlkProfile* FindByName(const wchar_t* name) override;
    IQJOlkProfile* GetAt(int index) override;
    void Release() override;

protected:
    ~MProfileList() override;

private:
    std::vector<IQJOlkProfile*> m_profiles;
};
