#pragma once
// The address book export file ("wab_backup.bak"): the magic "OME\0", one
// record per contact (0x01, the entry count, the entries) and an end byte
// 0x00; an entry is the property tag, the value's size and its bytes,
// little-endian. Plain functions without state; safe on any thread.
#include "platform/mapi/WabApi.h"

#include <cstdint>
#include <vector>

namespace WabExportFile {

constexpr std::uint8_t kMagic[4] = {'O', 'M', 'E', 0};
constexpr std::uint8_t kRecordMarker = 0x01;
constexpr std::uint8_t kEndMarker = 0x00;

// Appends the property entry of value (tag, size, bytes; no value bytes
// for a type the file does not carry, PT_ERROR included).
void AppendProperty(std::vector<std::uint8_t>& out, const SPropValue& value);

// A property value read back from the file, with the memory its pointers
// point into. Move-only: the value points into its own buffers.
class DecodedValue {
public:
    DecodedValue() = default;
    DecodedValue(const DecodedValue&) = delete;
    DecodedValue& operator=(const DecodedValue&) = delete;

    // Builds the value of the entry's bytes. False when the bytes do not
    // hold what their type says (a string list whose counts or lengths
    // run past the entry) or when a fixed-size value is larger than 8
    // bytes (skipped: skipped is set, the result is true).
    bool Decode(ULONG tag, const std::uint8_t* bytes, std::uint32_t size, bool& skipped);
    const SPropValue& Value() const { return m_value; }

private:
    SPropValue m_value{};
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::vector<std::uint8_t>> m_strings;
    std::vector<void*> m_list;
};

} // namespace WabExportFile
