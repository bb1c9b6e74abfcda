#pragma once
// Time and size conversions shared by the copy routines and the schedule.
#include <windows.h>

#include <cstdint>
#include <ctime>

// Cuts a time to the even second at or below it (no milliseconds).
void RoundFileTimeToEvenSeconds(FILETIME& time);
// Only the low 32 bits of t count, taken as a signed number.
void UnixTimeToFileTime(std::time_t t, FILETIME& out);
std::int64_t FileTimeToUnixTime(const FILETIME& time);
float BytesToMegabytes(std::int64_t bytes);
