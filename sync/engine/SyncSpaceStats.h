#pragma once
// The space counters of one folder-pair listing: twelve signed byte and
// cluster sums S0..S11 that SyncEntry::AddChild keeps up to date, and the
// device drive's cluster size c they are counted in. Cleared before every
// listing; read by the space estimate of the pair's rule.
#include <cstdint>

struct SyncSpaceStats {
    static constexpr int kCounters = 12;

    std::int64_t s[kCounters] = {};
    std::int64_t clusterSize = 4096;

    // Empties the counters for a listing on a drive with this cluster size.
    void Clear(std::uint32_t cluster);

    std::int64_t& operator[](int index) { return s[index]; }
    std::int64_t operator[](int index) const { return s[index]; }

    // Clusters of a file seen for the first time: 0 for an empty file, 1
    // below two clusters, otherwise x / c rounded down.
    std::int64_t FirstSeenClusters(std::int64_t x) const;
    // Clusters a file uses: x / c rounded up, 1 for an empty file.
    std::int64_t UsedClusters(std::int64_t x) const;

    // An item of size x listed on side `side` and on no side before.
    void AddFirstSeen(int side, std::int64_t x);
    // The item listed on `side` with size x, already listed on the other side
    // with size other; computerOlder: side 0's last-write time is earlier.
    void AddSecondSide(int side, std::int64_t x, std::int64_t other, bool computerOlder);

private:
    // The divisor; a cluster size that is not positive counts as 1 byte.
    std::int64_t Cluster() const { return clusterSize > 0 ? clusterSize : 1; }
};
