#pragma once
// What writers to the device see of the drive-space tracker: they reserve
// the bytes they are about to write, by kind (1 the mail and Outlook backup
// pages, 2 the sync engine, 0 only through this interface), and take an
// estimate back by reserving its negative. No window code: the sync engine
// includes this header.
#include <cstdint>

class IDiskSizeManager {
public:
    virtual std::uint64_t GetTotalBytes() = 0;
    // Adds bytes (negative ones too) to the kind's reservation; a kind other
    // than 0, 1 or 2 changes nothing. Always true.
    virtual bool ReserveSpace(int kind, std::int64_t bytes) = 0;
    // Drops the kind's whole reservation.
    virtual void ClearReserved(int kind) = 0;

protected:
    ~IDiskSizeManager() = default;
};
