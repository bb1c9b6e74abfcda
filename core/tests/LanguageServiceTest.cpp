/*
 * Runs the language service on real libraries that lie beside the test program: text lookup with
 * its fallback to English, the rules for switching, and the C locale after a switch. The fixture
 * gives each of its tests a new service with English and German loaded but nothing selected, and a
 * list that collects the saved choices. The plain tests cover the choice made at start-up and the
 * fixed language tables, and need no library.
 */
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageStartup.h"
#include "core/tests/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Positions in kLanguages, which also serve as slot numbers of the service. Thai is the last one,
// so 17 is the first number out of range.
constexpr int kGerman = 1;
constexpr int kThai = 16;

class LanguageService : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.LoadLanguageLibrary(kEnglish, TestLibrary(L"LangENG.dll").c_str());
        service.LoadLanguageLibrary(kGerman, TestLibrary(L"LangDEUFixture.dll").c_str());
        // A fatal failure in SetUp keeps the test body from running, so a library that did not
        // load shows up here and not as a puzzling wrong text later.
        ASSERT_TRUE(service.IsLanguageLoaded(kEnglish));
        ASSERT_TRUE(service.IsLanguageLoaded(kGerman));
        service.SetLanguageSaver([this](int index) { saved.push_back(index); });
    }
    // The C locale belongs to the whole process, not to the service. Without the reset, a test
    // that selected German would hand its locale on to the tests after it.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    CMultilangSupport service;
    std::vector<int> saved;
};

TEST_F(LanguageService, EnglishLibraryHoldsTheTextsExactly)
{
    // Before any selection the texts are English.
    EXPECT_EQ(service.GetSecondMember(), -1);
    EXPECT_EQ(service.GetString(2), L"Exit");
    // Line breaks, the doubled ampersand and the format marks below come back as stored; GetString
    // expands nothing.
    EXPECT_EQ(service.GetString(16), L"USB Device\nLost && Found");
    EXPECT_EQ(service.GetString(730), L"Microsoft\r\nOutlook");
    EXPECT_EQ(service.GetString(367), L"Cannot write on drive %c:\\ \n%s");
    EXPECT_EQ(service.GetString(428),
              L"The file \"%s\" is corrupt and will be renamed to \"%s\".\nThis happens when you "
              L"manually unplug the device during synchronization when using compression.");
    EXPECT_EQ(service.GetString(50), L"Copyright \u00A9 Vrokmar. All rights reserved.");
    EXPECT_EQ(service.GetString(0xFFFF), L"");
    // A text longer than any fixed buffer comes whole.
    EXPECT_GT(service.GetString(673).size(), 400u);
}

TEST_F(LanguageService, GermanFallsBackToEnglishOnlyForTheMissingString)
{
    // With true as the second argument the switch is not saved; true as the third forces it even
    // when the language is already current.
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    EXPECT_EQ(service.GetString(102), L"Fehler");
    EXPECT_EQ(service.GetString(62), L"Abbrechen");
    EXPECT_EQ(service.GetString(63), L"OK");   // not in the German library
    // LoadStringIn reads from the language it is given, so English and German both answer while
    // German stays current.
    EXPECT_EQ(service.LoadStringIn(kEnglish, 102), L"Error");
    EXPECT_EQ(service.LoadStringIn(kGerman, 2), L"Beenden");
    EXPECT_EQ(service.GetString(0xFFFF), L"");
}

TEST_F(LanguageService, MissingLibraryGivesEnglishAndStillSwitches)
{
    ASSERT_TRUE(service.SelectLanguage(kThai, false, false));
    EXPECT_EQ(service.GetSecondMember(), kThai);
    EXPECT_EQ(service.GetString(102), L"Error");
    EXPECT_EQ(saved, std::vector<int>{kThai});
}

TEST_F(LanguageService, SelectLanguageRules)
{
    // Valid numbers run from 0 to 16. Forcing does not get round that check, and a refused call
    // leaves the current language at -1, the value before any choice.
    EXPECT_FALSE(service.SelectLanguage(-1, false, false));
    EXPECT_FALSE(service.SelectLanguage(17, false, true));
    EXPECT_EQ(service.GetSecondMember(), -1);

    EXPECT_TRUE(service.SelectLanguage(kGerman, true, false));   // not saved
    EXPECT_FALSE(service.SelectLanguage(kGerman, false, false)); // already current
    EXPECT_TRUE(service.SelectLanguage(kGerman, false, true));   // forced
    // The forced switch went from German to German, so German is its own predecessor here.
    EXPECT_EQ(service.GetPreviousLanguage(), kGerman);
    EXPECT_TRUE(service.SelectLanguage(kEnglish, false, false));
    EXPECT_EQ(service.GetPreviousLanguage(), kGerman);
    // Four calls with German or English leave two entries: the first asked not to be saved and the
    // second was refused.
    EXPECT_EQ(saved, (std::vector<int>{kGerman, kEnglish}));
}

