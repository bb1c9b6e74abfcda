// The entry tree: sorted, case-merged children, relative paths, the space
// counters, the comparison tests, the size conversion and the time rounding.
#include "sync/engine/FindDataSize.h"
#include "sync/engine/SyncEntry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Splits a 64-bit tick count over the two 32-bit halves of a FILETIME: the first cast keeps the
// low 32 bits, the shift brings down the high ones. Value() is the exact inverse.
FILETIME Time(std::uint64_t value)
{
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

std::uint64_t Value(const FILETIME& time)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined in C++.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME Calendar(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
{
    // The 0 after the month is the day of the week, which SystemTimeToFileTime ignores; the day of
    // the month follows it.
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, ms};
    FILETIME ft{};
    EXPECT_TRUE(::SystemTimeToFileTime(&st, &ft));
    return ft;
}

// A listing record as the engine sees it: size already converted.
WIN32_FIND_DATAW Record(const wchar_t* name, std::uint64_t size, std::uint64_t writeTime = 0,
                        DWORD attributes = FILE_ATTRIBUTE_ARCHIVE)
{
    WIN32_FIND_DATAW record{};
    record.dwFileAttributes = attributes;
    record.ftLastWriteTime = Time(writeTime);
    record.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    record.nFileSizeLow = static_cast<DWORD>(size);
    // Must come after both halves are set: it rewrites the pair in place as one 64-bit value. From
    // here on the two size fields no longer mean high and low, so the size has to be read with
    // FindDataSize64.
    MakeFindDataSize64(&record.nFileSizeHigh);
    // Nothing limits the copy, so a test name has to fit in cFileName, terminating zero included.
    wcscpy(record.cFileName, name);
    return record;
}

// Lists the child names in tree order, so one comparison checks the sorting and the spelling that
// was kept.
std::vector<std::wstring> Names(const SyncEntry& entry)
{
    std::vector<std::wstring> names;
    for (const auto& child : entry.GetChildren())
        names.push_back(child->GetName());
    return names;
}

} // namespace

TEST(FindDataSize, PairBecomesOneLittleEndianValue)
{
    struct Case {
        DWORD high, low;
        std::uint64_t size;
    };
    const Case cases[] = {
        {0, 0xC0000000u, 3221225472ull},   // 3 GiB: the low word is not taken as signed
        {1, 0, 4294967296ull},
        {0x12345678u, 0x9ABCDEF0u, 0x123456789ABCDEF0ull},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW record{};
        record.nFileSizeHigh = c.high;
        record.nFileSizeLow = c.low;
        MakeFindDataSize64(&record.nFileSizeHigh);
        // The eight bytes starting at nFileSizeHigh cover both size fields, since nFileSizeLow
        // directly follows it. Copying them out shows the real memory layout without reading one
        // field through a pointer of another type.
        unsigned char bytes[8];
        std::memcpy(bytes, &record.nFileSizeHigh, 8);
        // Byte i must equal the size shifted right by 8 * i: for 0x123456789ABCDEF0, byte 0 is
        // 0xF0 and byte 7 is 0x12.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bytes[i], static_cast<unsigned char>(c.size >> (8 * i))) << "byte " << i << " of " << c.size;
        EXPECT_EQ(FindDataSize64(record), c.size);
    }
}

