/*
 * Computes CRC-32 checksums a byte at a time from a 256-entry table.
 */
#include "outlook/state/MCrc32.h"

#include <new>

void MCrc32::BuildTable()
{
    m_table.reset(new (std::nothrow) std::uint32_t[256]);
    if (!m_table)
        return;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        // Eight steps, one per bit: entry 128 shifts down to 1 in seven, and the eighth makes it
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        m_table[i] = value;
    }
}

int MCrc32::Compute(const void* bytes, std::size_t length, std::uint32_t* crc) const
{
    if (!m_table)
        return -2;
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::uint32_t value = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        value = (value >> 8) ^ m_table[(value ^ data[i]) & 0xFF];
    *crc = ~value;
    // No bytes at all give checksum 0.
    return 0;
}
