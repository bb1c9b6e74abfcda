#pragma once
// The standard CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of the
// sync manager's item identities, over a table built at construction.
#include <cstddef>
#include <cstdint>
#include <memory>

class MCrc32 {
public:
    MCrc32() { BuildTable(); }
    virtual ~MCrc32() = default;

    // Builds the table again; without memory the object is left without one.
    void BuildTable();
    // 0 with the checksum of length bytes in *crc; -2 without a table (*crc
    // untouched).
    int Compute(const void* bytes, std::size_t length, std::uint32_t* crc) const;

private:
    std::unique_ptr<std::uint32_t[]> m_table;
};
