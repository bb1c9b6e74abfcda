// Opening an archive whose directory is lost: an add that was cut off (the
// process killed, the device pulled, a close that wrote nothing) leaves the
// entries before it intact, each with its sizes in its local header, but
// the directory they were listed in overwritten. The walk below finds them
// again; a failed change puts the directory back before it reports.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipLocalHeader.h"
#include "platform/zip/ZipNames.h"

#include <zlib.h>

namespace zip {

namespace {

// What a local header says about the record it opens.
struct LocalRecord {
    ZipEntry entry;
    std::uint64_t dataEnd = 0;
};

// False when the record is not a complete entry: sizes deferred to a data
// descriptor, sizes still the placeholder of an add in progress, or data
// running past the end of the file.
bool ParseLocalRecord(const std::uint8_t* fixed, const std::vector<std::uint8_t>& variable, std::uint64_t offset,
                      std::uint64_t fileSize, LocalRecord& record)
{
    ByteReader r(fixed, LocalHeaderSize);
    r.Skip(4);
    ZipEntry& e = record.entry;
    ReadSharedHeaderFields(r, e);
    const std::uint16_t nameLength = r.U16(), extraLength = r.U16();
    if (nameLength == 0 || (e.flags & FlagDataDescriptor))
        return false;
    e.rawName.assign(reinterpret_cast<const char*>(variable.data()), nameLength);

    bool zip64 = false;
    std::wstring unicodeName;
    ByteReader extra(variable.data() + nameLength, extraLength);
    while (extra.Left() >= 4) {
        const std::uint16_t id = extra.U16(), length = extra.U16();
        if (length > extra.Left())
            return false;
        const std::uint8_t* body = extra.Bytes(length);
        if (id == ExtraZip64 && length >= 16) {
            ByteReader z(body, length);
            e.uncompressedSize = z.U64();
            e.compressedSize = z.U64();
            zip64 = true;
        } else if (id == ExtraUnicodePath && length > 5 && body[0] == 1) {
            uLong actual = crc32(0, reinterpret_cast<const Bytef*>(e.rawName.data()),
                                 static_cast<uInt>(e.rawName.size()));
            if (ByteReader(body + 1, 4).U32() == actual) {
                unicodeName = DecodeName(std::string(reinterpret_cast<const char*>(body + 5), length - 5u), true);
                ByteWriter w(e.extra);
                w.U16(id);
                w.U16(length);
                w.Bytes(body, length);
            }
        }
    }
    if (zip64 ? e.compressedSize == 0 && e.uncompressedSize == 0
              : e.compressedSize == Max32 || e.uncompressedSize == Max32)
        return false;
    const std::uint64_t dataStart = offset + LocalHeaderSize + nameLength + extraLength;
    if (dataStart > fileSize || e.compressedSize > fileSize - dataStart)
        return false;
    record.dataEnd = dataStart + e.compressedSize;
    e.localHeaderOffset = offset;
    e.name = !unicodeName.empty() && !(e.flags & FlagUtf8) ? unicodeName
                                                            : DecodeName(e.rawName, (e.flags & FlagUtf8) != 0);
    e.externalAttributes = e.IsFolder() ? FILE_ATTRIBUTE_DIRECTORY : 0;
    return true;
}

} // namespace

bool ZipArchive::StartsWithLocalHeader()
{
    if (m_fileSize < LocalHeaderSize)
        return false;
    std::uint8_t head[4];
    ReadAt(0, head, sizeof(head));
    return ByteReader(head, sizeof(head)).U32() == SigLocal;
}

void ZipArchive::RecoverFromLocalHeaders()
{
    std::vector<ZipEntry> entries;
    std::unordered_map<std::wstring, std::size_t> byName;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> variable;
    while (m_fileSize - offset >= LocalHeaderSize) {
        std::uint8_t fixed[LocalHeaderSize];
        ReadAt(offset, fixed, sizeof(fixed));
        ByteReader r(fixed, sizeof(fixed));
        if (r.U32() != SigLocal)
            break;
        r.Skip(22);
        const std::size_t variableLength = std::size_t{r.U16()} + r.U16();
        if (m_fileSize - offset - LocalHeaderSize < variableLength)
            break;
        variable.resize(variableLength);
        ReadAt(offset + LocalHeaderSize, variable.data(), variable.size());
        LocalRecord record;
        if (!ParseLocalRecord(fixed, variable, offset, m_fileSize, record))
            break;
        offset = record.dataEnd;
        // A later record of the same name replaced the earlier one.
        auto [at, added] = byName.emplace(FoldName(record.entry.name), entries.size());
        if (added)
            entries.push_back(std::move(record.entry));
        else
            entries[at->second] = std::move(record.entry);
    }
    m_entries = std::move(entries);
    m_comment.clear();
    m_dataEnd = offset;
    m_dirty = false;
    RebuildIndex();
}

void ZipArchive::RestoreDirectory() noexcept
{
    ZipActionCallback* callback = std::exchange(m_callback, nullptr);
    try {
        WriteCentralDirectory();
        m_file.Flush();
        m_dirty = false;
    } catch (...) {
        // The device is gone or full: the next open rebuilds the directory.
    }
    m_callback = callback;
}

} // namespace zip
