// Archives from outside are untrusted: damaged structures, unsafe names and
// wrong data must end in a ZipException, never in a crash, a hang or a
// reported success.
#include "platform/zip/ZipArchive.h"
#include "platform/zip/tests/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace zip;
using namespace ziptest;

namespace {

// Runs the action and hands back the error code of the ZipException it throws. When nothing is
// thrown it records a test failure itself and returns NotOpen, so the comparison at the call fails
// too unless it expects that code. Exceptions of other types pass through to gtest.
ZipError ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ZipException& e) {
        return e.Error();
    }
    ADD_FAILURE() << "no exception";
    return ZipError::NotOpen;
}

TEST(ZipSafety, ForeignMethodsAreReadAndBadNamesAreRefusedAndCounted)
{
    TempFolder temp;
    const std::string text = SampleText(100000, 21);
    // Entries 0 to 2 have names that stay inside the destination; the six after them climb out of
    // it, start at a root, or carry a drive letter or colon. The expected count of 6 below comes
    // from this split.
    std::vector<RawEntry> entries = {
        Bzipped("bz.txt", text),          Deflated("sub/de.txt", text),    Stored("ok.txt", "fine"),
        Stored("../evil.txt", "x"),       Stored("/abs.txt", "x"),         Stored("\\back.txt", "x"),
        Stored("C:/drive.txt", "x"),      Stored("a:stream.txt", "x"),     Stored("d/../../up.txt", "x"),
    };
    std::wstring path = temp / L"names.zip";
    WriteBytes(path, BuildZip(entries));
    // The destination lies one level below the scratch folder, so a name that climbs one level
    // would land in temp, where the checks below look. For "d/../../up.txt", d cancels the first
    // step up and the second leaves the destination. Nothing here creates the folder; the
    // extraction has to.
    std::wstring dest = temp / L"out";
    ZipArchive archive;
    archive.Open(path, OpenMode::ReadOnly);
    ASSERT_EQ(archive.GetCount(), entries.size());
    int failed = 0;
    for (std::size_t i = 0; i < archive.GetCount(); ++i) {
        try {
            archive.ExtractFile(i, dest);
        } catch (const ZipException& e) {
            EXPECT_EQ(e.Error(), ZipError::BadName) << i;
            ++failed;
        }
    }
    EXPECT_EQ(failed, 6);
    EXPECT_EQ(ReadBytes(dest + L"\\bz.txt"), text);
    EXPECT_EQ(ReadBytes(dest + L"\\sub\\de.txt"), text);
    EXPECT_EQ(ReadBytes(dest + L"\\ok.txt"), "fine");
    EXPECT_FALSE(Exists(temp / L"evil.txt"));
    EXPECT_FALSE(Exists(temp / L"up.txt"));
    // Entry 2 has a good name of its own; here the name passed by the caller climbs out, and it
    // must be refused in the same way.
    EXPECT_EQ(ErrorOf([&] { archive.ExtractFile(2, dest, true, L"..\\escape.txt"); }), ZipError::BadName);
}

