// Reading and writing the central directory and its end records.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipLocalHeader.h"
#include "platform/zip/ZipNames.h"

#include <zlib.h>

#include <algorithm>

namespace zip {

namespace {

// Has the same value as SigDescriptor; it is the position at the very start of the file that makes
// it a mark of a split archive.
constexpr std::uint32_t SigSpanMarker = 0x08074b50;
constexpr std::uint32_t SigSpanMarkerSingle = 0x30304b50;
constexpr std::uint16_t MadeByFat = 0x0014;   // MS-DOS host, format 2.0
// Compared with the high byte of versionMadeBy, which names the system the entry was made on.
constexpr unsigned HostUnix = 3;

[[noreturn]] void ThrowSplit()
{
    throw ZipException(ZipError::SplitArchive, "split or segmented archives are not supported");
}

// Takes the Zip64 extra block and the Unicode path (when it matches the raw
// name) out of a central extra field; the rest is kept for rewriting.
void ParseExtra(ZipEntry& entry, const std::uint8_t* data, std::size_t size, std::wstring& unicodeName)
{
    // The entry's sizes, offset and raw name must be set before this call, as they decide how the
    // blocks are read.
    ByteReader reader(data, size);
    // Each block is an id, a length and a body. Fewer than four bytes at the end cannot hold a
    // block and are dropped.
    while (reader.Left() >= 4) {
        std::uint16_t id = reader.U16();
        std::uint16_t length = reader.U16();
        if (length > reader.Left())
            throw ZipException(ZipError::BadArchive, "extra field runs past its entry");
        const std::uint8_t* body = reader.Bytes(length);
        if (id == ExtraZip64) {
            ByteReader z(body, length);
            // The block holds only the values whose 32-bit field is all ones, in this fixed order.
            // If only the offset is large, its first eight bytes are the offset, so reading a size
            // unasked would take the wrong number.
            if (entry.uncompressedSize == Max32)
                entry.uncompressedSize = z.U64();
            if (entry.compressedSize == Max32)
                entry.compressedSize = z.U64();
            if (entry.localHeaderOffset == Max32)
                entry.localHeaderOffset = z.U64();
            // Not kept in entry.extra, because WriteCentralDirectory builds a new Zip64 block and
            // the entry would end up with two.
            continue;
        }
        // The body is a version byte, a four-byte CRC and the name, so more than 5 bytes are
        // needed for a name of at least one byte.
        if (id == ExtraUnicodePath && length > 5 && body[0] == 1) {
            ByteReader u(body + 1, length - 1u);
            std::uint32_t nameCrc = u.U32();
            uLong actual = crc32(0, reinterpret_cast<const Bytef*>(entry.rawName.data()),
                                 static_cast<uInt>(entry.rawName.size()));
            // A different CRC means the raw name was changed after this block was written, so the
            // path in it is out of date.
            if (nameCrc == actual)
                unicodeName = DecodeName(std::string(reinterpret_cast<const char*>(body + 5), length - 5u), true);
        }
        ByteWriter(entry.extra).U16(id);
        ByteWriter(entry.extra).U16(length);
        ByteWriter(entry.extra).Bytes(body, length);
    }
}

} // namespace

// Finds the end record from the back of the file, lets a Zip64 record override its numbers, then
// loads the directory in one read. Entries are collected in a local vector, so m_entries is
// replaced only when all of them were read without error.
void ZipArchive::ReadCentralDirectory()
{
    std::uint64_t size = 0;
    if (!m_file.GetSize(size))
        ZipException::ThrowLastError("cannot measure the archive", m_path);
    m_fileSize = size;

    // The end record is followed by a comment of up to 65535 bytes and may be preceded by a Zip64
    // locator: 22 + 65535 + 20 = 65577 bytes at most.
    std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(size, EndSize + 0xFFFF + Locator64Size));
    std::vector<std::uint8_t> buffer(tail);
    ReadAt(size - tail, buffer.data(), tail);

    std::size_t at = tail;
    // Goes backwards from the last place where a whole record fits: with a tail of 100 bytes, the
    // first i tried is 78. A tail under 22 bytes skips the loop.
    for (std::size_t i = tail >= EndSize ? tail - EndSize + 1 : 0; i-- > 0;) {
        ByteReader probe(buffer.data() + i, tail - i);
        if (probe.U32() != SigEnd)
            continue;
        probe.Skip(16);
        // The signature bytes can also occur by chance, so a match counts only if its comment fits
        // in the file.
        if (i + EndSize + probe.U16() <= tail) {
            at = i;
            break;
        }
    }
    if (at == tail) {
        std::uint32_t first = 0;
        if (size >= 4) {
            std::uint8_t head[4];
            ReadAt(0, head, 4);
            first = ByteReader(head, 4).U32();
        }
        // No end record was found; the first bytes tell a part of a split archive from a file that
        // is no zip at all.
        if (first == SigSpanMarker || first == SigSpanMarkerSingle)
            ThrowSplit();
        throw ZipException(ZipError::BadArchive, "not a zip archive (no end of central directory)");
    }