TEST_F(LanguageService, LoadingIgnoresBadSlotsAndMissingFiles)
{
    CMultilangSupport other;
    other.LoadLanguageLibrary(17, TestLibrary(L"LangENG.dll").c_str());
    other.LoadLanguageLibrary(3, TestLibrary(L"LangNoSuch.dll").c_str());
    EXPECT_FALSE(other.IsLanguageLoaded(3));
    // The failed load left slot 3 empty, so it can still be filled. The next load finds it taken,
    // and "Fehler" proves that the first library stayed.
    other.LoadLanguageLibrary(3, TestLibrary(L"LangDEUFixture.dll").c_str());
    other.LoadLanguageLibrary(3, TestLibrary(L"LangENG.dll").c_str());   // slot in use
    EXPECT_EQ(other.LoadStringIn(3, 102), L"Fehler");
    other.UnloadAll();
    EXPECT_FALSE(other.IsLanguageLoaded(3));
    EXPECT_EQ(other.LoadStringIn(3, 102), L"");
}

TEST_F(LanguageService, StartUpLoadsEveryPresentLibraryFromTheWorkingFolder)
{
    CMultilangSupport other;
    LoadLanguageLibraries(other, TestBinDir());
    EXPECT_TRUE(other.IsLanguageLoaded(kEnglish));
    // Only the libraries that were built are there; the rest stay empty.
    for (int index = 1; index < kLanguageCount; ++index) {
        const std::wstring path = TestLibrary((std::wstring(L"Lang") + kLanguages[index].code + L".dll").c_str());
        // The expectation is read from the disk, so the test holds for whichever libraries were
        // built: a slot is loaded exactly when its file exists.
        EXPECT_EQ(other.IsLanguageLoaded(index), ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            << kLanguages[index].localeName;
    }
}

TEST_F(LanguageService, SwitchKeepsNumbersInTheCForm)
{
    ASSERT_TRUE(service.SelectLanguage(kGerman, true, false));
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(ctype, nullptr);
    EXPECT_NE(std::string(ctype).find("German"), std::string::npos) << ctype;
    // Only the character type follows the language. With German number rules "%.2f" would give
    // "1,50", and strtod would stop at the point of "2.25" and return 2.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    EXPECT_DOUBLE_EQ(std::strtod("2.25", nullptr), 2.25);
    wchar_t wide[32];
    _snwprintf(wide, 32, L"%.1f", 0.5);
    EXPECT_STREQ(wide, L"0.5");
}

TEST(UserLanguage, FirstMatchingLineWinsAndNoMatchGivesEnglish)
{
    // The ids are decimal text: 1031 is 0x0407, German in Germany, 3079 is 0x0C07, German in
    // Austria, and 7 is the bare primary language. The last three rows resemble 1031 but differ by
    // a digit or a space, so they count as no match.
    const struct {
        const wchar_t* id;
        int index;
    } cases[] = {
        {L"1031", 1}, {L"3079", 1}, {L"7", 1},       {L"2057", 0},  {L"1033", 0},
        {L"4", 6},    {L"4100", 6}, {L"2052", 13},   {L"1029", 14}, {L"5", 14},
        {L"58380", 2}, {L"12", 2},  {L"58378", 4},   {L"10", 4},    {L"1054", 16},
        {L"30", 16},  {L"1042", 15}, {L"1041", 12},  {L"", 0},      {L"10310", 0},
        {L"031", 0},  {L" 1031", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIndexForUserLanguage(c.id), c.index) << std::string(c.id, c.id + wcslen(c.id));
}

TEST(LanguageTableData, NamesAreTheLanguagesOwnAndOrdersArePermutations)
{
    EXPECT_STREQ(kLanguages[2].displayName, L"Fran\u00E7ais");
    EXPECT_STREQ(kLanguages[6].displayName, L"\u7E41\u9AD4\u4E2D\u6587");
    EXPECT_STREQ(kLanguages[16].displayName, L"\u0E44\u0E17\u0E22");
    EXPECT_STREQ(kLanguages[14].code, L"CZ");
    // Both Chinese entries have primary language 4; sub-language 2 marks the simplified one.
    EXPECT_EQ(kLanguages[13].subLanguage, 2);
    for (const auto* order : {&kComboLanguageOrder, &kLibraryLoadOrder}) {
        // Sorted, a permutation reads 0, 1, 2 and so on, so a duplicate or a gap shows at the
        // first wrong position.
        std::vector<int> seen(order->begin(), order->end());
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < kLanguageCount; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(kLibraryLoadOrder[0], kEnglish);
    EXPECT_EQ(kLibraryLoadOrder[1], 14);   // Czech right after English
}

TEST(UserLanguage, StoredChoiceComesFirst)
{
    EXPECT_EQ(ChooseStartLanguage(3, L"1031"), 3);
    EXPECT_EQ(ChooseStartLanguage(-1, L"3079"), 1);
    EXPECT_EQ(ChooseStartLanguage(-1, L"2057"), 0);
    // The stored number is handed through without a range check; SelectLanguage is the one that
    // refuses it.
    EXPECT_EQ(ChooseStartLanguage(20, L"1031"), 20);   // selecting it later changes nothing
    CMultilangSupport service;
    EXPECT_FALSE(service.SelectLanguage(20, true, false));
    EXPECT_EQ(service.GetSecondMember(), -1);
}

} // namespace
