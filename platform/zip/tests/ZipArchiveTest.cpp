/*
 * Drives ZipArchive through real files on disk: tests write sources into a temporary folder, add
 * them to an archive, then check the result by reading entries, extracting them or comparing the
 * raw bytes of the archive. The fixture supplies the folder and the archive path, and a counting
 * callback measures progress and cancels at a chosen call. Indices matter throughout, since
 * entries are addressed by position and removals shift the later ones. Many tests end with a close
 * and a second open, because state held in memory would otherwise hide what was really written.
 * Closing with AfterError is used to show what is on disk without a final write.
 */
#include "platform/zip/ZipArchive.h"
#include "platform/zip/tests/ZipTestSupport.h"

#include <gtest/gtest.h>

using namespace zip;
using namespace ziptest;

namespace {

// Callback that records what it is told and can refuse to go on. The counts are never reset, so a
// test that wants fresh numbers needs a new object.
class Counter : public ZipActionCallback {
public:
    bool Callback(std::uint64_t progress) override
    {
        // The refused call is counted too: its bytes are in total and it raises calls before the
        // comparison. With cancelAt = 2, the first call gives 1 < 2 and continues, the second
        // gives 2 < 2 and cancels. Later calls stay refused.
        total += progress;
        ++calls;
        return calls < cancelAt;
    }
    // Kinds of action are gathered as bits, so comparing the result with a single flag proves that
    // no other kind was begun.
    void Begin(ZipActions action, std::uint64_t) override { actions |= action; }
    std::uint64_t total = 0;
    int calls = 0;
    // Far above the number of calls made here, so a counter left alone does not cancel.
    int cancelAt = 1 << 30;
    unsigned actions = 0;
};

// Shared setup; the test framework builds a new one for each test, so no archive is carried from
// one test to the next.
struct Fixture : ::testing::Test {
    // Must stay declared before archivePath, whose initializer uses it; members are initialized in
    // declaration order.
    TempFolder temp;
    std::wstring archivePath = temp / L"a.zip";
    // Creates an input file in the temporary folder and returns its full path, ready to hand to
    // AddNewFile. The path depends on the name alone, so two live sources need different names.
    std::wstring Source(const std::wstring& name, const std::string& content)
    {
        std::wstring path = temp / name;
        WriteBytes(path, content);
        return path;
    }
};

TEST_F(Fixture, AddedEntriesRoundTripWithMethodsNamesAttributesAndTimes)
{
    const std::string text = SampleText(300000, 1), small = "tiny";
    std::wstring folder = temp / L"dir";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring textPath = Source(L"t.txt", text);
    std::wstring smallPath = Source(L"s.bin", small);
    ::SetFileAttributesW(smallPath.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    {
        // The writer lives in its own scope and is closed explicitly, so everything checked
        // afterwards has been through the file.
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Create);
        // The four adds cover compressed, stored, folder and non-ASCII names in that order, which
        // the indices 0 to 3 below rely on. Both kinds of slash are used on purpose; each must
        // extract into the same docs folder.
        archive.AddNewFile(textPath, L"docs\\t.txt", 6, 4096);
        archive.AddNewFile(smallPath, L"docs/stored.bin", 0);
        archive.AddNewFile(folder, L"docs\\empty");
        archive.AddNewFile(textPath, L"Über\\名前.txt", 9);
        archive.Close();
    }
    ::SetFileAttributesW(smallPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The source's attributes have been put back to normal by now, so the read-only and hidden
    // bits checked below can come only from the archive.
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::ReadOnly);
    ASSERT_EQ(archive.GetCount(), 4u);
    const ZipEntry& deflated = archive.GetEntry(0);
    EXPECT_EQ(deflated.method, MethodDeflate);
    EXPECT_LT(deflated.compressedSize, text.size() / 3);
    EXPECT_EQ(archive.GetEntry(1).method, MethodStored);
    // The mask keeps the low five attribute bits and drops the archive bit (0x20), which Windows
    // sets on new files by itself.
    EXPECT_EQ(archive.GetEntry(1).GetAttributes() & 0x1F, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
    // The name was given without a trailing separator; the entry gains one because its source is a
    // folder, and that marks it as a folder.
    EXPECT_EQ(archive.GetEntry(2).name, L"docs\\empty\\");
    EXPECT_TRUE(archive.GetEntry(2).IsFolder());
    // The flag depends on the name: the non-ASCII name sets it, while the plain ASCII name of
    // entry 0 leaves it clear.
    EXPECT_EQ(archive.GetEntry(3).flags & FlagUtf8, FlagUtf8);
    EXPECT_EQ(archive.GetEntry(3).name, L"Über\\名前.txt");
    EXPECT_EQ(archive.GetEntry(0).flags & FlagUtf8, 0);

    TempFolder out;
    for (std::size_t i = 0; i < archive.GetCount(); ++i)
        archive.ExtractFile(i, out.Path());
    EXPECT_EQ(ReadBytes(out / L"docs\\t.txt"), text);
    EXPECT_EQ(ReadBytes(out / L"docs\\stored.bin"), small);
    EXPECT_EQ(ReadBytes(out / L"Über\\名前.txt"), text);
    EXPECT_TRUE(::GetFileAttributesW((out / L"docs\\empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(::GetFileAttributesW((out / L"docs\\stored.bin").c_str()) & FILE_ATTRIBUTE_READONLY);

    FILETIME source{}, extracted{};
    HANDLE a = ::CreateFileW(textPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = ::CreateFileW((out / L"docs\\t.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             0, nullptr);
    ::GetFileTime(a, nullptr, nullptr, &source);
    ::GetFileTime(b, nullptr, nullptr, &extracted);
    ::CloseHandle(a);
    ::CloseHandle(b);
    // Joins the two halves into one count of 100-nanosecond units, so 20000000 is two seconds. The
    // subtraction below is unsigned: a source at 5.3 s extracted as 4 s gives 13000000 and passes,
    // but an extracted time later than the source wraps to a huge number and fails. Times must
    // therefore be rounded down.
    auto ticks = [](FILETIME t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    EXPECT_LE(ticks(source) - ticks(extracted), 20000000u);   // DOS times have 2-second steps

    // Passing false drops the entry's folders, so docs\t.txt lands directly in flat. In the next
    // call the new name replaces the whole entry path, which is why the result is renamed\new.txt
    // without docs, even with true.
    archive.ExtractFile(0, out / L"flat", false);
    archive.ExtractFile(0, out / L"renamed", true, L"new.txt");
    EXPECT_EQ(ReadBytes(out / L"flat\\t.txt"), text);
    EXPECT_EQ(ReadBytes(out / L"renamed\\new.txt"), text);
}

// Checks lookups by name, by pattern and by folder against one small tree, and that lookups follow
// the new positions after a removal.
TEST_F(Fixture, NameIndexIsCaseInsensitiveAndFindsFolders)
{
    std::wstring file = Source(L"f.txt", "x");
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    // The folder serves just as a source for a folder entry. Its contents are not added, so the
    // next file gets index 1.
    archive.AddNewFile(temp.Path(), L"Sub");
    archive.AddNewFile(file, L"Sub\\Inner\\File.TXT");
    archive.AddNewFile(file, L"Sub\\b.txt");
    archive.AddNewFile(file, L"Subway.txt");
    archive.AddNewFile(file, L"top.txt");
    EXPECT_EQ(archive.FindFile(L"sub\\inner\\file.txt"), 1);
    EXPECT_EQ(archive.FindFile(L"SUB/INNER/FILE.txt"), 1);
    // The third form of the same lookup asks for exact case and misses, since the entry is stored
    // as Sub\Inner\File.TXT.
    EXPECT_EQ(archive.FindFile(L"sub\\inner\\file.txt", true), EntryNotFound);
    EXPECT_EQ(archive.FindFile(L"sub\\"), 0);
    // A folder is found with its trailing separator only; without it the name is a different one.
    EXPECT_EQ(archive.FindFile(L"sub"), EntryNotFound);
    EXPECT_EQ(archive.FindFile(L"missing"), EntryNotFound);
    // The star may match nothing and may cross separators, so the folder entry itself and the file
    // in Inner both match. Adding a question mark demands at least one more character, which
    // leaves out the folder entry. Subway.txt fails both patterns because the separator must
    // match.
    EXPECT_EQ(archive.FindMatches(L"sub\\*"), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(archive.FindMatches(L"sub\\?*"), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(archive.FindMatches(L"?*"), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Collecting a folder returns what lies beneath it, not its own entry 0. The empty name stands
    // for the root and returns the lot.
    EXPECT_EQ(archive.CollectFolder(L"SUB\\"), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(archive.CollectFolder(L""), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Entries 0, 1 and 2 go, so Subway.txt moves to 0 and top.txt from 4 to 1. Indices found
    // before a removal must not be used after it.
    archive.RemoveFiles(archive.FindMatches(L"sub\\*"));
    EXPECT_EQ(archive.GetCount(), 2u);
    EXPECT_EQ(archive.FindFile(L"top.txt"), 1);
    archive.Close();
}

// A replacement is tried twice, once cancelled and once completed. The old entry has to stay
// readable in the first case and give way to the new one in the second.
TEST_F(Fixture, ReplacingKeepsOldDataUntilTheNewEntryIsCompleteAndCancelKeepsTheOld)
{
    std::wstring first = Source(L"one.txt", SampleText(50000, 2));
    std::wstring second = Source(L"two.txt", SampleText(3 << 20, 3));
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.SetAutoFlush(true);
    archive.AddNewFile(first, L"e.txt");

    Counter cancel;
    // A 3 MiB source read in 1 MiB steps reports several times, so refusing the second call stops
    // the add with part of the new data already processed.
    cancel.cancelAt = 2;
    archive.SetCallback(&cancel, CallbackAdd);
    try {
        // The name differs from e.txt in case alone, so this is a replacement and not a second
        // entry.
        archive.AddNewFile(second, L"E.TXT", 6, 1 << 20);
        FAIL() << "no cancel";
    } catch (const ZipException& e) {
        EXPECT_EQ(e.Error(), ZipError::Aborted);
    }
    // The counter would refuse further calls, so it is detached before the archive is used again.
    archive.SetCallback(nullptr);
    ASSERT_EQ(archive.GetCount(), 1u);
    archive.TestFile(0);
    archive.Close();
    {
        ZipArchive reread;
        reread.Open(archivePath, OpenMode::Existing);
        TempFolder out;
        reread.ExtractFile(0, out.Path());
        EXPECT_EQ(ReadBytes(out / L"e.txt"), SampleText(50000, 2));
        reread.AddNewFile(second, L"e.txt");
        ASSERT_EQ(reread.GetCount(), 1u);
        // Extracts through the archive that has just added the entry, before it is closed, so new
        // data must be readable at once.
        reread.ExtractFile(0, out.Path(), true, L"replaced.txt");
        EXPECT_EQ(ReadBytes(out / L"replaced.txt"), SampleText(3 << 20, 3));
        reread.Close();
    }
}

TEST_F(Fixture, ProgressFollowsTheMaskAndCountsEveryByte)
{
    std::string text = SampleText(2500000, 4);
    std::wstring file = Source(L"p.txt", text);
    Counter counter;
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    // Adding is outside this mask, so the add below must leave the counter at zero even though it
    // moves the same bytes.
    archive.SetCallback(&counter, CallbackExtract);
    archive.AddNewFile(file, L"p.txt", 6, 1 << 20);
    EXPECT_EQ(counter.calls, 0);
    TempFolder out;
    archive.ExtractFile(0, out.Path(), true, nullptr, 1 << 20);
    EXPECT_EQ(counter.total, text.size());
    // 2500000 bytes in steps of 1048576 need three reads: two full ones and a rest of 402848.
    EXPECT_GE(counter.calls, 3);
    EXPECT_EQ(counter.actions, unsigned{CallbackExtract});
    archive.Close();
}

TEST_F(Fixture, PasswordEntriesNeedTheRightPasswordAndCancelledExtractLeavesNoFile)
{
    std::string text = SampleText(200000, 5);
    std::wstring file = Source(L"secret.txt", text);
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    // The password in force at the time of each add decides whether that entry is encrypted, so
    // one archive can hold both kinds. Clearing it before the third add leaves that entry plain.
    archive.SetPassword(L"pässwörd");
    archive.AddNewFile(file, L"secret.txt");
    archive.AddNewFile(file, L"stored.txt", 0);
    archive.SetPassword(nullptr);
    archive.AddNewFile(file, L"plain.txt");
    archive.Close();

    archive.Open(archivePath, OpenMode::Existing);
    EXPECT_TRUE(archive.GetEntry(0).IsEncrypted());
    EXPECT_FALSE(archive.GetEntry(2).IsEncrypted());
    TempFolder out;
    // The right password has to come last: extracting with it creates the files whose absence the
    // earlier cases check. The upper-case spelling shows that, unlike names, passwords are
    // compared with case.
    struct Case {
        const wchar_t* password;
        bool ok;
    } cases[] = {{nullptr, false}, {L"wrong", false}, {L"PÄSSWÖRD", false}, {L"pässwörd", true}};
    for (const Case& c : cases) {
        archive.SetPassword(c.password);
        // Entry 0 is compressed and entry 1 stored, so both ways of reading encrypted data are
        // covered; entry 2 has no password and is left out.
        for (std::size_t i = 0; i < 2; ++i) {
            std::wstring name = archive.GetEntry(i).name;
            if (c.ok) {
                archive.ExtractFile(i, out.Path());
                EXPECT_EQ(ReadBytes(out / name), text);
            } else {
                try {
                    archive.ExtractFile(i, out.Path());
                    // A wrong password passes the one-byte check 1 time in 256; the CRC must catch it.
                    ADD_FAILURE() << "extracted with a wrong password";
                } catch (const ZipException& e) {
                    // Which error appears depends on where the wrong key is noticed, so several
                    // are accepted. What must hold in each case is that no output file remains.
                    EXPECT_TRUE(e.Error() == ZipError::BadPassword || e.Error() == ZipError::BadCrc ||
                                e.Error() == ZipError::BadArchive);
                }
                EXPECT_FALSE(Exists(out / name));
            }
        }
    }
    Counter cancel;
    // Refuses the very first report. The entry is a plain one, so the exception cannot come from
    // the password.
    cancel.cancelAt = 1;
    archive.SetCallback(&cancel, CallbackExtract);
    EXPECT_THROW(archive.ExtractFile(2, out.Path(), true, L"cancelled.txt", 4096), ZipException);
    EXPECT_FALSE(Exists(out / L"cancelled.txt"));
    archive.Close();
}

TEST_F(Fixture, RenameAttributesAndTimesSurviveReopen)
{
    std::wstring file = Source(L"r.txt", SampleText(10000, 6));
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.AddNewFile(file, L"same.txt");
    archive.AddNewFile(file, L"short.txt");
    archive.AddNewFile(temp.Path(), L"folder");
    // A change of case alone must not be taken for a clash with the entry's own old name.
    archive.RenameFile(0, L"SAME.TXT");
    // The new name is longer and no longer ASCII, so its record needs more room than before; the
    // data is extracted after the reopen to show that it survived.
    archive.RenameFile(1, L"a\\much\\longer\\näme.txt");
    archive.RenameFile(2, L"other");
    EXPECT_THROW(archive.RenameFile(0, L"..\\up.txt"), ZipException);
    // The folder entry has just become other\, so this name is taken, whatever the case.
    EXPECT_THROW(archive.RenameFile(0, L"OTHER\\"), ZipException);
    archive.SetAttributes(0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // The fields are year, month, day of week, day, hour, minute, second and milliseconds: 14 July
    // 2019, 10:30:20. The even second with no fraction fits the two-second steps of DOS times, so
    // the time can be compared for equality after the reopen.
    SYSTEMTIME when{2019, 7, 0, 14, 10, 30, 20, 0};
    FILETIME local{}, utc{};
    ::SystemTimeToFileTime(&when, &local);
    ::LocalFileTimeToFileTime(&local, &utc);
    archive.SetModificationTime(1, utc);
    archive.Close();

    archive.Open(archivePath, OpenMode::Existing);
    EXPECT_EQ(archive.FindFile(L"same.txt", true), EntryNotFound);
    EXPECT_EQ(archive.FindFile(L"SAME.TXT", true), 0);
    EXPECT_EQ(archive.GetEntry(1).name, L"a\\much\\longer\\näme.txt");
    EXPECT_EQ(archive.GetEntry(2).name, L"other\\");
    EXPECT_EQ(archive.GetEntry(0).GetAttributes(), DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
    FILETIME got = archive.GetEntry(1).GetModificationTime();
    EXPECT_EQ(CompareFileTime(&got, &utc), 0);
    TempFolder out;
    archive.ExtractFile(1, out.Path());
    EXPECT_EQ(ReadBytes(out / L"a\\much\\longer\\näme.txt"), SampleText(10000, 6));
    archive.TestFile(0);
    archive.Close();
}

TEST_F(Fixture, RemovalLeavesDeadSpaceThatCompactReclaims)
{
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    {
        // Groups the twenty adds; the directory is written for the group and not after each file.
        ZipBatch batch(archive);
        for (int i = 0; i < 20; ++i)
            archive.AddNewFile(Source(L"f" + std::to_wstring(i), SampleText(20000 + i, 10 + i)),
                               L"f" + std::to_wstring(i), 0);
        batch.Commit();
    }
    archive.Flush();
    // Entries are stored, so sizes can be worked out: the data is 20 * 20000 + 190 = 400190 bytes
    // plus headers. Removing the odd entries drops 200100 bytes of it, but the file should stay
    // near its full size until it is compacted, when 200090 bytes of data remain.
    std::uint64_t full = ReadBytes(archivePath).size();
    archive.RemoveFiles({1, 3, 5, 7, 9, 11, 13, 15, 17, 19});
    archive.Flush();
    std::uint64_t removed = ReadBytes(archivePath).size();
    EXPECT_GT(removed, full / 2 + 100000);   // the data of removed entries is still there
    archive.Compact();
    std::uint64_t compacted = ReadBytes(archivePath).size();
    EXPECT_LT(compacted, full / 2 + 2000);
    // Compacting must not leave its working file behind.
    EXPECT_FALSE(Exists(archivePath + L".compact~"));
    ASSERT_EQ(archive.GetCount(), 10u);
    for (std::size_t i = 0; i < archive.GetCount(); ++i)
        archive.TestFile(i);
    // An add after compacting shows that the archive still knows where its data ends and can be
    // written further.
    archive.AddNewFile(Source(L"late", "late"), L"late");
    archive.Close();
    archive.Open(archivePath, OpenMode::ReadOnly);
    EXPECT_EQ(archive.GetCount(), 11u);
    TempFolder out;
    archive.ExtractFile(static_cast<std::size_t>(archive.FindFile(L"f18")), out.Path());
    // File 18 was made with size 20000 + 18 and seed 10 + 18. It is now at index 9, having moved
    // during the removal, so its content proves that the entry points to its new place.
    EXPECT_EQ(ReadBytes(out / L"f18"), SampleText(20018, 28));
}

TEST_F(Fixture, AutoFlushWritesEachChangeAndCloseAfterErrorWritesNothing)
{
    std::wstring file = Source(L"x.txt", SampleText(5000, 7));
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.Flush();
    EXPECT_EQ(ReadBytes(archivePath).size(), 22u);   // a valid empty archive
    archive.SetAutoFlush(true);
    archive.AddNewFile(file, L"one.txt");
    {
        // A second archive opens the file while the first is still open, so it sees what has
        // reached the disk and not what the writer holds in memory.
        ZipArchive reader;
        reader.Open(archivePath, OpenMode::ReadOnly);
        EXPECT_EQ(reader.GetCount(), 1u);
    }
    std::string flushed = ReadBytes(archivePath);
    // With automatic writing off, the two changes below stay in memory. Closing with AfterError
    // drops them, and the file must equal the bytes taken before.
    archive.SetAutoFlush(false);
    archive.SetAttributes(0, FILE_ATTRIBUTE_HIDDEN);
    archive.RemoveFile(0);
    archive.Close(CloseMode::AfterError);
    EXPECT_EQ(ReadBytes(archivePath), flushed);

    archive.Open(archivePath, OpenMode::Existing);
    archive.SetAutoFlush(true);
    Counter saves;
    // With this mask each call stands for a write of the directory, which makes the number of
    // writes visible.
    archive.SetCallback(&saves, CallbackSave);
    archive.AddNewFile(file, L"two.txt");
    EXPECT_EQ(saves.calls, 1);
    {
        // There is no Commit here: leaving the scope ends the batch, and that is when the second
        // write happens. Until then the count stays at 1, in spite of automatic writing and three
        // changes.
        ZipBatch batch(archive);
        archive.AddNewFile(file, L"three.txt");
        archive.AddNewFile(file, L"four.txt");
        archive.RemoveFile(static_cast<std::size_t>(archive.FindFile(L"two.txt")));
        EXPECT_EQ(saves.calls, 1);
    }
    EXPECT_EQ(saves.calls, 2) << "the directory is written once, when the batch ends";
    ZipArchive reader;
    reader.Open(archivePath, OpenMode::ReadOnly);
    EXPECT_EQ(reader.GetCount(), 3u);
    EXPECT_EQ(reader.FindFile(L"two.txt"), EntryNotFound);
    archive.Close();
}

TEST_F(Fixture, ReleasedStorageFileReopensUnderANewName)
{
    std::wstring file = Source(L"m.txt", SampleText(7000, 8));
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.AddNewFile(file, L"m.txt");
    // Gives up the file while the archive keeps its entries, so that the file can be moved.
    // Changes are refused until it is reopened.
    archive.ReleaseStorageFile();
    EXPECT_THROW(archive.AddNewFile(file, L"n.txt"), ZipException);
    std::wstring moved = temp / L"moved.zip";
    ASSERT_TRUE(::MoveFileW(archivePath.c_str(), moved.c_str()));
    // A failed reopen returns false and does not throw, and the archive must still accept a second
    // attempt with the right path.
    EXPECT_FALSE(archive.ReopenStorageFile(temp / L"gone.zip"));
    ASSERT_TRUE(archive.ReopenStorageFile(moved));
    archive.AddNewFile(file, L"n.txt");
    archive.Close();
    archive.Open(moved, OpenMode::ReadOnly);
    ASSERT_EQ(archive.GetCount(), 2u);
    archive.TestFile(0);
    archive.TestFile(1);
}

TEST_F(Fixture, UnsafeNamesAreRefusedWhenAdding)
{
    std::wstring file = Source(L"u.txt", "u");
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    // Covers names that climb out of the target, start at the root, name a drive or contain a
    // colon, and the empty name. All are refused when adding, before they can become entries.
    for (const wchar_t* name : {L"..\\x", L"a\\..\\..\\x", L"\\abs", L"/abs", L"C:\\x", L"c:x", L"a:b", L""}) {
        try {
            archive.AddNewFile(file, name);
            ADD_FAILURE() << "accepted a bad name";
        } catch (const ZipException& e) {
            EXPECT_EQ(e.Error(), ZipError::BadName);
        }
    }
    // Two dots are refused as a whole path component; inside a longer component, as in a..b or
    // ..c, they are ordinary characters.
    archive.AddNewFile(file, L"a..b\\..c\\ok..txt");
    EXPECT_EQ(archive.GetCount(), 1u);
    archive.Close();
}

TEST_F(Fixture, MissingSourceIsAFileErrorNamingIt)
{
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    try {
        archive.AddNewFile(temp / L"nope.txt", L"nope.txt");
        FAIL();
    } catch (const ZipException& e) {
        EXPECT_EQ(e.Error(), ZipError::FileError);
        EXPECT_EQ(e.SystemError(), DWORD{ERROR_FILE_NOT_FOUND});
        EXPECT_EQ(e.FileName(), temp / L"nope.txt");
    }
    // A source that cannot be opened must not leave a half-made entry behind.
    EXPECT_EQ(archive.GetCount(), 0u);
    archive.Close();
    ZipArchive missing;
    EXPECT_THROW(missing.Open(temp / L"none.zip", OpenMode::Existing), ZipException);
}

} // namespace

namespace {

TEST_F(Fixture, ExtractOntoAFolderIsAFileErrorNamingTheTarget)
{
    std::wstring file = Source(L"ro.txt", "new content");
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.AddNewFile(file, L"ro.txt");
    TempFolder out;
    ::CreateDirectoryW((out / L"ro.txt").c_str(), nullptr);
    try {
        archive.ExtractFile(0, out.Path());
        FAIL() << "extracted onto a folder";
    } catch (const ZipException& e) {
        EXPECT_EQ(e.Error(), ZipError::FileError);
        // Windows answers an attempt to open an existing folder as an ordinary file with this
        // code, and the exception has to pass it on unchanged. The folder itself must survive the
        // attempt.
        EXPECT_EQ(e.SystemError(), DWORD{ERROR_ACCESS_DENIED});
        EXPECT_EQ(e.FileName(), out / L"ro.txt");
    }
    EXPECT_TRUE(::GetFileAttributesW((out / L"ro.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    archive.Close();
}

TEST_F(Fixture, AddingTheArchiveToItselfEnds)
{
    std::wstring file = Source(L"seed.txt", SampleText(100000, 9));
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Create);
    archive.AddNewFile(file, L"seed.txt", 0);
    // Puts the archive's bytes on disk first, so that the next add has something to read.
    archive.Flush();
    // Source and target are the same file, which grows while it is read. Reading until the end of
    // the file would chase its own output, so the amount must be bounded by the size at the start.
    archive.AddNewFile(archivePath, L"self.zip", 0, 4096);
    // The seed is 100000 stored bytes. Around it come a local header of 30 + 8, a directory record
    // of 46 + 8 and an end record of 22, 114 bytes in all before extra fields, which fits under
    // the limit.
    EXPECT_LE(archive.GetEntry(1).uncompressedSize, 100200u);
    archive.TestFile(1);
    archive.Close();
}

// An add that fails part-way has written over the directory; it must put it
// back before it reports, so that a close that writes nothing (the device
// flag, the quit message) still leaves a readable archive.
TEST_F(Fixture, AFailedAddPutsTheDirectoryBack)
{
    std::wstring small = Source(L"s.txt", SampleText(20000, 10));
    std::wstring big = Source(L"b.txt", SampleText(3 << 20, 11));
    {
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Create);
        archive.AddNewFile(small, L"one.txt");
        archive.AddNewFile(small, L"two.txt", 0);
        archive.AddNewFile(big, L"three.txt", 0);
        archive.Close();
    }
    const std::string before = ReadBytes(archivePath);
    // Runs once with stored and once with compressed data. Both rounds start from the same bytes,
    // so the first must restore the file fully for the second to pass.
    for (int level : {0, 6}) {
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Existing);
        Counter cancel;
        cancel.cancelAt = 6;
        // Saving is in the mask as well, so a report made while the directory is put back would
        // raise the count above 6.
        archive.SetCallback(&cancel, CallbackAdd | CallbackSave);
        try {
            archive.AddNewFile(big, L"big.txt", level, 64 * 1024);
            FAIL() << "no cancel";
        } catch (const ZipException& e) {
            EXPECT_EQ(e.Error(), ZipError::Aborted);
        }
        EXPECT_EQ(cancel.calls, 6) << "no callback from putting the directory back";
        // This close writes nothing, so the comparison below judges what the failed add left
        // behind.
        archive.Close(CloseMode::AfterError);
        EXPECT_TRUE(ReadBytes(archivePath) == before) << "the archive changed, level " << level;
        ZipArchive reader;
        reader.Open(archivePath, OpenMode::ReadOnly);
        EXPECT_EQ(reader.GetRecovery(), ZipRecovery::None);
        ASSERT_EQ(reader.GetCount(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            reader.TestFile(i);
    }
    // A rename to a longer name copies the record to where the directory was.
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::Existing);
    Counter cancel;
    // The third entry holds 3 MiB, enough for its copy to report more than once; the second report
    // stops the rename midway.
    cancel.cancelAt = 2;
    archive.SetCallback(&cancel, CallbackGet);
    EXPECT_THROW(archive.RenameFile(2, L"a much longer name than before.txt"), ZipException);
    archive.Close(CloseMode::AfterError);
    EXPECT_TRUE(ReadBytes(archivePath) == before) << "the archive changed after a failed rename";
}

// An add whose directory was never written (a close that wrote nothing, a
// killed process): read-only, the entries are found from their local
// headers and nothing is written; for writing, the directory is rebuilt.
TEST_F(Fixture, ALostDirectoryIsRecoveredReadOnlyWithoutWritingAndRepairedForWriting)
{
    const std::string text = SampleText(40000, 12);
    std::wstring file = Source(L"f.txt", text);
    std::wstring folder = temp / L"dir";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    {
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Create);
        archive.AddNewFile(file, L"first.txt");
        archive.AddNewFile(folder, L"sub");
        archive.AddNewFile(file, L"sub\\Ünïcödé.txt", 0);
        archive.AddNewFile(file, L"replaced.txt", 0);
        archive.Close();
        // This second session writes its new records over the old directory and then closes
        // without writing another, which leaves local headers and no directory.
        archive.Open(archivePath, OpenMode::Existing);
        archive.AddNewFile(file, L"replaced.txt", 9);
        archive.AddNewFile(Source(L"e.txt", ""), L"empty.txt");
        archive.Close(CloseMode::AfterError);
    }
    const std::string damaged = ReadBytes(archivePath);
    // Six records are in the file but just five names, as replaced.txt occurs twice. Its old
    // record is stored and its new one compressed, so the method tells which of them was kept.
    const std::vector<std::wstring> names = {L"first.txt", L"sub\\", L"sub\\Ünïcödé.txt", L"replaced.txt",
                                             L"empty.txt"};
    {
        ZipArchive reader;
        reader.Open(archivePath, OpenMode::ReadOnly);
        EXPECT_EQ(reader.GetRecovery(), ZipRecovery::Incomplete);
        EXPECT_TRUE(reader.IsListingIncomplete());
        ASSERT_EQ(reader.GetCount(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(reader.GetEntry(i).name, names[i]);
        EXPECT_EQ(reader.GetEntry(3).method, MethodDeflate) << "the later record of a name wins";
        TempFolder out;
        for (std::size_t i = 0; i < reader.GetCount(); ++i)
            reader.ExtractFile(i, out.Path());
        EXPECT_EQ(ReadBytes(out / L"sub\\Ünïcödé.txt"), text);
        EXPECT_EQ(ReadBytes(out / L"replaced.txt"), text);
        EXPECT_EQ(ReadBytes(out / L"empty.txt"), "");
        reader.Close();
    }
    EXPECT_TRUE(ReadBytes(archivePath) == damaged) << "a read-only open wrote";
    {
        ZipArchive archive;
        // Opening for writing is itself what repairs the file. The close that follows writes
        // nothing, so the clean read-only open at the end proves that the rebuilt directory was
        // already on disk.
        archive.Open(archivePath, OpenMode::Existing);
        EXPECT_EQ(archive.GetRecovery(), ZipRecovery::Repaired);
        EXPECT_FALSE(archive.IsListingIncomplete());
        archive.Close(CloseMode::AfterError);
    }
    ZipArchive reader;
    reader.Open(archivePath, OpenMode::ReadOnly);
    EXPECT_EQ(reader.GetRecovery(), ZipRecovery::None);
    ASSERT_EQ(reader.GetCount(), names.size());
    for (std::size_t i = 0; i < reader.GetCount(); ++i)
        reader.TestFile(i);
}

} // namespace


TEST_F(Fixture, AddNewFilesWritesTheBytesOfOneAddAfterAnother)
{
    // Text in several deflate blocks, stored and empty files, a folder, a
    // file too large to be compressed ahead and a source that is missing.
    std::wstring folder = temp / L"dir";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<ZipSource> sources;
    for (int i = 0; i < 20; ++i)
        sources.push_back({Source(L"f" + std::to_wstring(i) + L".txt", SampleText(1000 + 40000 * i, i)),
                           L"docs\\f" + std::to_wstring(i) + L".txt"});
    // Insertions go in rising order, so an earlier one is not shifted by a later one: the folder
    // stays at 3, the empty file at 7 and the missing source at 9. The assertions below depend on
    // these positions.
    sources.insert(sources.begin() + 3, {folder, L"docs\\dir"});
    sources.insert(sources.begin() + 7, {Source(L"empty", ""), L"empty"});
    sources.insert(sources.begin() + 9, {temp / L"missing.txt", L"missing.txt"});
    sources.insert(sources.begin() + 12, {Source(L"large.txt", SampleText((33u << 20) + 5, 77)), L"large.txt"});
    sources.push_back({sources[1].path, L"Docs\\F1.TXT"});   // replaces an earlier entry
    // Index 2 is still f2, before the first insertion, while index 5 is f4, moved up one place by
    // the folder.
    sources[2].level = 0;    // levels of their own: stored and best
    sources[5].level = 9;

    std::wstring one = temp / L"one.zip", many = temp / L"many.zip";
    {
        ZipArchive archive;
        archive.Open(one, OpenMode::Create);
        for (const ZipSource& source : sources) {
            try {
                // The fallback level 6 and the 256 KiB buffer must equal those given to
                // AddNewFiles, or the two archives could differ for reasons of their own. The
                // missing source throws here and is skipped, where AddNewFiles reports it in its
                // result.
                archive.AddNewFile(source.path, source.name, source.level.value_or(6), 256 * 1024);
            } catch (const ZipException&) {
            }
        }
        archive.Close();
    }
    Counter counter;
    {
        ZipArchive archive;
        archive.Open(many, OpenMode::Create);
        archive.SetCallback(&counter, CallbackAdd);
        const auto failures = archive.AddNewFiles(sources, 6, 4, 256 * 1024);
        ASSERT_EQ(failures.size(), 1u);
        // The index refers to the list of sources, not to an entry in the archive.
        EXPECT_EQ(failures[0].index, 9u);
        EXPECT_EQ(failures[0].error.Error(), ZipError::FileError);
        EXPECT_EQ(failures[0].error.SystemError(), DWORD{ERROR_FILE_NOT_FOUND});
        archive.Close();
    }
    // Equality of the whole files covers order, headers and compressed data at once, including the
    // replaced entry.
    EXPECT_TRUE(ReadBytes(one) == ReadBytes(many));
    std::uint64_t total = 0;
    // The folder at 3 and the missing file at 9 have no bytes to report. The file f1 is counted
    // twice, since it is read again for the last source.
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (i != 3 && i != 9)
            total += ReadBytes(sources[i].path).size();
    EXPECT_EQ(counter.total, total);
    EXPECT_EQ(counter.actions, unsigned{CallbackAdd});
}

TEST_F(Fixture, CancellingAddNewFilesKeepsTheEntriesAddedSoFar)
{
    std::vector<ZipSource> sources;
    for (int i = 0; i < 12; ++i)
        sources.push_back({Source(L"f" + std::to_wstring(i), SampleText(30000, i)), L"f" + std::to_wstring(i)});
    Counter counter;
    // Each small file takes one report, so four are finished and the fifth is refused.
    counter.cancelAt = 5;
    {
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Create);
        archive.SetCallback(&counter, CallbackAdd);
        try {
            archive.AddNewFiles(sources, 6, 4);
            ADD_FAILURE() << "not cancelled";
        } catch (const ZipException& e) {
            EXPECT_EQ(e.Error(), ZipError::Aborted);
        }
        // An ordinary close after the cancel: the directory is written for the four finished
        // entries, which must then read back intact.
        archive.Close();
    }
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::ReadOnly);
    ASSERT_EQ(archive.GetCount(), 4u);
    for (std::size_t i = 0; i < archive.GetCount(); ++i)
        archive.TestFile(i);
}

TEST_F(Fixture, ExtractFilesReportsOnTheCallersThreadAndStopsWhenCancelled)
{
    std::vector<ZipSource> sources;
    std::uint64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string text = SampleText(200000 + 1000 * i, i);
        total += text.size();
        sources.push_back({Source(L"f" + std::to_wstring(i), text), L"d\\f" + std::to_wstring(i)});
    }
    {
        ZipArchive archive;
        archive.Open(archivePath, OpenMode::Create);
        ASSERT_TRUE(archive.AddNewFiles(sources, 6).empty());
        archive.Close();
    }
    ZipArchive archive;
    archive.Open(archivePath, OpenMode::ReadOnly);
    std::vector<std::size_t> all(archive.GetCount());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;

    // Notes the creating thread when it is constructed and remembers whether a report ever came
    // from another one. It must therefore be created on the thread that calls ExtractFiles. The
    // inherited counts have no lock, which is fine as long as reports stay on that thread.
    struct OnThread : Counter {
        DWORD thread = ::GetCurrentThreadId();
        bool elsewhere = false;
        bool Callback(std::uint64_t progress) override
        {
            elsewhere = elsewhere || ::GetCurrentThreadId() != thread;
            return Counter::Callback(progress);
        }
    };
    OnThread whole;
    archive.SetCallback(&whole, CallbackExtract);
    TempFolder out;
    EXPECT_TRUE(archive.ExtractFiles(all, out.Path(), 4).empty());
    EXPECT_EQ(whole.total, total);
    EXPECT_FALSE(whole.elsewhere);
    for (const ZipSource& source : sources)
        EXPECT_EQ(ReadBytes(out / source.name), ReadBytes(source.path));

    OnThread cancelling;
    cancelling.cancelAt = 1;
    archive.SetCallback(&cancelling, CallbackExtract);
    TempFolder stopped;
    // Here a cancel does not throw as it does in AddNewFiles; it comes back among the failures.
    // One aborted entry is enough for the check, as the number and kind of the others are left
    // open.
    const auto failures = archive.ExtractFiles(all, stopped.Path(), 4);
    ASSERT_FALSE(failures.empty());
    bool aborted = false;
    for (const ZipEntryFailure& f : failures)
        aborted = aborted || f.error.Error() == ZipError::Aborted;
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(cancelling.elsewhere);
}
