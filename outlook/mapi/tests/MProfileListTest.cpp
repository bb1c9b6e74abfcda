// The profile list: ownership, release order and the lookup by name.
#include "outlook/mapi/MProfileList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers each query with a fixed or empty value, so what the test sees comes from the list alone.
class FakeProfile : public IQJOlkProfile {
public:
    FakeProfile(std::wstring name, std::vector<std::wstring>& released) : m_name(std::move(name)), m_released(released) {}
    int GetSide() override { return kOlkComputerSide; }
    const wchar_t* GetName() override { return m_name.c_str(); }
    bool IsDefaultProfile() override { return false; }
    int GetStoreCount() override { return 0; }
    IQJOlkMsgStoreInfo* GetStore(int) override { return nullptr; }
    IQJOlkMsgStoreInfo* CreateStore(const wchar_t*) override { return nullptr; }
    IQJOlkAccountList* GetAccounts() override { return nullptr; }
    int LoadAccounts() override { return 0; }
    bool OpenStorage(const wchar_t*, const wchar_t*, bool, bool, const wchar_t*) override { return false; }
    void Release() override
    {
        // The name is recorded before the delete, since m_name goes with the object.
        m_released.push_back(m_name);
        delete this;
    }

private:
    std::wstring m_name;
    // A reference to the test's vector, which must outlive the list and its profiles.
    std::vector<std::wstring>& m_released;
};

TEST(MProfileList, FindsByNameWithoutRegardToCaseAndReleasesLastFirst)
{
    std::vector<std::wstring> released;
    IQJOlkProfileList* list = new MProfileList;
    // "Outlook" and "outlook" differ only in case, so a lookup of either must give the first,
    // index 0.
    for (const wchar_t* name : {L"Outlook", L"Privat Ärger", L"outlook"})
        list->Add(new FakeProfile(name, released));
    // A null profile is ignored: the count stays at 3.
    list->Add(nullptr);
    ASSERT_EQ(list->GetCount(), 3);

    struct Case {
        // The cases cover case folding beyond ASCII (Ä and ä) and a trailing space, which is
        // significant. Empty and null names find nothing.
        const wchar_t* name;
        int index;  // -1: none
    } cases[] = {{L"OUTLOOK", 0}, {L"outlook", 0}, {L"privat ärger", 1}, {L"Outlook ", -1}, {L"", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : L"(null)");
        EXPECT_EQ(list->FindByName(c.name), c.index < 0 ? nullptr : list->GetAt(c.index));
    }
    EXPECT_EQ(list->GetAt(-1), nullptr);
    EXPECT_EQ(list->GetAt(3), nullptr);

    list->Release();
    // The reverse of the order in which the profiles were added.
    EXPECT_EQ(released, (std::vector<std::wstring>{L"outlook", L"Privat Ärger", L"Outlook"}));
}

} // namespace
