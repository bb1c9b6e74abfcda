/*
 * Checks how the state stream and the entry identifiers treat the counts that stand before their
 * data. Inputs are mostly a 32-bit count joined to a few bytes and opened as a file, so the count
 * can be set against what really follows it. Failed reads are also checked for what they leave in
 * the output. Each stream works on the handle of a win32::File that the test keeps open.
 */
#include "outlook/state/MEntryID.h"
#include "outlook/state/tests/OlkStateTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::vector<BYTE> Le32(std::int32_t value)
{
    // Shifts work on the unsigned form, so -6 gives FA FF FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// String counts come from the device and are checked before anything is
// allocated: negative, odd, below 2 or beyond the rest of the file fail.
TEST(MMPrivateStream, StringCountsAreCheckedAgainstTheFile)
{
    TestFolder folder;
    const std::vector<BYTE> text = {'h', 0, 'i', 0, 0, 0};
    // Counts are in bytes, not characters. A count of 8 is even and large enough, so only the 6
    // bytes that follow make it fail.
    struct Case {
        std::int32_t count;
        int result;
        const wchar_t* read;
    } const cases[] = {
        {6, 0, L"hi"}, {4, 0, L"hi"},   // no terminator within the count: the text read
        {2, 0, L"h"},  {-6, -1, L""},   {0, -1, L""},   {1, -1, L""},
        {5, -1, L""},  {8, -1, L""},    {0x7FFFFFFE, -1, L""},
    };
    for (const Case& c : cases) {
        win32::File file = OpenBytes(folder, Join(Le32(c.count), text));
        MMPrivateStream stream(file.Get());
        // A failed read must leave this text as it was.
        std::wstring out = L"untouched";
        EXPECT_EQ(stream.ReadString(out), c.result) << c.count;
        EXPECT_EQ(out, c.result == 0 ? std::wstring(c.read) : L"untouched") << c.count;
    }
}

TEST(MMPrivateStream, EmptyStringTakesSixBytesAndIntegersAreLittleEndian)
{
    TestFolder folder;
    win32::File out;
    ASSERT_TRUE(out.CreateNew(folder.Path(L"out")));
    MMPrivateStream writer(out.Get());
    EXPECT_EQ(writer.WriteString(L""), 0);
    EXPECT_EQ(writer.WriteInt32(-2), 0);
    out.Close();
    // The empty string is the count 2 and a two-byte terminator; -2 follows as FE FF FF FF.
    EXPECT_EQ(ReadBytes(folder.Path(L"out")), (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(MMPrivateStream, RecordCountsBeyondTheFileFail)
{
    TestFolder folder;
    // With 10 bytes a record and 20 bytes left, 2 records fit and 3 don't. 0x7FFFFFFF times 10
    // would overflow 32 bits, so a product taken in that width could slip through.
    for (auto [count, result] : {std::pair{0, 0}, {2, 0}, {3, -1}, {-1, -1}, {0x7FFFFFFF, -1}}) {
        win32::File file = OpenBytes(folder, Join(Le32(count), std::vector<BYTE>(20)));
        MMPrivateStream stream(file.Get());
        std::int32_t read = -5;
        EXPECT_EQ(stream.ReadCount(&read, 10), result) << count;
        EXPECT_EQ(read, result == 0 ? count : -5) << count;
    }
}

TEST(MEntryID, EmptyIdentifiersEqualNothingAndCopiesOwnTheirBytes)
{
    const BYTE bytes[] = {1, 2, 3};
    MEntryID empty, alsoEmpty(0, bytes), fromNull(3, nullptr);
    EXPECT_FALSE(empty.IsEqual(alsoEmpty));
    EXPECT_FALSE(empty.IsEqual(0, bytes));
    EXPECT_EQ(fromNull.GetSize(), 0);
    BYTE source[] = {1, 2, 3};
    MEntryID id(3, source);
    const MEntryID copy(id);
    // Changing the source afterwards shows that the identifiers hold their own bytes.
    source[0] = 9;
    EXPECT_TRUE(copy.IsEqual(3, bytes));
    EXPECT_NE(copy.GetData(), id.GetData());
    EXPECT_FALSE(id.IsEqual(3, nullptr));
    EXPECT_FALSE(id.IsEqual(2, bytes));
    EXPECT_FALSE(MEntryID::Same(&id, nullptr));
}

TEST(MEntryID, ReadTakesCountsOfZeroOrLessAsEmptyAndRefusesCountsBeyondTheFile)
{
    TestFolder folder;
    struct Case {
        std::int32_t count;
        int result;
        std::int32_t size;
    } const cases[] = {{3, 0, 3}, {0, 0, 0}, {-7, 0, 0}, {4, -1, 0}, {0x40000000, -1, 0}};
    for (const Case& c : cases) {
        win32::File file = OpenBytes(folder, Join(Le32(c.count), {7, 8, 9}));
        MMPrivateStream stream(file.Get());
        // Starts with two bytes, so a size of 0 shows that they were dropped, after a failed read
        // too.
        MEntryID id(2, reinterpret_cast<const BYTE*>("ab"));
        EXPECT_EQ(id.Read(stream), c.result) << c.count;
        EXPECT_EQ(id.GetSize(), c.size) << c.count;
        EXPECT_EQ(id.GetData() == nullptr, c.size == 0);
    }
}
