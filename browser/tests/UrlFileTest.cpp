/*
 * Checks the text form of .url files and the folder adapter that stores favourites as such files.
 * The plain tests turn stamps, shortcut text and titles into their other form and compare exact
 * results. The folder tests work on real files: a tree is handed over with ExchangeTree, written,
 * then read by a second adapter on the same folder, so nothing held in memory can hide a loss.
 * Clear is tested for what it leaves as much as for what it removes.
 */
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/adapter/UrlFile.h"
#include "browser/tests/BrowserTestSupport.h"
#include "core/files/FileUtils.h"

#include <gtest/gtest.h>

using namespace browsertest;

// The stamp is a Windows FILETIME, 100 ns units since 1601, written as hex with the lowest byte
// first. 1200000000 s gives 0x01C853CE8E8C8000, hence 00808C8ECE53C801. The last two digits are
// the low byte of the sum of those eight bytes: 0x384 gives 84.
TEST(UrlFileTest, ModificationStampBothWays)
{
    EXPECT_EQ(FormatModifiedStamp(1200000000), L"00808C8ECE53C80184");
    EXPECT_EQ(ParseModifiedStamp(L"00808C8ECE53C80184"), 1200000000);
    EXPECT_EQ(ParseModifiedStamp(L"00808c8ece53c80184"), 1200000000);
    // The check digits are not verified; other lengths read as "not set".
    EXPECT_EQ(ParseModifiedStamp(L"00808C8ECE53C801FF"), 1200000000);
    EXPECT_EQ(ParseModifiedStamp(L"00808C8ECE53C8018"), 0);
    EXPECT_EQ(ParseModifiedStamp(L"00808C8ECE53C801840"), 0);
    EXPECT_EQ(ParseModifiedStamp(L""), 0);
    // The values reach the largest signed 32-bit second and, with -86400, a day before 1970, so
    // the conversion must keep the sign.
    for (std::int64_t seconds : {1LL, 86400LL, 2147483647LL, -86400LL})
        EXPECT_EQ(ParseModifiedStamp(FormatModifiedStamp(seconds)), seconds) << seconds;
    // Only the low 32 bits count, taken as signed.
    EXPECT_EQ(FormatModifiedStamp(3000000000LL), FormatModifiedStamp(3000000000LL - 4294967296LL));
}

TEST(UrlFileTest, LinesAppearOnlyForFieldsThatAreSet)
{
    BookmarkFile bare;
    EXPECT_EQ(FormatUrlFile(bare), "[InternetShortcut]\r\n");
    BookmarkFile full;
    full.SetBaseUrl(L"http://base/");
    full.SetUrl(L"http://x/\u00e9");
    full.SetLastModified(1200000000);
    full.SetIconFile(L"i.ico");
    // Zero is a real index and has to be written; a file that was given no index has no IconIndex
    // line, as the bare case shows.
    full.SetIconIndex(0);
    EXPECT_EQ(FormatUrlFile(full), "[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nURL=http://x/\xC3\xA9\r\n"
                                   "Modified=00808C8ECE53C80184\r\nIconFile=i.ico\r\nIconIndex=0\r\n");
}

