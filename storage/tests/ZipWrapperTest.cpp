/*
 * Runs ZipWrapper against real files in a scratch tree and judges it by what ends up on disk, not
 * only by return values. The usual path is to write source files, set the root path, open the
 * archive, add files or folders, close it and read it back, either through a helper or through a
 * second reader. The root path is set before anything is added, because full source paths are
 * turned into entry names relative to it. Failures are provoked with real means: a handle that
 * shares nothing, a flipped bit in stored data, a read-only target, or a device flag switched off
 * just before closing.
 */
#include "StoreTestSupport.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "storage/zip/ZipWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using namespace store_test;

namespace {

// The order of the members matters: the environment and the archive path are both built from the
// tree, so the tree must be constructed first and destroyed last.
class ZipWrapperTest : public ::testing::Test {
protected:
    ScratchTree tree;
    InstalledEnvironment environment{tree / L"temp"};
    std::wstring archive = tree / L"a.zip";
};

// Lets a test hold changes back in a batch, as AddFolder does.
class PendingWrapper : public ZipWrapper {
public:
    using ZipWrapper::Archive;
};

} // namespace

TEST(ZipWrapperRules, StoreLevelByExtension)
{
    // Level 0 means stored and -1 leaves the default compression. The cases pin the edges of the
    // match: case is ignored (AVI), a mere prefix of a known extension does not count (mp against
    // mp3), an empty extension after a trailing dot is no match, and a dot in a folder name
    // (v.jpg\plain) is not taken for the file's extension.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"C:\\v\\movie.AVI", 0}, {L"C:\\v\\song.mp3", 0}, {L"C:\\v\\pack.tar", 0}, {L"C:\\v\\notes.txt", -1},
        {L"C:\\v\\README", -1},   {L"C:\\v\\trailing.", -1}, {L"C:\\v\\x.mp", -1},    {L"C:\\v.jpg\\plain", -1},
    };
    for (const auto& [path, level] : cases)
        EXPECT_EQ(ZipWrapper::GetStoreLevel(path), level) << path;
}

