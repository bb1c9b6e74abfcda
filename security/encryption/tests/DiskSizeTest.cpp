// The drive-space tracker on a real drive of the prefix: reservations by
// kind, negative estimates taken back, the gauge in megabytes, and a drive
// that cannot be asked.
#include "security/encryption/CDiskSize.h"
#include "ui/progress/PlumeProgressBar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t kMB = 1 << 20;

// The drive of the system folder: present in every prefix.
wchar_t SystemDrive()
{
    wchar_t folder[MAX_PATH] = {};
    ::GetWindowsDirectoryW(folder, MAX_PATH);
    return folder[0];
}

wchar_t UnusedDrive()
{
    const DWORD used = ::GetLogicalDrives();
    for (int i = 25; i >= 3; --i)
        if (!(used & (1u << i)))
            return static_cast<wchar_t>(L'A' + i);
    return 0;
}

} // namespace

TEST(DiskSize, ReservationsMoveTheProjectionByKind)
{
    CDiskSize disk(SystemDrive());
    const std::int64_t total = static_cast<std::int64_t>(disk.GetTotalBytes());
    const std::int64_t used = disk.GetProjectedUsedBytes();
    ASSERT_GT(total, 0);
    ASSERT_GT(used, 0);
    ASSERT_LE(used, total);
    const std::int64_t freeBytes = total - used;
    EXPECT_NE(disk.GetClusterSize(), 0u);

    // Past the free space: the projection passes the total.
    EXPECT_TRUE(disk.Reserve(freeBytes + 5 * kMB, 1));
    EXPECT_EQ(disk.GetProjectedUsedBytes(), total + 5 * kMB);
    EXPECT_TRUE(disk.Reserve(3 * kMB, 2));
    EXPECT_TRUE(disk.ReserveSpace(0, 7));   // the interface takes the kind first
    EXPECT_EQ(disk.GetProjectedUsedBytes(), total + 8 * kMB + 7);

    // Unknown kinds are accepted and change nothing.
    for (int kind : {3, -1, 1000}) {
        EXPECT_TRUE(disk.Reserve(kMB, kind));
        disk.ClearReserved(kind);
    }
    EXPECT_EQ(disk.GetProjectedUsedBytes(), total + 8 * kMB + 7);

    // Clearing kind 1 keeps kinds 0 and 2.
    disk.ClearReserved(1);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), used + 3 * kMB + 7);

    // A negative estimate (rule 4 can make one) taken back by its negative.
    const std::int64_t before = disk.GetProjectedUsedBytes();
    disk.ReserveSpace(2, -40 * kMB);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), before - 40 * kMB);
    disk.ReserveSpace(2, 40 * kMB);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), before);
    disk.ClearReserved(2);
    disk.ClearReserved(0);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), used);
}

TEST(DiskSize, GaugeShowsTotalAndProjectionInMegabytes)
{
    CDiskSize disk(SystemDrive());
    PlumeProgressBar gauge;   // no window: the bar only keeps its figures
    gauge.SetMax(1.0f);
    disk.AttachGauge(&gauge);
    const std::int64_t total = static_cast<std::int64_t>(disk.GetTotalBytes());
    EXPECT_FLOAT_EQ(gauge.GetMax(), static_cast<float>(total) / kMB);
    EXPECT_FLOAT_EQ(gauge.GetPos(), static_cast<float>(disk.GetProjectedUsedBytes()) / kMB);

    disk.Reserve(total, 2);   // past the total: the gauge shows it full
    EXPECT_FLOAT_EQ(gauge.GetPos(), gauge.GetMax());
    disk.ClearReserved(2);
    disk.Reserve(-2 * total, 1);   // below zero: the gauge shows it empty
    EXPECT_FLOAT_EQ(gauge.GetPos(), 0.0f);
    disk.AttachGauge(nullptr);
    disk.ClearReserved(1);
    EXPECT_FLOAT_EQ(gauge.GetPos(), 0.0f);   // detached: no longer updated
}

TEST(DiskSize, ADriveThatCannotBeAskedKeepsTheFigures)
{
    const wchar_t missing = UnusedDrive();
    ASSERT_NE(missing, 0);
    CDiskSize disk(missing);
    EXPECT_EQ(disk.GetClusterSize(), 512u);
    EXPECT_EQ(disk.GetTotalBytes(), 0u);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), 0);
    disk.Reserve(4096, 2);
    disk.Refresh();
    EXPECT_EQ(disk.GetClusterSize(), 512u);
    EXPECT_EQ(disk.GetProjectedUsedBytes(), 4096);
}

// For encryption_checks.py: the figures of ZENTAVO_DISK_DRIVE written to
// ZENTAVO_DISK_OUT as "total free cluster".
TEST(DiskSize, FiguresForTheOutsideCheck)
{
    const char* drive = std::getenv("ZENTAVO_DISK_DRIVE");
    const char* out = std::getenv("ZENTAVO_DISK_OUT");
    if (!drive || !out)
        GTEST_SKIP() << "only for the outside check";
    CDiskSize disk(static_cast<wchar_t>(drive[0]));
    const std::uint64_t total = disk.GetTotalBytes();
    FILE* file = std::fopen(out, "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "%llu %lld %u\n", static_cast<unsigned long long>(total),
                 static_cast<long long>(static_cast<std::int64_t>(total) - disk.GetProjectedUsedBytes()),
                 disk.GetClusterSize());
    std::fclose(file);
}
