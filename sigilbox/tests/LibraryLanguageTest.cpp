/*
 * Checks how the "lang" number in an ini file selects the language of a CMultilangSupport and who
 * is told of a change. A test writes the number to a temporary ini file, calls LoadLanguageModules
 * with the fixture folder beside the test executable, and may then change the number and call
 * ReadLanguageIndex alone. The expected texts rest on English at index 0 and Dutch at 7; other
 * indexes have no library there and show English. The C locale is shared by the whole process, so
 * each test resets it at its end.
 */
#include "sigilbox/LibraryLanguage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <clocale>
#include <string>

namespace {

std::wstring FixtureFolder()
{
    // ModuleFolder ends in a backslash, which the last test checks, so the folder name is appended
    // directly.
    return sigilbox::ModuleFolder() + L"sigilbox-lang-fixture\\";
}

// Counts the relabel calls it gets.
struct CountingWindow : IMultilangSupport {
    void Relabel() override { ++calls; }
    int calls = 0;
};

class LibraryLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps test runs going on at the same time from writing to each other's
        // settings.
        m_settings = std::wstring(temp) + L"sigilbox-lang-" + std::to_wstring(::GetCurrentProcessId()) + L".ini";
    }
    void TearDown() override
    {
        ::DeleteFileW(m_settings.c_str());
        // Loading Dutch changes LC_CTYPE for the process; without this reset the next test would
        // start in that locale.
        std::setlocale(LC_ALL, "C");
    }
    void SetLang(const wchar_t* value)
    {
        ::WritePrivateProfileStringW(L"Settings", L"lang", value, m_settings.c_str());
    }

    std::wstring m_settings;
};

TEST_F(LibraryLanguageTest, LangValueSelectsLanguageAndLocaleKeepsCNumbers)
{
    CMultilangSupport service;
    SetLang(L"7");
    sigilbox::LoadLanguageModules(service, FixtureFolder(), m_settings);
    EXPECT_TRUE(service.IsLanguageLoaded(0));
    EXPECT_TRUE(service.IsLanguageLoaded(7));
    EXPECT_FALSE(service.IsLanguageLoaded(12));
    EXPECT_EQ(service.GetSecondMember(), 7);
    EXPECT_EQ(service.GetString(9001), L"Opgeslagen aanmeldingen");
    EXPECT_EQ(service.GetString(9003), L"Only in English");  // missing in Dutch
    EXPECT_EQ(service.GetString(9999), L"");                 // missing in both
    const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
    EXPECT_NE(ctype.find("Dutch"), std::string::npos) << ctype;
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

    // Japanese has no library here: English texts.
    SetLang(L"12");
    sigilbox::ReadLanguageIndex(service, m_settings);
    EXPECT_EQ(service.GetSecondMember(), 12);
    EXPECT_EQ(service.GetString(9001), L"Saved logins");
}

TEST_F(LibraryLanguageTest, ValuesOutsideTheTableGiveEnglish)
{
    // The accepted range ends at 16. Leading blanks and a plus sign are skipped and reading stops
    // at the first other character, so "3abc" gives 3, while 17, a negative number or one too long
    // for an integer gives 0.
    const struct {
        const wchar_t* value;
        int index;
    } cases[] = {{L"7", 7}, {L" 16", 16}, {L"3abc", 3}, {L"17", 0}, {L"-1", 0}, {L"abc", 0}, {L"", 0},
                 {L"99999999999999999999", 0}, {L"+2", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(sigilbox::ParseLanguageIndex(c.value), c.index) << c.value;

    for (const wchar_t* value : {L"17", L"-1", L"abc"}) {
        CMultilangSupport service;
        SetLang(value);
        sigilbox::LoadLanguageModules(service, FixtureFolder(), m_settings);
        EXPECT_EQ(service.GetSecondMember(), 0) << value;
        EXPECT_EQ(service.GetString(9002), L"Remove") << value;
    }
    // No settings file at all.
    CMultilangSupport service;
    sigilbox::LoadLanguageModules(service, FixtureFolder(), m_settings + L".none");
    EXPECT_EQ(service.GetSecondMember(), 0);
}

TEST_F(LibraryLanguageTest, ListenersHearOnlyOfChanges)
{
    CMultilangSupport service;
    CountingWindow first;
    CountingWindow second;
    SetLang(L"0");
    sigilbox::LoadLanguageModules(service, FixtureFolder(), m_settings);
    service.AddListener(&first);
    service.AddListener(&second);
    // The index is already 0 here, so reading it again is no change and nobody is called.
    sigilbox::ReadLanguageIndex(service, m_settings);
    EXPECT_EQ(first.calls + second.calls, 0);
    SetLang(L"7");
    sigilbox::ReadLanguageIndex(service, m_settings);
    sigilbox::ReadLanguageIndex(service, m_settings);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    service.RemoveListener(&first);
    SetLang(L"1");
    sigilbox::ReadLanguageIndex(service, m_settings);
    EXPECT_EQ(first.calls, 1);
    // The calls came for 7 and for 1. The second counts although the shown texts are English
    // again: the index changed, not necessarily the library.
    EXPECT_EQ(second.calls, 2);
    EXPECT_EQ(service.GetString(9001), L"Saved logins");  // no German library: English
}

TEST_F(LibraryLanguageTest, SettingsFileIsTheMainProgramsBesideTheModule)
{
    const std::wstring path = sigilbox::LanguageSettingsPath();
    const std::wstring tail = L"\\Vrokmar\\Zentavo\\Zentavo.ini";
    ASSERT_GT(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(std::wstring(self).rfind(sigilbox::ModuleFolder(), 0), 0u);
    EXPECT_EQ(sigilbox::ModuleFolder().back(), L'\\');
}

} // namespace