    const std::uint64_t endPos = size - tail + at;
    ByteReader end(buffer.data() + at + 4, EndSize - 4);
    std::uint16_t disk = end.U16(), cdDisk = end.U16(), onDisk = end.U16();
    std::uint64_t count = end.U16();
    std::uint64_t cdSize = end.U32();
    std::uint64_t cdOffset = end.U32();
    std::uint16_t commentLength = end.U16();
    if (disk != 0 || cdDisk != 0 || onDisk != count)
        ThrowSplit();
    // The search above has already made sure that the comment lies within the buffer.
    m_comment.assign(reinterpret_cast<const char*>(buffer.data() + at + EndSize), commentLength);

    std::uint64_t cdLimit = endPos;
    // A Zip64 locator stands directly before the end record. Without its signature there, the
    // numbers read so far hold.
    if (endPos >= Locator64Size) {
        std::uint8_t locator[Locator64Size];
        ReadAt(endPos - Locator64Size, locator, sizeof(locator));
        ByteReader loc(locator, sizeof(locator));
        if (loc.U32() == SigLocator64) {
            std::uint32_t end64Disk = loc.U32();
            std::uint64_t end64Pos = loc.U64();
            std::uint32_t disks = loc.U32();
            if (end64Disk != 0 || disks > 1)
                ThrowSplit();
            // The first test keeps the subtraction in the second from wrapping. With the locator
            // at 1000, the 56-byte record may start at 944 at the latest.
            if (end64Pos > endPos - Locator64Size || endPos - Locator64Size - end64Pos < End64Size)
                throw ZipException(ZipError::BadArchive, "Zip64 end record out of range");
            std::uint8_t record[End64Size];
            ReadAt(end64Pos, record, sizeof(record));
            ByteReader r(record, sizeof(record));
            if (r.U32() != SigEnd64)
                throw ZipException(ZipError::BadArchive, "Zip64 end record missing");
            // Skips the record's own size, 8 bytes, and two version fields of 2 bytes each.
            r.Skip(12);
            std::uint32_t disk64 = r.U32(), cdDisk64 = r.U32();
            std::uint64_t onDisk64 = r.U64();
            count = r.U64();
            cdSize = r.U64();
            cdOffset = r.U64();
            if (disk64 != 0 || cdDisk64 != 0 || onDisk64 != count)
                ThrowSplit();
            cdLimit = end64Pos;
        }
    }
    if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset)
        throw ZipException(ZipError::BadArchive, "central directory out of range");
    // An entry takes at least 46 bytes, so a directory of 460 bytes holds 10 at most. This must
    // come before the reserve below, which would otherwise ask for as much memory as a damaged
    // count says.
    if (count > cdSize / CentralHeaderSize)
        throw ZipException(ZipError::BadArchive, "entry count does not fit the central directory");

    std::vector<std::uint8_t> cd(static_cast<std::size_t>(cdSize));
    ReadAt(cdOffset, cd.data(), cd.size());
    ByteReader r(cd.data(), cd.size());
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (r.U32() != SigCentral)
            throw ZipException(ZipError::BadArchive, "central directory entry damaged");
        ZipEntry e;
        e.versionMadeBy = r.U16();
        ReadSharedHeaderFields(r, e);
        std::uint16_t nameLength = r.U16(), extraLength = r.U16(), commentLen = r.U16();
        std::uint16_t entryDisk = r.U16();
        e.internalAttributes = r.U16();
        e.externalAttributes = r.U32();
        e.localHeaderOffset = r.U32();
        // All ones is accepted, as Zip64 uses it to say that the disk number is stored elsewhere.
        if (entryDisk != 0 && entryDisk != Max16)
            ThrowSplit();
        e.rawName.assign(reinterpret_cast<const char*>(r.Bytes(nameLength)), nameLength);
        std::wstring unicodeName;
        ParseExtra(e, r.Bytes(extraLength), extraLength, unicodeName);
        e.comment.assign(reinterpret_cast<const char*>(r.Bytes(commentLen)), commentLen);
        // Some Unix tools write UTF-8 names without setting the flag, so the bytes themselves are
        // looked at for that host. The Unicode path is used only when the raw name is not taken as
        // UTF-8.
        bool utf8 = (e.flags & FlagUtf8) != 0 || ((e.versionMadeBy >> 8) == HostUnix && LooksUtf8(e.rawName));
        e.name = !utf8 && !unicodeName.empty() ? unicodeName : DecodeName(e.rawName, utf8);
        entries.push_back(std::move(e));
    }
    m_entries = std::move(entries);
    // Entry data ends where the directory begins. DataStart checks against this limit, and
    // WriteCentralDirectory writes from here.
    m_dataEnd = cdOffset;
    m_dirty = false;
    RebuildIndex();
}

