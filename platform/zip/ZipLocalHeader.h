#pragma once
// The local header that precedes an entry's data.
#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipEntry.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace zip {

// Entries this large get a Zip64 extra in their local header, sizes being
// final only after compression.
inline constexpr std::uint64_t Zip64Threshold = 0xFF000000u;

// The fields local and central headers share, from "version needed" to the
// uncompressed size (the reader stands at "version needed").
inline void ReadSharedHeaderFields(ByteReader& r, ZipEntry& e)
{
    e.versionNeeded = r.U16();
    e.flags = r.U16();
    e.method = r.U16();
    std::uint16_t time = r.U16(), date = r.U16();
    e.dosTime = (std::uint32_t{date} << 16) | time;
    e.crc = r.U32();
    e.compressedSize = r.U32();
    e.uncompressedSize = r.U32();
}

// The Info-ZIP Unicode path field: UTF-8 names carry it beside flag bit 11,
// since some readers honour only one of the two.
inline std::vector<std::uint8_t> UnicodePathExtra(const std::string& raw)
{
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.U16(ExtraUnicodePath);
    w.U16(static_cast<std::uint16_t>(5 + raw.size()));
    out.push_back(1);
    w.U32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()))));
    w.Bytes(raw.data(), raw.size());
    return out;
}

// With FlagDataDescriptor set the CRC and sizes are left 0 (a descriptor
// after the data carries them).
inline std::vector<std::uint8_t> BuildLocalHeader(const ZipEntry& e, std::uint16_t flags, bool zip64)
{
    const bool deferred = (flags & FlagDataDescriptor) != 0;
    std::vector<std::uint8_t> out;
    out.reserve(LocalHeaderSize + e.rawName.size() + 20);
    ByteWriter w(out);
    w.U32(SigLocal);
    w.U16(zip64 ? std::max<std::uint16_t>(e.versionNeeded, 45) : e.versionNeeded);
    w.U16(flags);
    w.U16(e.method);
    w.U16(static_cast<std::uint16_t>(e.dosTime));
    w.U16(static_cast<std::uint16_t>(e.dosTime >> 16));
    w.U32(deferred ? 0 : e.crc);
    w.U32(zip64 ? Max32 : deferred ? 0 : static_cast<std::uint32_t>(e.compressedSize));
    w.U32(zip64 ? Max32 : deferred ? 0 : static_cast<std::uint32_t>(e.uncompressedSize));
    w.U16(static_cast<std::uint16_t>(e.rawName.size()));
    std::vector<std::uint8_t> unicode;
    if ((flags & FlagUtf8) && e.rawName.size() + 9 <= Max16)
        unicode = UnicodePathExtra(e.rawName);
    w.U16(static_cast<std::uint16_t>((zip64 ? 20 : 0) + unicode.size()));
    w.Bytes(e.rawName.data(), e.rawName.size());
    w.Bytes(unicode.data(), unicode.size());
    if (zip64) {
        w.U16(ExtraZip64);
        w.U16(16);
        w.U64(deferred ? 0 : e.uncompressedSize);
        w.U64(deferred ? 0 : e.compressedSize);
    }
    return out;
}

// The header written ahead of its data until the sizes are known: CRC 0 and
// sizes 0xFFFFFFFF with no Zip64 field (a Zip64 header holds zero sizes),
// which no complete entry has, so a directory rebuilt from the local headers
// after a crash stops there. Same length as the final header.
inline std::vector<std::uint8_t> BuildPendingLocalHeader(const ZipEntry& e, std::uint16_t flags, bool zip64)
{
    ZipEntry pending = e;
    pending.crc = 0;
    pending.compressedSize = pending.uncompressedSize = 0;
    std::vector<std::uint8_t> out = BuildLocalHeader(pending, flags, zip64);
    if (!zip64 && !(flags & FlagDataDescriptor)) {
        PutU32At(out.data() + 18, Max32);
        PutU32At(out.data() + 22, Max32);
    }
    return out;
}

} // namespace zip
