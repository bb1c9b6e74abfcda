// The rule table and the extension filter, each as one table of cases.
#include "sync/engine/CFilters.h"
#include "sync/engine/CSyncRule.h"

#include <gtest/gtest.h>

#include <string>

TEST(SyncRule, MapsEverySituationUnderEveryRule)
{
    // Situations 0 to 5 and 8 (rows) under rules 0 to 4 (columns).
    const int situations[7] = {0, 1, 2, 3, 4, 5, 8};
    const int expected[7][5] = {
        {0, 0, 0, 0, 0}, {1, 0, 1, 7, 1}, {2, 2, 0, 2, 6}, {3, 4, 5, 4, 5},
        {4, 4, 5, 4, 5}, {5, 4, 5, 4, 5}, {8, 8, 8, 8, 8},
    };
    CSyncRule rule;
    EXPECT_EQ(rule.GetRule(), 0);
    for (int code = 0; code < 5; ++code) {
        rule.SetRule(code);
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(rule.MapAction(situations[row]), expected[row][code])
                << "rule " << code << ", situation " << situations[row];
        // Values the table does not hold pass unchanged.
        for (int situation : {6, 7, 9, -1})
            EXPECT_EQ(rule.MapAction(situation), situation) << "rule " << code;
    }
    for (int code : {5, -1, 100}) {
        rule.SetRule(code);
        EXPECT_EQ(rule.GetRule(), code);
        for (int situation : {0, 1, 2, 3, 4, 5, 8})
            EXPECT_EQ(rule.MapAction(situation), situation) << "code " << code;
    }
}

TEST(Filters, ExcludeOnlyTheListedLastExtension)
{
    struct Case {
        const wchar_t* filters;
        const wchar_t* file;
        bool passes;
    };
    const Case cases[] = {
        {L".gz", L"archive.TAR.GZ", false},    // only the text after the last '.'
        {L".tar", L"archive.TAR.GZ", true},
        {L"tmp.bak", L"old.tmp", true},         // no leading '.': the entries are mp and bak
        {L"tmp.bak", L"old.mp", false},
        {L"tmp.bak", L"old.BAK", false},
        {L".tmp.bak", L"old.tmp", false},
        {L".tmp.bak", L"old.bak", false},
        {L".tmp.bak", L"old.tm", true},         // entries are compared whole
        {L".tmp.bak", L"old.tmpx", true},
        {L".TMP", L"Old.Tmp", false},           // both sides in lower case
        {L".tmp", L"Makefile", true},           // no '.' in the name
        {L"", L"old.tmp", true},                // an empty text excludes nothing
        {L".tmp", L".tmp", false},              // a name that is only an extension
        {L".tmp", L"old.", true},
    };
    for (const Case& c : cases) {
        CFilters filters;
        filters.SetFilters(c.filters);
        EXPECT_EQ(filters.Match(c.file), c.passes)
            << "filters " << testing::PrintToString(std::wstring(c.filters)) << ", file "
            << testing::PrintToString(std::wstring(c.file));
    }
    CFilters upper;
    upper.SetFilters(L".TMP.Bak");
    EXPECT_EQ(upper.GetFilters(), L".tmp.bak");
}
