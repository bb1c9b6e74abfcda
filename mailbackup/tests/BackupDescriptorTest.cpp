/*
 * Tests the date parsing, date formatting and info texts of backup descriptors. The first two
 * tests work on texts and times alone; the third builds a backup folder with a descriptor in a
 * scratch area and follows it through the info text and the "Last used" update.
 */
#include "core/files/FileUtils.h"
#include "core/language/IMultilang.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/tests/MailTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace mailtest;

namespace {

class Labels : public IMultilang {
public:
    // Returns the text id in angle brackets, so the expected strings show which label was asked
    // for without depending on a language.
    std::wstring GetString(UINT id) const override { return L"<" + std::to_wstring(id) + L">"; }
    int GetSecondMember() const override { return 0; }
};

} // namespace

TEST(BackupDescriptorTest, ParseBackupDateTable)
{
    // Fields without leading zeros are accepted and come out padded; a month of 13, a year of
    // 1899, missing seconds and empty text are refused.
    const struct {
        const wchar_t* text;
        bool parses;
        const wchar_t* formatted;
    } cases[] = {
        {L"2008-05-17 14-03-22", true, L"17-May-2008 14:03:22"},
        {L"2008-5-7 4-3-2", true, L"07-May-2008 04:03:02"},
        {L"2008-13-01 00-00-00", false, L""},
        {L"1899-12-31 00-00-00", false, L""},
        {L"2008-02-30 24-00-00", false, L""},
        {L"2008-05-17 14-03", false, L""},
        {L"", false, L""},
    };
    for (const auto& c : cases) {
        std::time_t time = 0;
        EXPECT_EQ(ParseBackupDate(c.text, time), c.parses) << c.text;
        // The time is formatted only for rows meant to parse, because a refused text gives none to
        // compare.
        if (c.parses) {
            EXPECT_EQ(FormatBackupTime(time, L"%d-%b-%Y %H:%M:%S"), c.formatted);
        }
    }
}

TEST(BackupDescriptorTest, MonthNamesStayEnglishUnderAGermanLocale)
{
    std::time_t time = 0;
    // March is a month whose German name differs, so a locale that leaked into the formatting
    // would show.
    ASSERT_TRUE(ParseBackupDate(L"2008-03-17 14-03-22", time));
    const LCID before = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    // Returns null if the locale is not installed; the C runtime's locale then stays as it was,
    // and only the thread locale is German.
    const char* c = std::setlocale(LC_TIME, "German_Germany");
    EXPECT_EQ(FormatBackupTime(time, L"%d-%b-%Y %H:%M"), L"17-Mar-2008 14:03");
    EXPECT_EQ(FormatBackupTime(time, L"%d-%m-%Y %H:%M:%S"), L"17-03-2008 14:03:22");
    if (c)
        std::setlocale(LC_TIME, "C");
    // Put back so that later tests on this thread do not run under the German locale.
    SetThreadLocale(before);
}

TEST(BackupDescriptorTest, InfoTextLeavesOutWhatIsMissingAndLastUsedIsUpdated)
{
    const std::wstring area = MakeScratch(L"area");
    const std::wstring backup = area + L"\\OE 2008-05-17 14-03-22";
    const std::wstring descriptor = DescriptorPath(backup);
    CreateDirectoryTree(backup.c_str(), false);
    WriteIniString(L"Identity", L"Username", L"\u0418\u0432\u0430\u043d", descriptor.c_str());
    WriteIniString(L"BACKUP INFO", L"Date", L"2008-05-17 14-03-22", descriptor.c_str());
    // Month 13 makes this date invalid, and the expected text below has no line for it: an
    // unreadable date is left out like a missing one.
    WriteIniString(L"BACKUP INFO", L"Last used", L"2008-13-01 00-00-00", descriptor.c_str());
    const Labels labels;
    const std::string bytes = ReadBytes(descriptor);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "a new descriptor is UTF-16 with its mark";
    const std::wstring sizeLine = L"<402> ";
    const std::wstring text = GetBackupInfoText(backup, labels);
    // Compared only up to the size line, because the size depends on what is on disk.
    EXPECT_EQ(text.substr(0, text.find(sizeLine)),
              L"<399> \u0418\u0432\u0430\u043d\r\n<400> 17-May-2008 14:03\r\n");
    EXPECT_NE(text.find(sizeLine), std::wstring::npos);
    // A folder without a descriptor shows the size line alone.
    EXPECT_EQ(GetBackupInfoText(area + L"\\none", labels), L"<402> 0 B \r\n");

    EXPECT_EQ(GetLastBackupText(area, true), L"");
    UpdateLastUsed(area, backup);
    std::time_t now = 0;
    EXPECT_TRUE(ParseBackupDate(ReadDescriptorString(area, L"BACKUP INFO", L"Last used"), now));
    // The clock moves on between the update and this check, so a difference of up to five seconds
    // passes.
    EXPECT_LE(std::abs(static_cast<long long>(now - std::time(nullptr))), 5);
    EXPECT_EQ(ReadDescriptorString(backup, L"BACKUP INFO", L"Last used"),
              ReadDescriptorString(area, L"BACKUP INFO", L"Last used"));
    EXPECT_FALSE(GetLastBackupText(area, false).empty());
    RemoveScratch(area);
}
