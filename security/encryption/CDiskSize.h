#pragma once
// The capacity figures of the device's data drive and the space promised to
// pending writes, shown on the main window's capacity gauge as the use the
// drive will have once those writes have landed. The main window builds one
// per data drive and attaches its gauge; the sync engine and the backup
// pages reserve through IDiskSizeManager from their own threads. The
// figures are guarded by a lock; the gauge (not owned, may be null) is only
// stored into and invalidated.
#include "security/encryption/IDiskSizeManager.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

class PlumeProgressBar;

class CDiskSize final : public IDiskSizeManager {
public:
    static constexpr int kKinds = 3;

    // Starts with cluster size 512 and zero figures, then refreshes.
    explicit CDiskSize(wchar_t driveLetter);
    CDiskSize(const CDiskSize&) = delete;
    CDiskSize& operator=(const CDiskSize&) = delete;

    // Asks the system for "X:\"'s cluster size, total and the bytes free to
    // the caller; a query that fails keeps the figures it would have set.
    void Refresh();
    void AttachGauge(PlumeProgressBar* gauge);

    std::uint32_t GetClusterSize() const;
    std::uint64_t GetTotalBytes() override;
    // Total - free + the three reservations; reservations are signed, so an
    // estimate taken back by its negative leaves the projection as before.
    std::int64_t GetProjectedUsedBytes() const;

    bool Reserve(std::int64_t bytes, int kind);
    void ClearReserved(int kind) override;
    bool ReserveSpace(int kind, std::int64_t bytes) override { return Reserve(bytes, kind); }

    wchar_t GetDriveLetter() const { return m_driveLetter; }

private:
    // Gauge maximum = total, position = projected use, both in megabytes.
    void UpdateGauge();
    std::int64_t ProjectedLocked() const;

    const wchar_t m_driveLetter;
    PlumeProgressBar* m_gauge = nullptr;
    std::uint32_t m_clusterSize = 512;
    std::uint64_t m_total = 0;
    std::uint64_t m_free = 0;
    std::int64_t m_reserved[kKinds] = {};
    mutable std::mutex m_lock;
};
