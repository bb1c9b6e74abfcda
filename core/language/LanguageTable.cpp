/*
 * Holds the fixed language data that the rest of the program addresses by index, and maps a
 * Windows language id to such an index. The two order arrays and the id lines refer to rows of
 * kLanguages by position, so moving a row means changing all of them.
 */
#include "core/language/LanguageTable.h"

#include <initializer_list>

// A row's position is its language index; English must stay in row 0 to match kEnglish.
const std::array<LanguageInfo, kLanguageCount> kLanguages = {{
    {L"ENG", "english", L"English", 9, 1, 1033},
    {L"DEU", "german", L"Deutsch", 7, 1, 1031},
    {L"FRA", "french", L"Français", 12, 1, 1036},
    {L"ITA", "italian", L"Italiano", 16, 1, 1040},
    {L"ESP", "spanish", L"Español", 10, 1, 1034},
    {L"PTG", "portuguese", L"Português", 22, 1, 1046},
    {L"CHT", "chinese-traditional", L"繁體中文", 4, 1, 1028},
    {L"NED", "dutch", L"Nederlands", 19, 1, 1043},
    {L"POL", "polish", L"Polski", 21, 1, 1045},
    {L"ROM", "Romanian", L"Română", 24, 1, 1048},
    {L"RUS", "russian", L"Русский", 25, 1, 1049},
    {L"DAN", "danish", L"Dansk", 6, 1, 1030},
    {L"JAP", "japanese", L"日本語", 17, 1, 1041},
    {L"CHS", "chinese-simplified", L"简体中文", 4, 2, 2052},
    {L"CZ", "czech", L"Česky", 5, 1, 1029},
    {L"KRN", "korean", L"한국어", 18, 1, 1042},
    {L"THA", "thai", L"ไทย", 30, 1, 1054},
}};

// Holds each index from 0 to 16 exactly once; a repeated index would push another language out.
const std::array<int, kLanguageCount> kComboLanguageOrder = {
    0, 6, 13, 14, 11, 7, 2, 1, 3, 12, 15, 8, 5, 9, 10, 4, 16};

// Also a full permutation: index 14 comes right after English, the rest ascend.
const std::array<int, kLanguageCount> kLibraryLoadOrder = {
    0, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};

namespace {

struct UserLanguageLine {
    int index;
    std::initializer_list<const wchar_t*> ids;
};

// A bare primary id such as "4" belongs to index 6, so only the exact text "2052" gives index 13.
// English needs no line because it is the fallback.
const UserLanguageLine kUserLanguages[] = {
    {1, {L"1031", L"3079", L"5127", L"4103", L"2055", L"7"}},
    {2, {L"1036", L"2060", L"11276", L"3084", L"9228", L"12300", L"15372", L"5132", L"13324",
         L"6156", L"14348", L"58380", L"8204", L"10252", L"4108", L"7180", L"1122", L"1127", L"12"}},
    {3, {L"1040", L"2064", L"16"}},
    {4, {L"3082", L"1034", L"11274", L"16394", L"13322", L"9226", L"5130", L"7178", L"12298",
         L"17418", L"4106", L"18442", L"58378", L"2058", L"19466", L"6154", L"15370", L"10250",
         L"20490", L"21514", L"14346", L"8202", L"10"}},
    {5, {L"1046", L"2070", L"22"}},
    {6, {L"4100", L"1028", L"3076", L"5124", L"4"}},
    {7, {L"1043", L"2067", L"19"}},
    {14, {L"1029", L"5"}},
    {8, {L"1045", L"21"}},
    {9, {L"1048", L"2072", L"24"}},
    {10, {L"1049", L"2073", L"25"}},
    {11, {L"1030", L"6"}},
    {12, {L"1041", L"17"}},
    {13, {L"2052"}},
    {15, {L"1042", L"18"}},
    {16, {L"1054", L"30"}},
};

} // namespace

// Compares text, not numbers: "2055" gives 1, while "1033" or "02055" matches nothing and gives 0.
int LanguageIndexForUserLanguage(std::wstring_view languageId)
{
    for (const UserLanguageLine& line : kUserLanguages)
        for (const wchar_t* id : line.ids)
            if (languageId == id)
                return line.index;
    return kEnglish;
}
