// The Lost & Found details and files: the .txt round trip, the notes' line
// breaks, the pages' bytes. WritesTheTableForTheOutsideCheck leaves files
// that lostfound_checks.py judges with xmllint, iconv and configparser.
#include "core/language/CMultilangSupport.h"
#include "core/files/HtmlEscape.h"
#include "core/language/LanguageTable.h"
#include "security/lostfound/LostAndFound.h"
#include "security/lostfound/tests/LostFoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// With noteOnly the value goes into the note alone and the eight other texts become "x", for table
// values that suit just the multi-line field.
void SetAll(LostAndFound& data, const std::wstring& value, bool noteOnly)
{
    for (std::wstring* member : {&data.m_name, &data.m_zipCode, &data.m_city, &data.m_email, &data.m_country,
                                 &data.m_phone, &data.m_address, &data.m_serviceId})
        *member = noteOnly ? L"x" : value;
    data.m_note = value;
}

} // namespace

TEST(LostAndFoundFiles, DetailsComeBackFromTheTextFile)
{
    LoadEnglish();
    ScratchFolder folder(L"lf-txt");
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name. The old file is deleted first, so a key left by the
        // previous case cannot pass for one just written.
        const std::wstring txt = folder.Path() + L"\\" + LostAndFound::kTextFileName;
        ::DeleteFileW(txt.c_str());
        LostAndFound written;
        SetAll(written, c.value, c.noteOnly);
        ASSERT_TRUE(written.WriteContactInfo(txt));
        // Goes into the same file as the contact keys. Both reads come after both writes, so a
        // write that wiped the other's keys would show.
        ASSERT_TRUE(written.WriteServiceId(txt));
        LostAndFound read;
        read.ReadContactInfo(txt);
        read.ReadServiceId(txt);
        // The first element spells out std::pair so that the braced ones after it can be deduced
        // as the same type.
        for (auto [got, want] : {std::pair{&read.m_name, &written.m_name}, {&read.m_zipCode, &written.m_zipCode},
                                 {&read.m_city, &written.m_city}, {&read.m_email, &written.m_email},
                                 {&read.m_country, &written.m_country}, {&read.m_phone, &written.m_phone},
                                 {&read.m_address, &written.m_address}, {&read.m_serviceId, &written.m_serviceId}})
            EXPECT_EQ(*got, *want);
        // CR LF is stored as two tabs, so a note need not come back exactly as it went in; the
        // table holds the expected reading.
        EXPECT_EQ(read.m_note, c.noteReadBack);
    }
}

TEST(LostAndFoundFiles, MissingTextFileGivesTheDefaults)
{
    LoadEnglish();
    LostAndFound data;
    // The old texts prove that reading a missing file clears the members instead of leaving them
    // as they were.
    SetAll(data, L"old", false);
    data.ReadContactInfo(L"C:\\no such folder\\Lost And Found.txt");
    data.ReadServiceId(L"C:\\no such folder\\Lost And Found.txt");
    EXPECT_EQ(data.m_name, L"");
    EXPECT_EQ(data.m_serviceId, L"");
    EXPECT_EQ(data.m_note, L"Here you can give the finder some additional instructions on how to contact you or "
                           L"on a reward you will offer the finder.");
}

TEST(LostAndFoundFiles, PagesHoldEscapedUtf8WithCrLfOnly)
{
    LoadEnglish();
    ScratchFolder folder(L"lf-bytes");
    LostAndFound data;
    // Holds the four characters the pages escape, and an apostrophe, which is expected to pass
    // unchanged.
    data.m_name = L"A <b> & \"q\" O'Neil";
    data.m_note = L"first\r\nsecond \u00e9";
    data.m_serviceId = L"Z&1<2>";
    const std::wstring classic = folder.Path() + L"\\c.html";
    const std::wstring service = folder.Path() + L"\\s.html";
    ASSERT_TRUE(data.WritePage(classic, LostAndFound::kClassicPage));
    ASSERT_TRUE(data.WritePage(service, LostAndFound::kServicePage));
    const std::string c = ReadBytes(classic), s = ReadBytes(service);
    EXPECT_NE(c.find("\t\t\t\t\t\t\t\t\t\t\t\t<td>A &lt;b&gt; &amp; &quot;q&quot; O'Neil &nbsp;</td>\r\n"),
              std::string::npos);
    // The note's line break stays a plain CR LF in the page, and U+00E9 becomes the two UTF-8
    // bytes C3 A9.
    EXPECT_NE(c.find("first\r\nsecond \xc3\xa9</td>\r\n"), std::string::npos);
    EXPECT_NE(c.find("\t\t\t\t\t\t\t\t\t\t\t\t\t<b>ZIPCode &nbsp;</b>\r\n"), std::string::npos);
    // A doubled CR would mean that a text-mode stream had expanded a CR LF once more.
    EXPECT_EQ(c.find("\r\r"), std::string::npos);
    EXPECT_NE(s.find("<span class=\"style1\">Z&amp;1&lt;2&gt;</span>"), std::string::npos);
    for (const std::string* page : {&c, &s})
        for (size_t i = 0; i < page->size(); ++i)
            if ((*page)[i] == '\n')
                ASSERT_TRUE(i > 0 && (*page)[i - 1] == '\r') << "bare LF at " << i;
}

