/*
 * Checks the size text, the folder tree removal, measuring and copying, and the creation of nested
 * folders against real files. Each test that touches the disk builds its own scratch folder, runs
 * a function on it and then looks at the disk itself, so a return value alone does not pass. Later
 * steps use what earlier ones left behind, so the order of the statements within a test matters.
 */
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/tests/MailTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace mailtest;

TEST(MailFileUtilsTest, FormatSizeTable)
{
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, stays in KB and
    // rounds up to 1024.0. Zero and negative sizes share one text without a decimal, and plain
    // bytes carry a trailing space.
    const struct {
        std::int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {-5, L"0 B "},
        {0, L"0 B "},
        {1023, L"1023.0 B "},
        {1024, L"1.0 KB"},
        {1048575, L"1024.0 KB"},
        {1048576, L"1.0 MB"},
        {1073741823, L"1024.0 MB"},
        {1073741824, L"1.0 GB"},
        {5LL << 32, L"20.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
    EXPECT_FALSE(FormatSystemError(ERROR_FILE_NOT_FOUND).empty());
}

TEST(MailFileUtilsTest, RemoveFolderTreeByPatternAndWhole)
{
    const std::wstring root = MakeScratch(L"remove");
    for (const wchar_t* name : {L"\\a.dsc", L"\\keep.txt", L"\\sub\\b.dsc", L"\\sub\\deeper\\c.dsc", L"\\sub\\d.dsc2"})
        WriteBytes(root + name, "x");
    EXPECT_TRUE(RemoveFolderTree(root, L"*.dsc"));
    EXPECT_FALSE(Exists(root + L"\\a.dsc"));
    EXPECT_FALSE(Exists(root + L"\\sub\\deeper\\c.dsc"));
    EXPECT_TRUE(Exists(root + L"\\keep.txt"));
    // The pattern must match the whole extension. A file search on Windows can also match the 8.3
    // short name, where .dsc2 is cut to .DSC.
    EXPECT_TRUE(Exists(root + L"\\sub\\d.dsc2"));
    // Removal by pattern takes files only; a folder it has emptied stays.
    EXPECT_TRUE(Exists(root + L"\\sub\\deeper"));

    // DeleteFileW refuses a read-only file, so the whole removal succeeds only if it deals with
    // the attribute first.
    SetFileAttributesW((root + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(RemoveFolderTree(root + L"\\", L"*.*"));
    EXPECT_FALSE(Exists(root));
    // Nothing to remove is no failure; a path that is not absolute is refused.
    EXPECT_TRUE(RemoveFolderTree(root, L"*.*"));
    EXPECT_FALSE(RemoveFolderTree(L"", L"*.dsc"));
    EXPECT_FALSE(RemoveFolderTree(L"relative", L"*.*"));
}

TEST(MailFileUtilsTest, SizesCopiesAndFolderPaths)
{
    const std::wstring root = MakeScratch(L"copy");
    // Starts at a wrong value so that the zero expected below must have been written by the call.
    std::uint64_t total = 99;
    EXPECT_TRUE(GetFolderSize(root + L"\\missing", total));
    EXPECT_EQ(total, 0u);
    EXPECT_FALSE(GetFolderSize(L"", total));
    WriteBytes(root + L"\\src\\a.bin", std::string(1000, 'a'));
    WriteBytes(root + L"\\src\\sub\\b.bin", std::string(24, 'b'));
    EXPECT_TRUE(GetFolderSize(root + L"\\src", total));
    EXPECT_EQ(total, 1024u);

    EXPECT_TRUE(CopyFolderTree(root + L"\\src", root + L"\\dst"));
    EXPECT_EQ(ReadBytes(root + L"\\dst\\sub\\b.bin"), std::string(24, 'b'));
    // A missing source copies nothing and succeeds; a source that is a file
    // cannot be listed and fails.
    EXPECT_TRUE(CopyFolderTree(root + L"\\absent", root + L"\\dst2"));
    EXPECT_TRUE(Exists(root + L"\\dst2"));
    EXPECT_FALSE(CopyFolderTree(root + L"\\src\\a.bin", root + L"\\dst3"));
    EXPECT_FALSE(CopyFolderTree(L"", root + L"\\dst4"));
    EXPECT_TRUE(CopyFolderTreeWithProgress(root + L"\\src", root + L"\\dst5", nullptr));
    EXPECT_EQ(ReadBytes(root + L"\\dst5\\a.bin"), std::string(1000, 'a'));

    EXPECT_TRUE(CreateFolderPath(root + L"\\p\\q\\r"));
    SetFileAttributesW((root + L"\\p").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(CreateFolderPath(root + L"\\p"));
    // a.bin is a file, so no folder can be made below it.
    EXPECT_FALSE(CreateFolderPath(root + L"\\src\\a.bin\\x"));
    SetFileAttributesW((root + L"\\p").c_str(), FILE_ATTRIBUTE_DIRECTORY);
    RemoveScratch(root);
}

// The progress copy flushes each file it copies: when it
// returns, every file is there whole and released (the backup moves the
// folder at once), and a read-only source's copy is flushed like any other
// rather than failing the tree.
TEST(MailFileUtilsTest, ProgressCopyReturnsOnlyWhenEveryFileIsDone)
{
    const std::wstring root = MakeScratch(L"flushes");
    std::vector<std::pair<std::wstring, std::string>> files;
    for (int i = 0; i < 120; ++i)
        files.emplace_back(L"\\f" + std::to_wstring(i % 5) + L"\\m" + std::to_wstring(i) + L".dbx",
                           std::string(37 * i + 1, static_cast<char>('a' + i % 26)));
    for (const auto& [name, data] : files)
        WriteBytes(root + L"\\src" + name, data);
    // files[7] is \f2\m7.dbx with 260 bytes of 'h', the one read-only source in the tree.
    SetFileAttributesW((root + L"\\src" + files[7].first).c_str(), FILE_ATTRIBUTE_READONLY);

    ASSERT_TRUE(CopyFolderTreeWithProgress(root + L"\\src", root + L"\\dst", nullptr));
    // Windows will not rename a folder while a file inside it is open, so a copy handle left open
    // would show here.
    ASSERT_TRUE(MoveFileW((root + L"\\dst").c_str(), (root + L"\\moved").c_str())) << GetLastError();
    for (const auto& [name, data] : files) {
        EXPECT_EQ(ReadBytes(root + L"\\moved" + name), data);
        // Deleting also proves that the copy of files[7] did not stay read-only.
        EXPECT_TRUE(DeleteFileW((root + L"\\moved" + name).c_str())) << GetLastError();
    }

    SetFileAttributesW((root + L"\\src" + files[7].first).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveScratch(root);
}
