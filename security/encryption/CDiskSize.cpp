/*
 * Tracks one drive's size and free space, adds pending byte reservations to get a projected usage,
 * and shows it on an optional progress bar. Refresh takes the figures from Windows, while Reserve
 * and ClearReserved change the totals held per kind; all of them finish by calling UpdateGauge.
 * m_lock guards the figures, the reservations and the gauge pointer.
 */
#include "security/encryption/CDiskSize.h"

#include "core/files/FileTimes.h"
#include "ui/progress/PlumeProgressBar.h"

CDiskSize::CDiskSize(wchar_t driveLetter) : m_driveLetter(driveLetter)
{
    UpdateGauge();
    Refresh();
}

void CDiskSize::Refresh()
{
    const wchar_t root[] = {m_driveLetter, L':', L'\\', L'\0'};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    const bool clustersKnown =
        ::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) != FALSE;
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    const bool bytesKnown = ::GetDiskFreeSpaceExW(root, &freeToCaller, &total, &totalFree) != FALSE;
    {
        // Both queries run before locking, so a slow drive doesn't hold up readers. A failed query
        // leaves its previous values in place.
        std::lock_guard<std::mutex> lock(m_lock);
        if (clustersKnown)
            m_clusterSize = sectorsPerCluster * bytesPerSector;
        if (bytesKnown) {
            m_free = freeToCaller.QuadPart;
            m_total = total.QuadPart;
        }
    }
    UpdateGauge();
}

void CDiskSize::AttachGauge(PlumeProgressBar* gauge)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gauge = gauge;
    }
    UpdateGauge();
}

std::uint32_t CDiskSize::GetClusterSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clusterSize;
}

std::uint64_t CDiskSize::GetTotalBytes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

std::int64_t CDiskSize::GetProjectedUsedBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ProjectedLocked();
}

// The caller must hold m_lock. With total 100, free 40 and reservations of 10 and -5, the result
// is 65.
std::int64_t CDiskSize::ProjectedLocked() const
{
    std::int64_t projected = static_cast<std::int64_t>(m_total - m_free);
    for (std::int64_t reserved : m_reserved)
        projected += reserved;
    return projected;
}

bool CDiskSize::Reserve(std::int64_t bytes, int kind)
{
    if (kind >= 0 && kind < kKinds) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reserved[kind] += bytes;
    }
    UpdateGauge();
    return true;
}

void CDiskSize::ClearReserved(int kind)
{
    if (kind >= 0 && kind < kKinds) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reserved[kind] = 0;
    }
    UpdateGauge();
}

// Call this with m_lock released, because std::mutex is not recursive. Values are copied under the
// lock so the gauge calls run outside it.
void CDiskSize::UpdateGauge()
{
    PlumeProgressBar* gauge;
    std::int64_t total, projected;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        gauge = m_gauge;
        total = static_cast<std::int64_t>(m_total);
        projected = ProjectedLocked();
    }
    if (!gauge)
        return;
    gauge->SetMax(BytesToMegabytes(total));
    gauge->SetPos(BytesToMegabytes(projected));
}