// Builds the directory and end records in memory and writes them in one go at m_dataEnd, over
// whatever follows the entry data.
void ZipArchive::WriteCentralDirectory()
{
    std::vector<std::uint8_t> out;
    out.reserve(m_entries.size() * 96 + 128);
    ByteWriter w(out);
    for (const ZipEntry& e : m_entries) {
        // The comparison includes Max32 itself, since that value in the field would be read as a
        // pointer to the Zip64 block.
        bool bigUncompressed = e.uncompressedSize >= Max32, bigCompressed = e.compressedSize >= Max32;
        bool bigOffset = e.localHeaderOffset >= Max32;
        std::vector<std::uint8_t> zip64;
        ByteWriter z(zip64);
        if (bigUncompressed)
            z.U64(e.uncompressedSize);
        if (bigCompressed)
            z.U64(e.compressedSize);
        if (bigOffset)
            z.U64(e.localHeaderOffset);
        // The 4 is the block's id and length: a large offset alone adds 4 + 8 = 12 bytes.
        std::size_t extraLength = e.extra.size() + (zip64.empty() ? 0 : 4 + zip64.size());
        w.U32(SigCentral);
        w.U16(e.versionMadeBy ? e.versionMadeBy : MadeByFat);
        // 45 stands for version 4.5 of the format, the first with Zip64.
        w.U16(zip64.empty() ? e.versionNeeded : std::max<std::uint16_t>(e.versionNeeded, 45));
        w.U16(e.flags);
        w.U16(e.method);
        w.U16(static_cast<std::uint16_t>(e.dosTime));
        w.U16(static_cast<std::uint16_t>(e.dosTime >> 16));
        w.U32(e.crc);
        w.U32(bigCompressed ? Max32 : static_cast<std::uint32_t>(e.compressedSize));
        w.U32(bigUncompressed ? Max32 : static_cast<std::uint32_t>(e.uncompressedSize));
        w.U16(static_cast<std::uint16_t>(e.rawName.size()));
        w.U16(static_cast<std::uint16_t>(extraLength));
        w.U16(static_cast<std::uint16_t>(e.comment.size()));
        w.U16(0);
        w.U16(e.internalAttributes);
        w.U32(e.externalAttributes);
        w.U32(bigOffset ? Max32 : static_cast<std::uint32_t>(e.localHeaderOffset));
        w.Bytes(e.rawName.data(), e.rawName.size());
        if (!zip64.empty()) {
            w.U16(ExtraZip64);
            w.U16(static_cast<std::uint16_t>(zip64.size()));
            w.Bytes(zip64.data(), zip64.size());
        }
        w.Bytes(e.extra.data(), e.extra.size());
        w.Bytes(e.comment.data(), e.comment.size());
    }
    // The size is taken before the end records are added to the same buffer, so it covers the
    // entries alone.
    const std::uint64_t cdOffset = m_dataEnd, cdSize = out.size(), count = m_entries.size();
    // Archives with 65534 entries can do without the Zip64 records; 65535 is already the marker
    // value and needs them.
    if (count >= Max16 || cdSize >= Max32 || cdOffset >= Max32) {
        std::uint64_t end64Pos = cdOffset + cdSize;
        w.U32(SigEnd64);
        // The size field leaves out the signature and itself, 12 bytes together, so it says 44.
        w.U64(End64Size - 12);
        w.U16(45);
        w.U16(45);
        w.U32(0);
        w.U32(0);
        w.U64(count);
        w.U64(count);
        w.U64(cdSize);
        w.U64(cdOffset);
        w.U32(SigLocator64);
        w.U32(0);
        w.U64(end64Pos);
        w.U32(1);
    }
    w.U32(SigEnd);
    w.U16(0);
    w.U16(0);
    // Values too large for the old fields are capped to all ones, which sends readers to the Zip64
    // record.
    w.U16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, Max16)));
    w.U16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, Max16)));
    w.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(cdSize, Max32)));
    w.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(cdOffset, Max32)));
    w.U16(static_cast<std::uint16_t>(m_comment.size()));
    w.Bytes(m_comment.data(), m_comment.size());

    WriteAt(m_file, cdOffset, out.data(), out.size());
    // Cuts off what remains of a longer earlier directory; its end record would otherwise lie
    // nearer the end of the file, where the search begins.
    if (!m_file.SetEnd())
        ZipException::ThrowLastError("cannot set the archive size", m_path);
    m_fileSize = cdOffset + out.size();
    Progress(CallbackSave, out.size());
}

} // namespace zip
