/*
 * Maintains running byte and cluster sums while two listings are merged. An item first enters as
 * if it existed on one side alone. When the other side lists it too, those amounts are taken back
 * or offset, and the differences between the two sizes are booked instead.
 */
#include "sync/engine/SyncSpaceStats.h"

#include <algorithm>

void SyncSpaceStats::Clear(std::uint32_t cluster)
{
    for (auto& counter : s)
        counter = 0;
    clusterSize = cluster;
}

// Both divisions truncate toward zero, as C++'s signed division does.
std::int64_t SyncSpaceStats::FirstSeenClusters(std::int64_t x) const
{
    const std::int64_t c = Cluster();
    // With c = 4096, size 0 gives -1 + 1 = 0, 8191 gives 0 + 1 = 1 and 8192 gives 1 + 1 = 2.
    return (x - c) / c + 1;
}

std::int64_t SyncSpaceStats::UsedClusters(std::int64_t x) const
{
    const std::int64_t c = Cluster();
    return (x - 1) / c + 1;
}

void SyncSpaceStats::AddFirstSeen(int side, std::int64_t x)
{
    const std::int64_t clusters = FirstSeenClusters(x);
    s[side] += x;
    s[2 + side] += x;
    s[5 - side] += x;
    s[6 + side] += clusters;
    s[8 + side] += clusters;
    s[11 - side] += clusters;
}

void SyncSpaceStats::AddSecondSide(int side, std::int64_t x, std::int64_t other, bool computerOlder)
{
    // Example: 10000 bytes on side 0, then 4000 on side 1, computer older. s[0] goes from 10000
    // over 0 to 6000, s[2] from 10000 over 0 to -6000, and s[5] from 10000 to 6000.
    const int o = 1 - side;
    s[o] -= other;
    s[2 + o] -= other;
    s[6 + o] -= FirstSeenClusters(other);
    s[8 + o] -= FirstSeenClusters(other);
    s[4 + side] -= x;
    s[10 + side] -= FirstSeenClusters(x);

    const std::int64_t x0 = side == 0 ? x : other;
    const std::int64_t x1 = side == 0 ? other : x;
    const std::int64_t u0 = UsedClusters(x0);
    const std::int64_t u1 = UsedClusters(x1);
    const std::int64_t m = std::min(x0, x1);
    const std::int64_t mU = std::min(u0, u1);
    s[0] += x0 - m;
    s[1] += x1 - m;
    s[6] += u0 - mU;
    s[7] += u1 - mU;
    if (computerOlder) {
        s[2] += x1 - x0;
        s[8] += u1 - u0;
    } else {
        s[3] += x0 - x1;
        s[9] += u0 - u1;
    }
}