TEST_F(ZipWrapperTest, OpenCreatesOnlyWhenMissingOrEmpty)
{
    const std::string garbage = "not an archive, and never to be truncated";
    struct Case {
        const wchar_t* name;
        const char* content;   // null: no file
        bool lock;
        bool opens;
    };
    // The empty string and the null pointer are different cases: the first writes a file of zero
    // bytes, the second writes none. Both must open as a new archive, while a file with foreign
    // content must be refused.
    const Case cases[] = {
        {L"missing.zip", nullptr, false, true},
        {L"empty.zip", "", false, true},
        {L"garbage.zip", garbage.c_str(), false, false},
        {L"locked.zip", garbage.c_str(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        const std::wstring path = tree / c.name;
        if (c.content) {
            ASSERT_TRUE(WriteAll(path, c.content));
        }
        // Share mode 0 makes every other open of the file fail while this handle lives. It has to
        // be closed before the content is compared below, or ReadAll could not read the file
        // either.
        HANDLE lock = c.lock ? ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
        ZipWrapper zip;
        EXPECT_EQ(zip.Open(path), c.opens);
        if (lock != INVALID_HANDLE_VALUE)
            ::CloseHandle(lock);
        if (c.opens) {
            // A valid empty archive is on disk at once: the end record alone.
            EXPECT_EQ(ReadAll(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
            // The end record is 4 signature bytes plus 18 zero bytes, which makes 22.
            EXPECT_EQ(zip.GetArchiveDiskSize(), 22u);
            EXPECT_TRUE(zip.Close());
        } else {
            EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(ReadAll(path), garbage);
        }
    }
}

TEST_F(ZipWrapperTest, FoldersFoundWithOrWithoutBackslashAndNeverReplaced)
{
    ASSERT_TRUE(WriteAll(tree / L"d\\f.txt", "f"));
    ZipWrapper zip;
    // The literal adds two backslashes; the wrapper must reduce them to exactly one.
    zip.SetRootPath(tree.Root() + L"\\\\");
    EXPECT_EQ(zip.GetRootPath(), tree.Root() + L"\\");
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFile(tree / L"d", tree / L"d", false));
    ASSERT_TRUE(zip.AddFile(tree / L"d\\f.txt", tree / L"d\\f.txt", false));
    const std::int64_t folder = zip.FindEntry(L"d\\");
    ASSERT_NE(folder, -1);
    EXPECT_EQ(zip.FindEntry(L"d"), folder);
    EXPECT_EQ(zip.FindEntry(tree / L"d"), folder);
    EXPECT_TRUE(zip.IsEntryFolder(static_cast<std::size_t>(folder)));

    // A file under a folder entry's name changes nothing and succeeds.
    EXPECT_TRUE(zip.AddFile(tree / L"d\\f.txt", tree / L"d", false));
    EXPECT_TRUE(zip.IsEntryFolder(static_cast<std::size_t>(zip.FindEntry(L"d"))));
    ::SetLastError(0);
    // With the last argument true an existing entry is an error instead of being replaced. The
    // last error is cleared beforehand so that a code left by an earlier call cannot satisfy the
    // check.
    EXPECT_FALSE(zip.AddFile(tree / L"d\\f.txt", tree / L"d\\f.txt", true));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(zip.Close());
    EXPECT_EQ(EntryNames(archive), (std::vector<std::wstring>{L"d\\", L"d\\f.txt"}));
}

// The old entry stays until the new data is complete: a source that cannot
// be read leaves it as it was.
TEST_F(ZipWrapperTest, ReplacingAnEntryKeepsTheOldOneWhenTheNewCannotBeRead)
{
    ASSERT_TRUE(WriteAll(tree / L"v1.txt", "first version"));
    ASSERT_TRUE(WriteAll(tree / L"v2.txt", "second version"));
    ZipWrapper zip;
    zip.SetRootPath(tree.Root());
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFile(tree / L"v1.txt", L"f.txt", false));
    HANDLE lock = ::CreateFileW((tree / L"v2.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // An unreadable source surfaces as an exception here, not as a false result, and the wrapper
    // must remain usable afterwards.
    EXPECT_THROW(zip.AddFile(tree / L"v2.txt", L"f.txt", false), zip::ZipException);
    ::CloseHandle(lock);
    const std::int64_t index = zip.FindEntry(L"f.txt");
    ASSERT_NE(index, -1);
    ASSERT_TRUE(zip.ExtractEntry(static_cast<std::size_t>(index), tree / L"out", false, nullptr));
    EXPECT_EQ(ReadAll(tree / L"out\\f.txt"), "first version");

    ASSERT_TRUE(zip.AddFile(tree / L"v2.txt", L"f.txt", false));
    // The index is looked up again, so the test does not assume that a replacement keeps its
    // place. A separate output folder keeps the first extraction from being mistaken for this one.
    ASSERT_TRUE(zip.ExtractEntry(static_cast<std::size_t>(zip.FindEntry(L"f.txt")), tree / L"out2", false, nullptr));
    EXPECT_EQ(ReadAll(tree / L"out2\\f.txt"), "second version");
    EXPECT_TRUE(zip.Close());
}

TEST_F(ZipWrapperTest, AddFolderFailsNamingTheFileThatCouldNotBeAdded)
{
    // The progress line checked below contains the English word "Compressing", so the language
    // library must be loaded first.
    CMultilangSupport::Instance().LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
    const std::wstring src = tree / L"src";
    ASSERT_TRUE(WriteAll(src + L"\\a.txt", "a"));
    ASSERT_TRUE(WriteAll(src + L"\\locked.txt", "l"));
    ASSERT_TRUE(WriteAll(src + L"\\sub\\b.txt", "b"));
    HANDLE lock = ::CreateFileW((src + L"\\locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    RecordingDialog dialog;
    ZipWrapper zip;
    zip.SetRootPath(tree.Root());
    ASSERT_TRUE(zip.Open(archive));
    EXPECT_FALSE(zip.AddFolder(src, &dialog));
    // Checked before CloseHandle and the other calls, which might change the last error.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(zip.GetFailedPath(), src + L"\\locked.txt");
    ::CloseHandle(lock);
    // One step per file, the failed one included: a.txt, locked.txt and sub\b.txt. The folders src
    // and sub are not counted.
    EXPECT_EQ(dialog.steps, 3);
    EXPECT_NE(std::find(dialog.lines1.begin(), dialog.lines1.end(), L"Compressing " + src + L"\\a.txt"),
              dialog.lines1.end());
    EXPECT_TRUE(zip.Close());
    // Everything else went in, under the paths below the root.
    EXPECT_EQ(EntryNames(archive),
              (std::vector<std::wstring>{L"src\\", L"src\\a.txt", L"src\\sub\\", L"src\\sub\\b.txt"}));

    // With the lock gone, the same folder is added to an archive that already holds four of its
    // entries. That must succeed and leave no failed path.
    ZipWrapper again;
    again.SetRootPath(tree.Root());
    ASSERT_TRUE(again.Open(archive));
    EXPECT_TRUE(again.AddFolder(src, nullptr));
    EXPECT_TRUE(again.GetFailedPath().empty());
    EXPECT_TRUE(again.Close());
}

// Changes held back in a batch reach the file on a normal close; with the
// device gone the file stays exactly as it was.
TEST_F(ZipWrapperTest, CloseWithTheDeviceGoneWritesNothing)
{
    ASSERT_TRUE(WriteAll(tree / L"x.txt", Pattern(5000, 3)));
    // The upper-case TRUE also checks that the flag is compared without regard to case.
    for (const wchar_t* available : {L"false", L"TRUE"}) {
        SCOPED_TRACE(testing::Message() << available);
        ::DeleteFileW(archive.c_str());
        PendingWrapper zip;
        zip.SetRootPath(tree.Root());
        ASSERT_TRUE(zip.Open(archive));
        std::string before;
        {
            // While the batch lives, added data is not yet complete in the file, so the content
            // read below is the state before the change. Close is called inside this scope, so it
            // must itself decide whether to write or drop what is pending.
            zip::ZipBatch batch(zip.Archive());
            ASSERT_TRUE(zip.AddFile(tree / L"x.txt", L"x.txt", false));
            before = ReadAll(archive);
            environment.SetDeviceAvailable(available);
            EXPECT_TRUE(zip.Close());
            // Restored before the batch is destroyed and before the reader opens the archive, so
            // that only Close sees the device as gone.
            environment.SetDeviceAvailable(L"true");
        }
        const bool written = available[0] == L'T';
        EXPECT_EQ(ReadAll(archive) == before, !written);
        ZipWrapper reader;
        // Open stands first so that it runs in both rounds; its result counts only where the
        // changes were written.
        ASSERT_TRUE(reader.Open(archive) || !written);
        if (written) {
            EXPECT_NE(reader.FindEntry(L"x.txt"), -1);
        }
        reader.Close();
    }
}

TEST_F(ZipWrapperTest, ExtractAllGoesOnPastABrokenEntryAndFails)
{
    const std::wstring src = tree / L"src";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WriteAll(src + L"\\" + std::to_wstring(i) + L".jpg", Pattern(3000, 10 + i)));
    {
        ZipWrapper zip;
        // The root is the added folder itself, so names are bare, such as 0.jpg, and the folder
        // gets no entry of its own. That is why extraction below counts 3 steps.
        zip.SetRootPath(src);
        ASSERT_TRUE(zip.Open(archive));
        ASSERT_TRUE(zip.AddFolder(src, nullptr));
        ASSERT_TRUE(zip.Close());
    }
    // Stored (a .jpg): the data of 1.jpg lies in the file as it is.
    std::string bytes = ReadAll(archive);
    // Each file has its own pattern seed, 10 + i, so seed 11 finds the data of 1.jpg and nothing
    // else.
    const std::size_t at = bytes.find(Pattern(3000, 11));
    ASSERT_NE(at, std::string::npos);
    // Flips one bit in the middle of the 3000 bytes. Lengths and headers stay valid, so the
    // archive still opens and only the checksum of this entry fails.
    bytes[at + 1500] ^= 0x20;
    ASSERT_TRUE(WriteAll(archive, bytes));

    RecordingDialog dialog;
    ZipWrapper zip;
    ASSERT_TRUE(zip.Open(archive));
    EXPECT_FALSE(zip.ExtractAll(tree / L"out", &dialog));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_CRC));
    // The broken entry counts as a step too, and the entry after it is still extracted.
    EXPECT_EQ(dialog.steps, 3);
    EXPECT_EQ(ReadAll(tree / L"out\\0.jpg"), Pattern(3000, 10));
    EXPECT_EQ(ReadAll(tree / L"out\\1.jpg"), "<missing>");
    EXPECT_EQ(ReadAll(tree / L"out\\2.jpg"), Pattern(3000, 12));
    zip.Close();
}

// A read-only file in the way is deleted and the very same extraction tried
// again: under the new name, not at the stored path.
TEST_F(ZipWrapperTest, ExtractOverAReadOnlyFileRetriesWithTheSameArguments)
{
    ASSERT_TRUE(WriteAll(tree / L"dir\\x.txt", "new"));
    ZipWrapper zip;
    zip.SetRootPath(tree.Root());
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFile(tree / L"dir\\x.txt", tree / L"dir\\x.txt", false));
    const std::wstring out = tree / L"out";
    ASSERT_TRUE(WriteAll(out + L"\\renamed.txt", "old"));
    ::SetFileAttributesW((out + L"\\renamed.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // The false argument leaves out the stored folder dir, and the last argument replaces the file
    // name.
    EXPECT_TRUE(zip.ExtractEntry(static_cast<std::size_t>(zip.FindEntry(L"dir\\x.txt")), out, false, L"renamed.txt"));
    EXPECT_EQ(ReadAll(out + L"\\renamed.txt"), "new");
    // A retry that lost its arguments would leave x.txt or dir\x.txt here; the listing allows only
    // the renamed file.
    EXPECT_EQ(ListHost(out), (std::vector<std::wstring>{L"renamed.txt"}));
    zip.Close();
}

// A tree larger than one run of the kit: AddFolder gives the entries, in
// order, with the methods and data AddFile gives them one after another
// (media stored, the rest compressed); ExtractAll brings every file back,
// also over a read-only file in the way.
TEST_F(ZipWrapperTest, AddFolderAndExtractAllInRunsMatchOneEntryAfterAnother)
{
    const std::wstring src = tree / L"src";
    std::list<ZipWrapper::CAddInfo> items;
    // Spreads the files over three folders, every fifth one a .jpg. Odd numbers get a pattern of
    // 500 + 37 * i bytes, even ones a run of one letter: file 28 is 2028 times the letter c. Both
    // stored and compressed entries of many sizes thus occur.
    for (int i = 0; i < 300; ++i) {
        const std::wstring name = src + L"\\d" + std::to_wstring(i % 3) + L"\\f" + std::to_wstring(i) +
                                  (i % 5 == 0 ? L".jpg" : L".txt");
        ASSERT_TRUE(WriteAll(name, i % 2 ? Pattern(500 + 37 * i, i) : std::string(2000 + i, 'a' + i % 26)));
    }
    ZipWrapper::ListFolder(src, items);
    const std::wstring serial = tree / L"serial.zip";
    {
        ZipWrapper zip;
        zip.SetRootPath(tree.Root());
        ASSERT_TRUE(zip.Open(serial));
        ASSERT_TRUE(zip.AddFile(src, src, false));
        for (const ZipWrapper::CAddInfo& item : items)
            ASSERT_TRUE(zip.AddFile(item.path, item.path, false));
        ASSERT_TRUE(zip.Close());
    }
    {
        RecordingDialog dialog;
        ZipWrapper zip;
        zip.SetRootPath(tree.Root());
        ASSERT_TRUE(zip.Open(archive));
        ASSERT_TRUE(zip.AddFolder(src, &dialog));
        // AddFolder counts files only, so the four folder entries are missing from this number.
        EXPECT_EQ(dialog.steps, 300);
        ASSERT_TRUE(zip.Close());
    }
    zip::ZipArchive one, runs;
    one.Open(serial, zip::OpenMode::ReadOnly);
    runs.Open(archive, zip::OpenMode::ReadOnly);
    ASSERT_EQ(one.GetCount(), runs.GetCount());
    // 300 files plus the folders src, d0, d1 and d2.
    ASSERT_EQ(one.GetCount(), 304u);
    for (std::size_t i = 0; i < one.GetCount(); ++i) {
        SCOPED_TRACE(testing::Message() << i);
        EXPECT_EQ(one.GetEntry(i).name, runs.GetEntry(i).name);
        EXPECT_EQ(one.GetEntry(i).method, runs.GetEntry(i).method);
        EXPECT_EQ(one.GetEntry(i).crc, runs.GetEntry(i).crc);
        EXPECT_EQ(one.GetEntry(i).compressedSize, runs.GetEntry(i).compressedSize);
    }
    one.Close();
    runs.Close();

    const std::wstring out = tree / L"out";
    // File 1 belongs to folder d1 (1 % 3) and is a .txt, so this path is one that ExtractAll has
    // to write.
    ASSERT_TRUE(WriteAll(out + L"\\src\\d1\\f1.txt", "old"));
    ::SetFileAttributesW((out + L"\\src\\d1\\f1.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    RecordingDialog dialog;
    ZipWrapper zip;
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.ExtractAll(out, &dialog));
    // Unlike AddFolder, ExtractAll counts every entry, folders included.
    EXPECT_EQ(dialog.steps, 304);
    for (const ZipWrapper::CAddInfo& item : items) {
        if (!item.folder) {
            // Cutting off the root leaves the leading backslash, so the rest, such as
            // \src\d1\f1.txt, can be appended to the output folder directly.
            EXPECT_EQ(ReadAll(out + item.path.substr(tree.Root().size())), ReadAll(item.path)) << item.path;
        }
    }
    zip.Close();
}

// 5 ms for each MiB moved, counted across calls and files: many small
// files pause no more than one file of their total size.
TEST_F(ZipWrapperTest, HandlerPausesPerMebibyteMoved)
{
    const std::wstring src = tree / L"src";
    ASSERT_TRUE(WriteAll(src + L"\\big.bin", Pattern(3 << 20, 1)));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(WriteAll(src + L"\\small" + std::to_wstring(i) + L".txt", Pattern(1024, i)));
    ZipWrapper zip;
    zip.SetRootPath(tree.Root());
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFolder(src, nullptr));
    // One pass moves 3 MiB + 300 * 1024 = 3452928 bytes, that is 3 whole MiB and 15 ms. The second
    // pass brings the total to 6905856 bytes, 6 whole MiB and 30 ms, so the count carries on from
    // adding to extracting.
    EXPECT_EQ(zip.GetProgressHandler().GetPausedMilliseconds(), 15u);   // 3.3 MiB
    ASSERT_TRUE(zip.ExtractAll(tree / L"out", nullptr));
    EXPECT_EQ(zip.GetProgressHandler().GetPausedMilliseconds(), 30u);   // 6.6 MiB
    zip.Close();
}

TEST_F(ZipWrapperTest, EstimateExtractSizeCountsClustersPerEntry)
{
    // 5000 bytes leaves a partly filled cluster at both sizes tested: 5000 / 4096 rounds up to 2
    // and 5000 / 512 to 10.
    ASSERT_TRUE(WriteAll(tree / L"src\\f.txt", Pattern(5000, 1)));
    ZipWrapper zip;
    zip.SetRootPath(tree / L"src");
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFile(tree / L"src\\f.txt", L"f.txt", false));
    // The folder holds no data, yet the estimate must charge one cluster for it.
    ASSERT_TRUE(::CreateDirectoryW((tree / L"src\\d").c_str(), nullptr));
    ASSERT_TRUE(zip.AddFile(tree / L"src\\d", L"d", false));
    // 8 sectors: the file takes 2 clusters of 4096, the folder 1: 12288.
    EXPECT_EQ(zip.EstimateExtractSize(8), 12288u);
    // 1 sector: 10 + 1 clusters of 512.
    EXPECT_EQ(zip.EstimateExtractSize(1), 11u * 512);
    zip.Close();
}

TEST_F(ZipWrapperTest, ArchiveFileMovesBetweenReleaseAndReopen)
{
    ASSERT_TRUE(WriteAll(tree / L"one.txt", "1"));
    ASSERT_TRUE(WriteAll(tree / L"two.txt", "2"));
    const std::wstring moved = tree / L"moved.zip";
    ZipWrapper zip;
    zip.SetRootPath(tree.Root());
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFile(tree / L"one.txt", L"one.txt", false));
    // The file is given up before MoveFileW renames it, while the wrapper keeps its entries and
    // root path for the time after reopening.
    ASSERT_TRUE(zip.ReleaseArchiveFile());
    ASSERT_TRUE(::MoveFileW(archive.c_str(), moved.c_str()));
    ASSERT_TRUE(zip.ReopenArchiveFile(moved));
    EXPECT_EQ(zip.GetArchivePath(), moved);
    ASSERT_TRUE(zip.AddFile(tree / L"two.txt", L"two.txt", false));
    // Compared before Close: the second file is already on disk, and in the moved archive.
    EXPECT_EQ(zip.GetArchiveDiskSize(), ReadAll(moved).size());
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ(EntryNames(moved), (std::vector<std::wstring>{L"one.txt", L"two.txt"}));
}
