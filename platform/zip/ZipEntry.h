#pragma once
// One entry of an archive's central directory, as the kit keeps it in memory.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zip {

enum ZipMethod : std::uint16_t {
    MethodStored = 0,
    MethodDeflate = 8,
    MethodBzip2 = 12,
};

enum ZipFlags : std::uint16_t {
    FlagEncrypted = 0x0001,
    FlagDataDescriptor = 0x0008,
    FlagStrongEncryption = 0x0040,
    FlagUtf8 = 0x0800,
};

struct ZipEntry {
    std::wstring name;              // path with backslashes; folders end with one
    std::string rawName;            // the stored bytes (forward slashes)
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = MethodStored;
    std::uint32_t dosTime = 0;      // DOS date in the high word, time in the low word
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;   // with the 12-byte encryption header
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::vector<std::uint8_t> extra;    // central extra fields other than Zip64's
    std::string comment;

    bool IsFolder() const;
    bool IsEncrypted() const { return (flags & FlagEncrypted) != 0; }
    // Windows file attributes, translated from Unix modes for archives made there.
    DWORD GetAttributes() const;
    // The modification time (the DOS time is local time) as a UTC FILETIME.
    FILETIME GetModificationTime() const;
};

// UTC FILETIME to DOS date/time in local time (1980-01-01 for earlier times).
std::uint32_t FileTimeToDos(const FILETIME& utc);

} // namespace zip
