/*
 * Turns error codes into user texts and compares them: program codes are looked up in the language
 * libraries held by CMultilangSupport, Windows codes in the system's message table, and Format
 * joins both kinds. The fixture loads an English and a German library and selects English before
 * each test, so a switch to German lasts only for that test. An ErrorText built on a null service
 * shows what remains without language texts. Expected system texts are fetched from Windows at run
 * time, so they follow the host's wording.
 */
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/tests/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

std::wstring SystemMessage(DWORD code, LCID language)
{
    wchar_t text[1024] = {};
    // Inserts are ignored because no arguments are passed for them. On failure the length is 0 and
    // the result is empty.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, language, text, 1024, nullptr);
    return std::wstring(text, length);
}

// Format takes a va_list, so this wrapper opens and closes one around the call.
std::wstring FormatWith(ErrorText& errors, UINT ownCode, DWORD windowsCode, ...)
{
    va_list arguments;
    va_start(arguments, windowsCode);
    std::wstring text = errors.Format(ownCode, windowsCode, arguments);
    va_end(arguments);
    return text;
}

class ErrorTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.LoadLanguageLibrary(kEnglish, TestLibrary(L"LangENG.dll").c_str());
        service.LoadLanguageLibrary(1, TestLibrary(L"LangDEUFixture.dll").c_str());
        ASSERT_TRUE(service.SelectLanguage(kEnglish, true, false));
    }
    CMultilangSupport service;
};

TEST_F(ErrorTexts, ProgramCodesGiveTheirLanguageTexts)
{
    ErrorText errors(&service);
    const struct {
        uint32_t code;
        const wchar_t* text;
    } cases[] = {
        {257, L"Media not present. Please replug."},
        {262, L"The device is write protected. Please remove the write protection and press OK to retry"},
        {263, L"The password you entered was incorrect. Please try again!"},
        {264, L"Login failed. No retries allowed. Please replug the device!"},
        {273, L"Password too long."},
        {769, L"Synchronization failed"},
        {258, L""},   // no string for it
    };
    for (const auto& c : cases) {
        // The first member picks the table: 1 for program codes, 0 for Windows codes as in the
        // next test.
        const AppErrorCode error{1, c.code};
        EXPECT_EQ(errors.FromError(&error), c.text) << c.code;
    }
    ASSERT_TRUE(service.SelectLanguage(1, true, false));
    const AppErrorCode media{1, 257};
    EXPECT_EQ(errors.FromError(&media), L"Medium nicht vorhanden. Bitte neu einstecken.");
    const AppErrorCode password{1, 263};   // not translated: English
    EXPECT_EQ(errors.FromError(&password), L"The password you entered was incorrect. Please try again!");
}

TEST_F(ErrorTexts, WindowsCodeGivesTheSystemText)
{
    ErrorText errors(&service);
    const AppErrorCode denied{0, ERROR_ACCESS_DENIED};
    const std::wstring text = errors.FromError(&denied);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, SystemMessage(ERROR_ACCESS_DENIED, 1033));
    // Text keeps the result of the last FromError.
    EXPECT_EQ(errors.Text(), text);

    // A language whose message table Windows may lack still gives a text.
    ASSERT_TRUE(service.SelectLanguage(1, true, false));
    EXPECT_FALSE(errors.FromError(&denied).empty());

    ErrorText alone(nullptr);
    EXPECT_FALSE(alone.FromError(&denied).empty());
    const AppErrorCode own{1, 257};
    EXPECT_EQ(alone.FromError(&own), L"");
    EXPECT_EQ(alone.FromError(nullptr), L"");
}

TEST_F(ErrorTexts, FormatFillsTheTextAndAddsTheWindowsLine)
{
    ErrorText errors(&service);
    const std::wstring system = SystemMessage(5, 1033);
    // Text 513 takes two inserts. The Windows line follows after a line break, its code as eight
    // hex digits; a zero for either code drops that part and the break.
    EXPECT_EQ(FormatWith(errors, 513, 5, L"C:\\fav\\a.url", L"disk full"),
              L"Bookmark synchronization failed at file \"C:\\fav\\a.url\"\ndisk full\nWindows (0x00000005): " + system);
    EXPECT_EQ(FormatWith(errors, 0, 5), L"Windows (0x00000005): " + system);
    EXPECT_EQ(FormatWith(errors, 769, 0), L"Synchronization failed");
    EXPECT_EQ(FormatWith(errors, 0, 0), L"");
    EXPECT_EQ(FormatWith(errors, 999, 0), L"");

    ErrorText alone(nullptr);
    // Without a service there is no template to fill, so the code itself is shown: 513 is 0x201.
    EXPECT_EQ(FormatWith(alone, 513, 0, L"x", L"y"), L"0x00000201");

    // A filled text past the limit fails to fill and leaves the text empty.
    const std::wstring huge(20000, L'a');
    EXPECT_EQ(FormatWith(errors, 513, 0, huge.c_str(), L"b"), L"");
}

TEST(ErrorTextTable, MapsCodesAndLanguages)
{
    EXPECT_EQ(ErrorText::MapErrorToStringId(257), 295u);
    EXPECT_EQ(ErrorText::MapErrorToStringId(270), 388u);
    EXPECT_EQ(ErrorText::MapErrorToStringId(768), 433u);
    // A code without an entry maps to 0xFFFF.
    EXPECT_EQ(ErrorText::MapErrorToStringId(0), 0xFFFFu);
    CMultilangSupport service;
    ErrorText errors(&service);
    EXPECT_EQ(errors.LanguageIdForIndex(0), 1033u);
    EXPECT_EQ(errors.LanguageIdForIndex(13), 2052u);
    EXPECT_EQ(errors.LanguageIdForIndex(16), 1054u);
    // The last valid index is 16. Indexes on either side of the table give 1024, the user's
    // default language, and so does a null service for a valid index.
    EXPECT_EQ(errors.LanguageIdForIndex(17), 1024u);
    EXPECT_EQ(errors.LanguageIdForIndex(-1), 1024u);
    EXPECT_EQ(ErrorText(nullptr).LanguageIdForIndex(1), 1024u);
}

} // namespace
