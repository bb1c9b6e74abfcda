/*
 * Repacks a find record's high and low size words in place as one little-endian 64-bit number, and
 * reads that form back.
 */
#include "sync/engine/FindDataSize.h"

#include <cstring>

void MakeFindDataSize64(DWORD* sizePair)
{
    const std::uint64_t size = (static_cast<std::uint64_t>(sizePair[0]) << 32) | sizePair[1];
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    std::memcpy(sizePair, bytes, sizeof(bytes));
}

std::uint64_t FindDataSize64(const WIN32_FIND_DATAW& record)
{
    unsigned char bytes[8];
    // Spans nFileSizeHigh and the adjacent nFileSizeLow; expects MakeFindDataSize64's byte order.
    std::memcpy(bytes, &record.nFileSizeHigh, sizeof(bytes));
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | bytes[i];
    return size;
}