TEST(UrlFileTest, ReadingDecodesUtf8AnsiAndUtf16AndMatchesKeysWithoutCase)
{
    // Section names and keys are in the wrong case on purpose, and the default section comes last,
    // so neither case nor order may matter.
    const UrlFileFields utf8 = ParseUrlFile("[internetshortcut]\r\nurl=http://\xC3\xBC/\r\nmodified=00808C8ECE53C80184\r\n"
                                            "ICONINDEX=7\r\n[default]\r\nbaseurl=b\r\n");
    EXPECT_EQ(utf8.url, L"http://\u00fc/");
    EXPECT_EQ(utf8.lastModified, 1200000000);
    EXPECT_EQ(utf8.iconIndex, 7);
    EXPECT_EQ(utf8.baseUrl, L"b");
    // Not UTF-8: the ANSI code page (Wine's default is 1252).
    EXPECT_EQ(ParseUrlFile("[InternetShortcut]\r\nURL=http://\xFC/\r\n").url, L"http://\u00fc/");
    std::string utf16 = "\xFF\xFE";
    // Each unit goes out low byte first to match the FF FE mark: U+6771 becomes 71 67.
    for (wchar_t c : std::wstring(L"[InternetShortcut]\r\nURL=http://\u6771/\r\n")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(ParseUrlFile(utf16).url, L"http://\u6771/");
    // A URL key in another section does not count. The missing index reads as -1, which keeps it
    // apart from a stored 0.
    const UrlFileFields none = ParseUrlFile("[Other]\r\nURL=x\r\n");
    EXPECT_EQ(none.url, L"");
    EXPECT_EQ(none.iconIndex, -1);
    EXPECT_EQ(none.lastModified, 0);
    // The value is cut at 4096 characters, not rejected, and lines ending in a bare LF are
    // accepted.
    EXPECT_EQ(ParseUrlFile("[InternetShortcut]\nURL=" + std::string(5000, 'u') + "\n").url.size(), 4096u);
}

TEST(UrlFileTest, SafeFileNames)
{
    // Forbidden and control characters, and dots or spaces at the end, become one underscore each.
    // Device names get an underscore in front, with or without an extension and in any case. "LPT9
    // " needs none, because its replaced space already makes it LPT9_.
    const struct {
        const wchar_t* title;
        const wchar_t* name;
    } cases[] = {
        {L"a/b:c", L"a_b_c"},
        {L"x.url", L"x.url"},
        {L"\\?\"<>|*", L"_______"},
        {L"tab\there\x01", L"tab_here_"},
        {L"trailing. .", L"trailing___"},
        {L"..", L"__"},
        {L".", L"_"},
        {L"CON", L"_CON"},
        {L"nul.txt", L"_nul.txt"},
        {L"Com1", L"_Com1"},
        {L"LPT9 ", L"LPT9_"},
        {L"CONSOLE", L"CONSOLE"},
        {L"Z\u00fcrich", L"Z\u00fcrich"},
        {L".hidden", L".hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetAdapter::SafeFileName(c.title), c.name) << Narrow(c.title);
}

namespace {

// Gives each test its own scratch folder. The favourites lie in subfolders of it, so a file
// written one level too high still lands inside root, where a test can see it and TearDown removes
// it.
class FavoritesFolder : public ::testing::Test {
protected:
    void SetUp() override { root = MakeScratch(L"ie"); }
    void TearDown() override { DeleteDirectoryTree(root.c_str(), nullptr, false); }
    std::wstring root;
};

} // namespace

TEST_F(FavoritesFolder, TreesAreWrittenAndReadBackWithSafeNamesAndOnlyLowerCaseUrlFiles)
{
    const std::wstring out = root + L"\\out";
    auto tree = Folder(L"", {});
    tree->AddChild(File(L"a/b:c", L"http://abc/", 1200000000));
    tree->AddChild(File(L"x.url", L"http://x/"));
    tree->AddChild(Separator());
    auto escape = Folder(L"..", {});
    escape->AddChild(File(L"inside", L"http://in/"));
    tree->AddChild(std::move(escape));
    tree->AddChild(Folder(L"Empty", {}));
    InternetExplorerAdapter writer(out);
    writer.ExchangeTree(std::move(tree));
    writer.Write();
    EXPECT_TRUE(Exists(out + L"\\a_b_c.url"));
    EXPECT_TRUE(Exists(out + L"\\x.url"));
    EXPECT_TRUE(Exists(out + L"\\__\\inside.url"));
    EXPECT_FALSE(Exists(root + L"\\inside.url")) << "a folder titled .. left the favourites";
    WriteBytes(out + L"\\Upper.URL", "[InternetShortcut]\r\nURL=http://upper/\r\n");
    WriteBytes(out + L"\\desktop.ini", "[.ShellClassInfo]\r\n");

    InternetExplorerAdapter reader(out);
    // Three matches the lower-case .url files: a_b_c, x and inside. Upper.URL, desktop.ini and the
    // folders add nothing.
    EXPECT_EQ(reader.LoadSteps(), 3u);
    reader.Load();
    // Listing order is the file system's: compare sorted lines.
    auto sorted = [](std::string text) {
        std::vector<std::string> lines;
        // Cuts at each line feed; text after the last one would be dropped, so every line must end
        // in one.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Titles come back as the safe file names, so "a/b:c" is now a_b_c and ".." is __. The
    // separator is gone, while the empty folder survives.
    EXPECT_EQ(sorted(Describe(*reader.Tree())),
              sorted("F \n  B a_b_c http://abc/ 1200000000\n  B x http://x/ 0\n  F __\n    B inside http://in/ 0\n"
                     "  F Empty\n"));
}

TEST_F(FavoritesFolder, ClearRemovesShortcutsAndEmptyFoldersOnly)
{
    const std::wstring fav = root + L"\\Favorites";
    // sub can go only after deeper has been emptied and removed, so clearing must work from the
    // inside out. keep stays because of its desktop.ini.
    for (const wchar_t* name : {L"\\a.url", L"\\sub\\b.url", L"\\sub\\deeper\\c.url", L"\\keep\\d.url",
                                L"\\keep\\desktop.ini", L"\\link.lnk", L"\\Upper.URL"})
        WriteBytes(fav + name, "[InternetShortcut]\r\nURL=http://x/\r\n");
    InternetExplorerAdapter adapter(fav);
    adapter.Clear();
    EXPECT_FALSE(Exists(fav + L"\\a.url"));
    EXPECT_FALSE(Exists(fav + L"\\sub"));
    EXPECT_FALSE(Exists(fav + L"\\keep\\d.url"));
    EXPECT_TRUE(Exists(fav + L"\\keep\\desktop.ini"));
    EXPECT_TRUE(Exists(fav + L"\\link.lnk"));
    EXPECT_TRUE(Exists(fav + L"\\Upper.URL"));

    // Cleared of everything, the folder goes and a write makes it again.
    const std::wstring plain = root + L"\\Plain";
    // The content is no valid shortcut: removal goes by the file name alone.
    WriteBytes(plain + L"\\a.url", "x");
    InternetExplorerAdapter emptied(plain);
    emptied.Clear();
    EXPECT_FALSE(Exists(plain));
    emptied.ExchangeTree(std::make_unique<BookmarkFolder>());
    emptied.Write();
    EXPECT_TRUE(Exists(plain));
}