TEST(SyncEntry, ChildrenStaySortedAndMergeAcrossSpellings)
{
    SyncEntry root;
    SyncSpaceStats stats;
    // Added out of order on side 1, the device, so the sorted result below cannot come from the
    // order of the calls.
    for (const wchar_t* name : {L"b.txt", L"Report.doc", L"a.doc", L"Zeta"})
        ASSERT_NE(root.AddChild(1, Record(name, 10), stats), nullptr);
    // Differs from Report.doc only in case, so it must land in the existing entry. That entry then
    // shows the newer spelling while each side keeps its own size, 20 for side 0 and 10 for side
    // 1.
    SyncEntry* report = root.AddChild(0, Record(L"report.DOC", 20), stats);
    ASSERT_NE(report, nullptr);
    root.AddChild(0, Record(L"B.TXT", 10), stats);
    root.AddChild(0, Record(L"c.bin", 10), stats);

    EXPECT_EQ(Names(root), (std::vector<std::wstring>{L"a.doc", L"B.TXT", L"c.bin", L"report.DOC", L"Zeta"}));
    // Presence is a bit mask: 1 for side 0, 2 for side 1, 3 for both. B.TXT and report.DOC were
    // listed twice and get 3; c.bin came from side 0 alone and gets 1.
    const std::uint32_t presence[] = {2, 3, 1, 3, 2};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(root.GetChildren()[i]->GetPresence(), presence[i]) << i;
    EXPECT_EQ(report->GetSize(0), 20u);
    EXPECT_EQ(report->GetSize(1), 10u);

    EXPECT_EQ(root.FindChild(L"REPORT.doc"), std::optional<std::size_t>(3));
    EXPECT_EQ(root.FindChild(L"a.doc"), std::optional<std::size_t>(0));
    // One miss falls between two children (after B.TXT, before c.bin) and the next lies past the
    // last one, so both ways a sorted search can fail are covered.
    EXPECT_EQ(root.FindChild(L"bb"), std::nullopt);
    EXPECT_EQ(root.FindChild(L"zz"), std::nullopt);

    // Docs sorts in before report.DOC and moves it from index 3 to 4. The report pointer is still
    // used below: entries must keep their address when siblings are inserted.
    SyncEntry* folder = root.AddChild(1, Record(L"Docs", 0, 0, FILE_ATTRIBUTE_DIRECTORY), stats);
    SyncEntry* nested = folder->AddChild(1, Record(L"x.txt", 1), stats);
    // The root contributes nothing to a path, so each relative path starts with a backslash and
    // can be appended directly to a base folder.
    EXPECT_EQ(root.GetRelativePath(), L"");
    EXPECT_EQ(report->GetRelativePath(), L"\\report.DOC");
    EXPECT_EQ(nested->GetRelativePath(), L"\\Docs\\x.txt");
    EXPECT_EQ(nested->GetParent(), folder);
    EXPECT_EQ(folder->GetParent(), &root);

    root.ClearChildren();
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST(SyncEntry, SpaceCountersFollowBothListings)
{
    // Cluster 4096: kF(4096) = kF(4097) = 1 but kU(4097) = 2; kF(0) = 0 but kU(0) = 1.
    SyncEntry root;
    SyncSpaceStats stats;
    stats.Clear(4096);
    stats[5] = 77;   // cleared above: a listing starts from zero
    stats.Clear(4096);
    root.AddChild(1, Record(L"a.doc", 0, 100), stats);
    root.AddChild(1, Record(L"b.txt", 5000, 100), stats);
    root.AddChild(1, Record(L"Report.doc", 4096, 300), stats);
    root.AddChild(0, Record(L"b.txt", 10000, 200), stats);       // computer newer
    root.AddChild(0, Record(L"c.bin", 8192, 100), stats);
    root.AddChild(0, Record(L"report.DOC", 4097, 200), stats);   // computer older
    // S0 comes to 8192 for c.bin, plus 10000 - 5000 for b.txt, plus 4097 - 4096 for report.DOC,
    // which is 13193. S4 holds the last two differences with the opposite sign, -5001. Slots 6 to
    // 11 are the cluster counts beside the byte counts in 0 to 5: the 8192 bytes in S5 match the 2
    // clusters in S11.
    const std::int64_t expected[12] = {13193, 0, 8191, 5000, -5001, 8192, 4, 0, 1, 1, -1, 2};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(stats[i], expected[i]) << "S" << i;
    EXPECT_EQ(stats.clusterSize, 4096);

    struct Clusters {
        std::int64_t bytes, firstSeen, used;
    };
    // In these rows the first-seen count rounds down but gives a non-empty file at least 1, while
    // the used count rounds up and gives even an empty file 1. So 12289 bytes are 3 and 4.
    const Clusters table[] = {{0, 0, 1}, {1, 1, 1}, {4096, 1, 1}, {4097, 1, 2}, {8191, 1, 2}, {8192, 2, 2},
                              {12289, 3, 4}};
    for (const Clusters& c : table) {
        EXPECT_EQ(stats.FirstSeenClusters(c.bytes), c.firstSeen) << c.bytes;
        EXPECT_EQ(stats.UsedClusters(c.bytes), c.used) << c.bytes;
    }
}

TEST(SyncEntry, ComparisonTests)
{
    SyncEntry root;
    SyncSpaceStats stats;
    const std::uint64_t high = 0x8000000000000000ull;   // above every signed value
    SyncEntry* same = root.AddChild(0, Record(L"same", 5, 1000), stats);
    root.AddChild(1, Record(L"same", 5, 1000), stats);
    // Time 1 against a time with the top bit set: read as signed, the device time would be
    // negative and the computer would wrongly look newer.
    SyncEntry* older = root.AddChild(0, Record(L"older", 5, 1), stats);
    root.AddChild(1, Record(L"older", 6, high), stats);
    // A folder on one side and a file on the other: one folder is enough for IsFolder, and
    // KindsDiffer reports the clash. The next entry differs only in the read-only bit, which must
    // not count as another kind.
    SyncEntry* mixed = root.AddChild(0, Record(L"mixed", 0, 0, FILE_ATTRIBUTE_DIRECTORY), stats);
    root.AddChild(1, Record(L"mixed", 0, 0), stats);
    SyncEntry* folders = root.AddChild(0, Record(L"folders", 0, 0, FILE_ATTRIBUTE_DIRECTORY), stats);
    root.AddChild(1, Record(L"folders", 0, 0, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), stats);
    SyncEntry* lone = root.AddChild(1, Record(L"lone", 3, 7), stats);

    EXPECT_TRUE(same->WriteTimesEqual());
    EXPECT_TRUE(same->SizesEqual());
    EXPECT_FALSE(same->IsComputerOlder());
    EXPECT_FALSE(same->SizeDiffers(0, 5));
    EXPECT_TRUE(same->SizeDiffers(1, 6));

    EXPECT_FALSE(older->WriteTimesEqual());
    EXPECT_FALSE(older->SizesEqual());
    EXPECT_TRUE(older->IsComputerOlder());
    EXPECT_FALSE(older->IsFolder());

    EXPECT_TRUE(mixed->IsFolder());
    EXPECT_TRUE(mixed->KindsDiffer());
    EXPECT_TRUE(folders->IsFolder());
    EXPECT_FALSE(folders->KindsDiffer());

    // The side that did not list it counts as a file of size 0 and time 0.
    EXPECT_EQ(lone->GetPresence(), 2u);
    EXPECT_EQ(Value(lone->GetTimes(0)[SyncEntry::kLastWrite]), 0u);
    EXPECT_TRUE(lone->IsComputerOlder());
    EXPECT_EQ(lone->GetAttributes(0), 0u);
    EXPECT_FALSE(lone->IsFolder());
}

TEST(SyncEntry, AdoptTimesRoundsAndCopies)
{
    struct Case {
        FILETIME creation, access, write;
        FILETIME creationOut, accessOut, writeOut;
    };
    // Creation is cut to 10 ms (257 becomes 250, 9 becomes 0). Access keeps its date but is set to
    // 21:00, even when that is later than the input. Last write drops to a multiple of 16 seconds
    // within the minute: 37 gives 32 and 59 gives 48, while 15, 31 and 47 sit just below a step
    // and give 0, 16 and 32.
    const Case cases[] = {
        {Calendar(2026, 12, 17, 10, 15, 37, 257), Calendar(2026, 12, 17, 10, 15, 37, 250),
         Calendar(2026, 12, 17, 10, 15, 37, 250), Calendar(2026, 12, 17, 10, 15, 37, 250),
         Calendar(2026, 12, 17, 21, 0, 0, 0), Calendar(2026, 12, 17, 10, 15, 32, 0)},
        {Calendar(2000, 2, 29, 23, 59, 59, 999), Calendar(2000, 2, 29, 23, 59, 59, 999),
         Calendar(2000, 2, 29, 23, 59, 59, 999), Calendar(2000, 2, 29, 23, 59, 59, 990),
         Calendar(2000, 2, 29, 21, 0, 0, 0), Calendar(2000, 2, 29, 23, 59, 48, 0)},
        {Calendar(1999, 1, 1, 0, 0, 15, 9), Calendar(1999, 1, 1, 0, 0, 0, 0), Calendar(1999, 1, 1, 0, 0, 15, 500),
         Calendar(1999, 1, 1, 0, 0, 15, 0), Calendar(1999, 1, 1, 21, 0, 0, 0), Calendar(1999, 1, 1, 0, 0, 0, 0)},
        {Calendar(2010, 6, 1, 8, 0, 16, 0), Calendar(2010, 6, 1, 8, 0, 16, 0), Calendar(2010, 6, 1, 8, 0, 31, 0),
         Calendar(2010, 6, 1, 8, 0, 16, 0), Calendar(2010, 6, 1, 21, 0, 0, 0), Calendar(2010, 6, 1, 8, 0, 16, 0)},
        {Calendar(2010, 6, 1, 8, 0, 47, 0), Calendar(2010, 6, 1, 8, 0, 47, 0), Calendar(2010, 6, 1, 8, 0, 47, 999),
         Calendar(2010, 6, 1, 8, 0, 47, 0), Calendar(2010, 6, 1, 21, 0, 0, 0), Calendar(2010, 6, 1, 8, 0, 32, 0)},
    };
    for (int from = 0; from < 2; ++from) {
        const int to = 1 - from;
        for (const Case& c : cases) {
            SyncEntry root;
            SyncSpaceStats stats;
            WIN32_FIND_DATAW record = Record(L"f", 1);
            record.ftCreationTime = c.creation;
            record.ftLastAccessTime = c.access;
            record.ftLastWriteTime = c.write;
            SyncEntry* entry = root.AddChild(from, record, stats);
            entry->AdoptTimes(from, to);
            // The source side is checked too, because AdoptTimes rounds the times in place as well
            // as copying them; afterwards both sides must be identical.
            for (int side : {from, to}) {
                const FILETIME* times = entry->GetTimes(side);
                EXPECT_EQ(Value(times[SyncEntry::kCreation]), Value(c.creationOut)) << "side " << side;
                EXPECT_EQ(Value(times[SyncEntry::kLastAccess]), Value(c.accessOut)) << "side " << side;
                EXPECT_EQ(Value(times[SyncEntry::kLastWrite]), Value(c.writeOut)) << "side " << side;
            }
        }
    }
}

// For sync_engine_checks.py: rounds the times of ZENTAVO_ADOPT_IN (lines of
// creation, access and last-write FILETIMEs as decimal numbers) and writes
// them to ZENTAVO_ADOPT_OUT; Python's datetime says what they should be.
TEST(SyncEntry, AdoptTimesForTheOutsideCheck)
{
    const char* in = std::getenv("ZENTAVO_ADOPT_IN");
    const char* out = std::getenv("ZENTAVO_ADOPT_OUT");
    if (!in || !out)
        GTEST_SKIP() << "only for the outside check";
    FILE* input = std::fopen(in, "r");
    ASSERT_NE(input, nullptr);
    FILE* output = std::fopen(out, "w");
    ASSERT_NE(output, nullptr);
    unsigned long long creation, access, write;
    // Stops at the end of the file or at the first line that does not give three numbers.
    while (std::fscanf(input, "%llu %llu %llu", &creation, &access, &write) == 3) {
        // A new root for each line, since the fixed name "f" would otherwise merge with the entry
        // of the line before.
        SyncEntry root;
        SyncSpaceStats stats;
        WIN32_FIND_DATAW record = Record(L"f", 1);
        record.ftCreationTime = Time(creation);
        record.ftLastAccessTime = Time(access);
        record.ftLastWriteTime = Time(write);
        SyncEntry* entry = root.AddChild(0, record, stats);
        entry->AdoptTimes(0, 1);
        // Reads side 1, which no listing filled, so the numbers written out prove both the
        // rounding and the copy.
        const FILETIME* times = entry->GetTimes(1);
        std::fprintf(output, "%llu %llu %llu\n", static_cast<unsigned long long>(Value(times[0])),
                     static_cast<unsigned long long>(Value(times[1])), static_cast<unsigned long long>(Value(times[2])));
    }
    std::fclose(input);
    std::fclose(output);
}