TEST(ZipSafety, WrongDataIsAFailureAndLeavesNoFile)
{
    TempFolder temp;
    const std::string text = SampleText(50000, 22);
    RawEntry badCrc = Deflated("crc.txt", text);
    // One flipped bit leaves the compressed data decodable, so the mismatch can show only once the
    // whole text has been unpacked and summed. BuildZip copies the changed value into both
    // headers.
    badCrc.crc ^= 1;
    RawEntry tooLong = Deflated("long.txt", text);
    // The headers now promise 50010 bytes while the stream unpacks to 50000.
    tooLong.size += 10;
    RawEntry tooShort = Stored("short.txt", text);
    tooShort.size -= 10;
    RawEntry cut = Deflated("cut.txt", text);
    // BuildZip records the length of the stored bytes as it finds it, so the headers agree with
    // the shortened stream, and the lack shows only when the data runs out during unpacking.
    cut.stored.resize(cut.stored.size() / 2);
    RawEntry method = Stored("lzma.txt", text);
    method.method = 14;
    RawEntry locked = Stored("locked.txt", text);
    // Bit 0 of the flags marks an entry as encrypted. No password is set on the archive below,
    // hence the BadPassword it expects.
    locked.flags = 1;
    std::wstring path = temp / L"bad.zip";
    WriteBytes(path, BuildZip({badCrc, tooLong, tooShort, cut, method, locked, Stored("good.txt", "good")}));

    struct Case {
        const wchar_t* name;
        ZipError error;
    } cases[] = {{L"crc.txt", ZipError::BadCrc},       {L"long.txt", ZipError::ShortData},
                 {L"short.txt", ZipError::ShortData},  {L"cut.txt", ZipError::ShortData},
                 {L"lzma.txt", ZipError::Unsupported}, {L"locked.txt", ZipError::BadPassword}};
    ZipArchive archive;
    archive.Open(path, OpenMode::ReadOnly);
    for (const Case& c : cases) {
        std::size_t index = static_cast<std::size_t>(archive.FindFile(c.name));
        EXPECT_EQ(ErrorOf([&] { archive.ExtractFile(index, temp.Path()); }), c.error) << c.name;
        // Checked right after the failed extraction: whatever was written before the error came up
        // must be gone again.
        EXPECT_FALSE(Exists(temp / c.name)) << c.name;
        EXPECT_EQ(ErrorOf([&] { archive.TestFile(index); }), c.error) << c.name;
    }
    // Entry 6 follows the six bad ones, so this also shows that the same open archive still works
    // after twelve failed calls.
    archive.ExtractFile(6, temp.Path());
    EXPECT_EQ(ReadBytes(temp / L"good.txt"), "good");
}

