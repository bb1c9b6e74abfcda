/*
 * Turns bytes into numbers and back, lowest byte first, whatever the byte order of the machine.
 * Reads share one bounds check and one moving position, so fields must be taken in the order in
 * which they are stored. Writes append to a vector in the same way. Neither side owns its memory:
 * the caller's buffer must outlive the reader or writer.
 */
#pragma once
// Little-endian fields of the zip format, read with bounds checks and
// appended to a byte buffer.
#include "platform/zip/ZipException.h"

#include <cstdint>
#include <vector>

namespace zip {

inline constexpr std::uint32_t SigLocal = 0x04034b50;
inline constexpr std::uint32_t SigCentral = 0x02014b50;
inline constexpr std::uint32_t SigEnd = 0x06054b50;
inline constexpr std::uint32_t SigEnd64 = 0x06064b50;
inline constexpr std::uint32_t SigLocator64 = 0x07064b50;
inline constexpr std::uint32_t SigDescriptor = 0x08074b50;
inline constexpr std::uint16_t ExtraZip64 = 0x0001;
inline constexpr std::uint16_t ExtraUnicodePath = 0x7075;
// Fixed parts only, signature included; names, extra fields and comments come on top.
inline constexpr std::size_t LocalHeaderSize = 30, CentralHeaderSize = 46, EndSize = 22;
inline constexpr std::size_t End64Size = 56, Locator64Size = 20;
// In a size, offset or count field, these values also mean that the real one is in a Zip64 record.
inline constexpr std::uint32_t Max32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t Max16 = 0xFFFFu;

// Reads fields from a byte range; any read past its end throws BadArchive.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
    std::uint64_t U64() { return Take(8); }
    // The result points into the caller's buffer and is not a copy.
    const std::uint8_t* Bytes(std::size_t count)
    {
        Need(count);
        const std::uint8_t* at = m_data + m_pos;
        m_pos += count;
        return at;
    }
    void Skip(std::size_t count) { Bytes(count); }
    std::size_t Left() const { return m_size - m_pos; }

private:
    void Need(std::size_t count) const
    {
        // m_pos never passes m_size, so this subtraction cannot wrap, whereas m_pos + count could.
        if (count > m_size - m_pos)
            throw ZipException(ZipError::BadArchive, "zip record is cut short");
    }
    std::uint64_t Take(int bytes)
    {
        const std::uint8_t* p = Bytes(static_cast<std::size_t>(bytes));
        std::uint64_t value = 0;
        // Starts at the last byte, which is the highest: 50 4B 03 04 gives 0x04034B50.
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | p[i];
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U16(std::uint16_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U64(std::uint64_t v) { Put(v, 8); }
    void Bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }

private:
    void Put(std::uint64_t v, int bytes)
    {
        // 0x1234 written as two bytes becomes 34 12.
        for (int i = 0; i < bytes; ++i)
            m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& m_out;
};

// Overwrites four bytes in place, without growing anything; the caller must make sure they exist.
inline void PutU32At(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace zip
