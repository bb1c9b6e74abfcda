#pragma once
// The file size of a find-data record as one 64-bit number. Listings of the
// engine convert every record once, before any size is read from it.
#include <windows.h>

#include <cstddef>
#include <cstdint>

static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == offsetof(WIN32_FIND_DATAW, nFileSizeHigh) + 4,
              "the size words of a find-data record are one 8-byte pair, high word first");

// Overwrites the pair (nFileSizeHigh, then nFileSizeLow) at sizePair with one
// little-endian unsigned 64-bit size, high * 2^32 + low.
void MakeFindDataSize64(DWORD* sizePair);

// The size of a record that MakeFindDataSize64 has converted.
std::uint64_t FindDataSize64(const WIN32_FIND_DATAW& record);