TEST(ZipSafety, DamagedStructuresAndSplitArchivesAreRefusedAtOpen)
{
    TempFolder temp;
    std::string good = BuildZip({Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")});
    // The archive lives inside the action, so it is destroyed before the next call writes t.zip
    // anew.
    auto openError = [&](const std::string& bytes) {
        WriteBytes(temp / L"t.zip", bytes);
        return ErrorOf([&] {
            ZipArchive archive;
            archive.Open(temp / L"t.zip", OpenMode::ReadOnly);
        });
    };
    EXPECT_EQ(openError(BuildZip({Stored("a.txt", "a")}, 1)), ZipError::SplitArchive);
    // The signature put in front is the one that opens the first segment of a split archive. The
    // 40 bytes after it cover the first local entry (30 + 5 + 4 = 39) and one byte more, so there
    // is no end record to go by.
    EXPECT_EQ(openError(std::string("PK\x07\x08", 4) + good.substr(0, 40)), ZipError::SplitArchive);
    EXPECT_EQ(openError(""), ZipError::BadArchive);
    EXPECT_EQ(openError("not a zip file at all, just text"), ZipError::BadArchive);

    // A damaged end record in an archive that begins with a local header:
    // the entries come from the local headers, and the listing says so.
    std::string count = good;
    // The end record is the last 22 bytes, as BuildZip writes no comment. Counted from the end, 12
    // is the low byte of the total entry count and 14 that of the count for this disk; both
    // change, so they still agree with each other.
    count[count.size() - 12] = 100;   // entry count far above what the directory holds
    count[count.size() - 14] = 100;
    std::string offset = good;
    // This is the third byte of the directory offset: 78 becomes 0x7F0000 + 78 = 8323150 in a file
    // of 202 bytes.
    offset[offset.size() - 4] = '\x7f';   // directory offset beyond the file
    // The third variant loses the last 10 bytes, which leaves 12 of the end record's 22: the
    // counts survive, the directory's size and offset do not.
    for (const std::string& damaged : {count, offset, good.substr(0, good.size() - 10)}) {
        WriteBytes(temp / L"t.zip", damaged);
        ZipArchive archive;
        archive.Open(temp / L"t.zip", OpenMode::ReadOnly);
        EXPECT_TRUE(archive.IsListingIncomplete());
        ASSERT_EQ(archive.GetCount(), 2u);
        archive.TestFile(0);
        archive.TestFile(1);
    }
    // Without a local header at the start it is no archive of ours.
    EXPECT_EQ(openError("junk" + count), ZipError::BadArchive);

    std::string local = good;
    std::size_t cd = local.find("PK\x01\x02");
    // Byte 42 of a directory record starts the local header offset. The first entry's offset goes
    // from 0 to 0x70 = 112, while the directory starts at 78, after two local entries of 39 bytes.
    // Open still succeeds, and the damage comes out when that entry is read.
    local[cd + 42] = '\x70';   // the first entry's local header offset beyond the directory
    WriteBytes(temp / L"t.zip", local);
    ZipArchive archive;
    archive.Open(temp / L"t.zip", OpenMode::ReadOnly);
    EXPECT_EQ(ErrorOf([&] { archive.TestFile(0); }), ZipError::BadArchive);
    archive.TestFile(1);
}

// A deterministic corpus of damaged archives; every one must end in success
// or a ZipException within the time cap.
TEST(ZipSafety, FuzzedArchivesNeverCrashOrHang)
{
    TempFolder temp;
    const std::string text = SampleText(40000, 23);
    std::wstring source = temp / L"src.txt";
    WriteBytes(source, text);
    std::wstring ours = temp / L"ours.zip";
    {
        ZipArchive archive;
        archive.Open(ours, OpenMode::Create);
        archive.AddNewFile(source, L"deflated.txt", 6);
        archive.AddNewFile(source, L"stored.txt", 0);
        archive.AddNewFile(temp.Path(), L"folder");
        // Set after the first three additions, so those are written without a password and the
        // seed mixes plain and encrypted entries.
        archive.SetPassword(L"pw");
        archive.AddNewFile(source, L"locked.txt", 6);
        archive.Close();
    }
    std::vector<std::string> seeds = {
        ReadBytes(ours),
        BuildZip({Bzipped("bz.txt", text.substr(0, 5000)), Deflated("de.txt", text.substr(0, 3000))}),
    };

    // The fixed seed gives the same run of random numbers each time, and nothing the archive does
    // draws from it, so the outcome of one case does not shift the choices made for the next.
    std::mt19937 random(20261217);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int opened = 0, refused = 0, recovered = 0, entryFailures = 0, cases = 0, edited = 0;
    std::wstring path = temp / L"fuzz.zip";
    // The clock is read between cases. A slow machine therefore runs fewer than 3000, and the
    // check after the loop wants at least 500.
    for (; cases < 3000 && std::chrono::steady_clock::now() < deadline; ++cases) {
        std::string bytes = seeds[static_cast<std::size_t>(cases) % seeds.size()];
        switch (random() % 4) {
        case 0:
            // The new length is between 0 and one less than the old one, so something is always
            // cut off and an empty file can occur.
            bytes.resize(random() % bytes.size());
            break;
        case 1:
            for (unsigned n = 1 + random() % 8; n > 0; --n)
                bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 2: {
            // a bogus size, count or offset in one of the directory records
            std::size_t at = bytes.size() - 1 - random() % std::min<std::size_t>(bytes.size() - 1, 400);
            // The position lies within the last 400 bytes. About a third of the values are all
            // ones, which in a ZIP field says that the real value is in a ZIP64 record; the others
            // are random. The value goes in lowest byte first and stops at the end of the data, so
            // at the last position one byte is written.
            std::uint32_t value = random() % 3 == 0 ? 0xFFFFFFFFu : random();
            for (int i = 0; i < 4 && at + static_cast<std::size_t>(i) < bytes.size(); ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
            break;
        }
        default:
            for (unsigned n = 1 + random() % 32; n > 0; --n)
                bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        WriteBytes(path, bytes);
        ZipArchive archive;
        try {
            archive.Open(path, OpenMode::ReadOnly);
            ++opened;
            recovered += archive.IsListingIncomplete() ? 1 : 0;
        } catch (const ZipException&) {
            ++refused;
            continue;
        }
        // With the right password set, the encrypted entry gets as far as decryption and unpacking
        // of the damaged data.
        archive.SetPassword(L"pw");
        // A damaged archive may list far more entries than it was built with; the limit of 16
        // keeps one case from using up the time for the others.
        for (std::size_t i = 0; i < archive.GetCount() && i < 16; ++i) {
            try {
                archive.TestFile(i, 8192);
            } catch (const ZipException&) {
                ++entryFailures;
            }
        }
        // One in ten of the opened archives is opened again for editing. The next case rewrites
        // the file, so edits do not pile up.
        if (opened % 10 == 0 && archive.GetCount() > 0) {
            // the write paths read damaged records too
            archive.Close();
            try {
                archive.Open(path, OpenMode::Existing);
                archive.RenameFile(0, L"a-longer-name-than-before.txt");
                archive.Compact();
                ++edited;
            } catch (const ZipException&) {
                ++entryFailures;
            }
        }
    }
    EXPECT_GE(cases, 500) << "the corpus is too slow to be useful";
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused + recovered, 0);
    EXPECT_GT(recovered, 0);
    EXPECT_GT(entryFailures, 0);
    EXPECT_GT(edited, 0);
}

} // namespace

TEST(ZipSafety, ExtractFilesOnManyThreadsListsEachBadEntryAndExtractsTheRest)
{
    TempFolder temp;
    const std::string text = SampleText(50000, 23);
    RawEntry badCrc = Deflated("bad\\crc.txt", text);
    badCrc.crc ^= 1;
    RawEntry cut = Deflated("bad\\cut.txt", text);
    cut.stored.resize(cut.stored.size() / 2);
    std::vector<RawEntry> entries;
    // Sizes run from 20000 to 42931 and the seed changes with each file, so output that ended up
    // under another entry's name would fail the comparison.
    for (int i = 0; i < 24; ++i)
        entries.push_back(Deflated("good\\f" + std::to_string(i) + ".txt", SampleText(20000 + 997 * i, i)));
    // The second insertion lies behind the first, so the damaged entries end up at 5 and 17. With
    // the escaping name added last there are 27 entries, the last at index 26.
    entries.insert(entries.begin() + 5, badCrc);
    entries.insert(entries.begin() + 17, cut);
    entries.push_back(Stored("..\\escape.txt", "out"));
    std::wstring path = temp / L"mixed.zip";
    WriteBytes(path, BuildZip(entries));

    ZipArchive archive;
    archive.Open(path, OpenMode::ReadOnly);
    std::vector<std::size_t> all(archive.GetCount());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // The same entries go to a new folder with one thread and then with four. The failures must
    // come back in index order both times, whichever thread met them first.
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        TempFolder out;
        const auto failures = archive.ExtractFiles(all, out.Path(), threads);
        ASSERT_EQ(failures.size(), 3u);
        EXPECT_EQ(failures[0].index, 5u);
        EXPECT_EQ(failures[0].error.Error(), ZipError::BadCrc);
        EXPECT_EQ(failures[1].index, 17u);
        EXPECT_EQ(failures[1].error.Error(), ZipError::ShortData);
        EXPECT_EQ(failures[2].index, all.size() - 1);
        EXPECT_EQ(failures[2].error.Error(), ZipError::BadName);
        EXPECT_FALSE(Exists(out / L"bad\\crc.txt"));
        EXPECT_FALSE(Exists(out / L"bad\\cut.txt"));
        EXPECT_FALSE(Exists(temp / L"escape.txt"));
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(ReadBytes(out / (L"good\\f" + std::to_wstring(i) + L".txt")), SampleText(20000 + 997 * i, i));
    }
}
