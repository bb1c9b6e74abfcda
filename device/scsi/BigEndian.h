/*
 * Writes and reads 16- and 32-bit big-endian values one byte at a time, so neither the host's byte
 * order nor the pointer's alignment matters; callers supply enough bytes.
 */
#pragma once
// The big-endian fields of SCSI commands and answers.
#include <cstdint>

inline void PutBig32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t Big32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void PutBig16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline uint16_t Big16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
