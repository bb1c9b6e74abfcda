/*
 * Converts file times to and from Unix seconds by shifting between the 1601 and 1970 epochs, cuts
 * times to even seconds and scales bytes to megabytes.
 */
#include "core/files/FileTimes.h"

namespace {
constexpr std::int64_t kEpochDistanceSeconds = 11644473600LL;
constexpr std::int64_t kEpochDistance100ns = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
}

void RoundFileTimeToEvenSeconds(FILETIME& time)
{
    SYSTEMTIME st{};
    FileTimeToSystemTime(&time, &st);
    // Clears the lowest bit: 37 becomes 36, and 36 stays.
    st.wSecond &= ~1u;
    st.wMilliseconds = 0;
    SystemTimeToFileTime(&st, &time);
}

void UnixTimeToFileTime(std::time_t t, FILETIME& out)
{
    // The value 0xFFFFFFFF becomes -1, the second before 1970, and 0x80000000 falls in 1901.
    const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(t & 0xFFFFFFFF));
    const std::uint64_t value = static_cast<std::uint64_t>((seconds + kEpochDistanceSeconds) * kTicksPerSecond);
    out.dwLowDateTime = static_cast<DWORD>(value);
    out.dwHighDateTime = static_cast<DWORD>(value >> 32);
}

std::int64_t FileTimeToUnixTime(const FILETIME& time)
{
    const auto value = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32)
                                                 | time.dwLowDateTime);
    // The division drops the fraction towards zero, so half a second before 1970 gives 0, not -1.
    return (value - kEpochDistance100ns) / kTicksPerSecond;
}

float BytesToMegabytes(std::int64_t bytes)
{
    return static_cast<float>(static_cast<double>(bytes) * (1.0 / 1048576.0));
}