TEST(LostAndFoundFiles, EmptyPathWritesNothingAndUnwritablePathFails)
{
    LostAndFound data;
    EXPECT_FALSE(data.WritePage(L"", LostAndFound::kClassicPage));
    // The folder does not exist, and writing a page does not create it.
    EXPECT_FALSE(data.WritePage(L"C:\\no such folder\\Lost And Found.html", LostAndFound::kClassicPage));
}

TEST(LostAndFoundFiles, EscapingKeepsEveryOtherByte)
{
    // tmpfile opens in binary mode, so the bytes read back are the bytes written.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Adding '\0' as a char keeps the zero byte; inside the literal it would have ended the
    // string. The text already holds "&amp;", which must become "&amp;amp;": existing entities get
    // no special treatment.
    const std::string text = std::string("'<a href=\"x\">&amp;</a>'\t\xe6\x9d\xb1") + '\0' + "end";
    ASSERT_TRUE(WriteHtmlEscaped(file, text));
    // Reading and writing share one file position, and the standard requires a reposition between
    // them.
    std::rewind(file);
    char buffer[256] = {};
    const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    // Built with the byte count, since the zero byte would otherwise cut the comparison short.
    EXPECT_EQ(std::string(buffer, got),
              std::string("'&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;'\t\xe6\x9d\xb1") + '\0' + "end");
}

// Writes, for each value of the table, the .txt and both pages into
// ZENTAVO_LOSTFOUND_OUT\<case name>, the pages' folder named outside the
// ANSI code page.
TEST(LostAndFoundFiles, WritesTheTableForTheOutsideCheck)
{
    const std::wstring out = EnvText(L"ZENTAVO_LOSTFOUND_OUT");
    if (out.empty())
        GTEST_SKIP() << "run by lostfound_checks.py";
    LoadEnglish();
    for (const ValueCase& c : kValueCases) {
        const std::wstring folder = out + L"\\" + c.name;
        // CreateDirectoryW makes one level and fails on an existing folder, so the output folder
        // must exist and hold no case folders from an earlier run.
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        LostAndFound data;
        SetAll(data, c.value, c.noteOnly);
        const std::wstring txt = folder + L"\\" + LostAndFound::kTextFileName;
        ASSERT_TRUE(data.WriteContactInfo(txt));
        ASSERT_TRUE(data.WriteServiceId(txt));
        const std::wstring pages = folder + L"\\" + kNonAnsiFolder;
        ASSERT_TRUE(::CreateDirectoryW(pages.c_str(), nullptr));
        ASSERT_TRUE(data.WritePage(pages + L"\\" + LostAndFound::kClassicPageName, LostAndFound::kClassicPage));
        ASSERT_TRUE(data.WritePage(pages + L"\\" + LostAndFound::kServicePageName, LostAndFound::kServicePage));
    }
}

// The security backup's page writer: both pages from the details file, the
// same bytes as the pages written by the details themselves.
TEST(LostAndFoundFiles, BackupPageWriterWritesBothPagesFromTheDetailsFile)
{
    LoadEnglish();
    ScratchFolder folder(L"lf-backup");
    const std::wstring txt = folder.Path() + L"\\" + LostAndFound::kTextFileName;
    LostAndFound details;
    SetAll(details, L"Ann \u00c5berg <ann@example.org>", false);
    ASSERT_TRUE(details.WriteContactInfo(txt));
    ASSERT_TRUE(details.WriteServiceId(txt));
    const std::wstring reference = folder.Path() + L"\\reference";
    ASSERT_TRUE(::CreateDirectoryW(reference.c_str(), nullptr));
    // The reference pages come from details read back from the file, so both sides of the
    // comparison have passed through the same text format.
    LostAndFound read;
    read.ReadContactInfo(txt);
    read.ReadServiceId(txt);
    ASSERT_TRUE(read.WritePage(reference + L"\\a.html", LostAndFound::kClassicPage));
    ASSERT_TRUE(read.WritePage(reference + L"\\b.html", LostAndFound::kServicePage));
    // The same folder without and with its trailing backslash; the second round overwrites the
    // pages of the first.
    for (const std::wstring& target : {folder.Path(), folder.Path() + L"\\"}) {
        ASSERT_TRUE(WriteLostAndFoundPages(txt, target));
        const std::wstring base = folder.Path() + L"\\";
        EXPECT_EQ(ReadBytes(base + LostAndFound::kClassicPageName), ReadBytes(reference + L"\\a.html"));
        EXPECT_EQ(ReadBytes(base + LostAndFound::kServicePageName), ReadBytes(reference + L"\\b.html"));
        // Equal files could still both lack the details, so one known text is looked for as well.
        EXPECT_NE(ReadBytes(base + LostAndFound::kClassicPageName).find("ann@example.org"), std::string::npos);
    }
    EXPECT_FALSE(WriteLostAndFoundPages(txt, folder.Path() + L"\\missing\\folder"));
}
