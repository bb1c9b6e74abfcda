// What the Device Information page measures and shows: sizes in whole
// clusters, the stored dates of the last synchronisation or backup.
#include "app/DeviceInfoSizes.h"
#include "app/tests/AppTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Under the C locale: 3 September 2004 was a Friday, 29 February 2004 a Sunday.
TEST(DeviceInfo, StoredDatesInTheLongFormOrAsStored)
{
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const std::wstring september = L"Friday, September 03, 2004 12:34:56";
    const struct {
        const wchar_t* stored;
        std::wstring shown;
    } cases[] = {
        {L"03-Sep-2004 12:34:56", september},
        {L"03-09-2004 12:34:56", september},
        {L"29-02-2004 23:59:59", L"Sunday, February 29, 2004 23:59:59"},
        // 21 characters: read as numbers, which fails.
        {L"03-Sept-2004 12:34:56", L"03-Sept-2004 12:34:56"},
        // A time without its date.
        {L" 12:34:56", L" 12:34:56"},
        // A day that does not exist is not moved into March.
        {L"31-02-2004 10:00:00", L"31-02-2004 10:00:00"},
        {L"03-Xyz-2004 12:34:56", L"03-Xyz-2004 12:34:56"},
        {L"03-sep-2004 12:34:56", L"03-sep-2004 12:34:56"},
        {L"03-13-2004 12:34:56", L"03-13-2004 12:34:56"},
        {L"03-09-2004 24:00:00", L"03-09-2004 24:00:00"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatStoredDate(c.stored), c.shown) << c.stored;
    std::setlocale(LC_ALL, locale.c_str());
}

TEST(DeviceInfo, SizesCountWholeClustersAndNothingForEmptyOrMissing)
{
    ScratchFolder scratch;
    const struct {
        size_t bytes;
        std::uint64_t onDisk;
    } files[] = {{0, 0}, {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}, {12288, 12288}};
    std::uint64_t sum = 0;
    ::CreateDirectoryW((scratch / L"tree").c_str(), nullptr);
    ::CreateDirectoryW((scratch / L"tree\\sub").c_str(), nullptr);
    ::CreateDirectoryW((scratch / L"tree\\sub\\empty").c_str(), nullptr);
    for (size_t i = 0; i < std::size(files); ++i) {
        const std::wstring name = (i % 2 ? L"tree\\sub\\f" : L"tree\\f") + std::to_wstring(i);
        ASSERT_TRUE(WriteBytes(scratch / name, std::string(files[i].bytes, 'x')));
        EXPECT_EQ(FileSizeOnDisk(scratch / name, 4096), files[i].onDisk) << files[i].bytes;
        sum += files[i].onDisk;
    }
    EXPECT_EQ(FolderSizeOnDisk(scratch / L"tree", 4096), sum);
    EXPECT_EQ(FileSizeOnDisk(scratch / L"tree", 4096), 0u);
    EXPECT_EQ(FileSizeOnDisk(scratch / L"missing", 4096), 0u);
    EXPECT_EQ(FolderSizeOnDisk(scratch / L"missing", 4096), 0u);
    EXPECT_EQ(FolderSizeOnDisk(L"", 4096), 0u);
    EXPECT_EQ(FolderSizeOnDisk(scratch / L"tree\\sub\\empty", 4096), 0u);
    EXPECT_EQ(MegabytesText(15 * 1024 * 1024), L"15.00 MB");
    // A drive that cannot say: 4,096 bytes, never 0.
    EXPECT_EQ(ClusterSizeOf(L'\0'), 4096u);
}

} // namespace
