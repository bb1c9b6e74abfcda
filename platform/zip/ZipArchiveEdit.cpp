// Changes to existing entries: rename, attributes, time, removal and the
// compaction that reclaims the space removals leave behind.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipLocalHeader.h"
#include "platform/zip/ZipNames.h"

#include <algorithm>

namespace zip {

namespace {

constexpr DWORD StoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// A data descriptor is kept only where the encryption check byte depends on
// it; everywhere else the sizes go into the rewritten local header.
std::uint16_t CopiedFlags(std::uint16_t flags)
{
    if ((flags & FlagDataDescriptor) && !(flags & FlagEncrypted))
        flags &= ~FlagDataDescriptor;
    return flags;
}

// Walks the fields of an extra block, each a 2-byte tag, a 2-byte length and the content, and
// keeps those with another tag. Bytes 75 70 05 00 read as tag 0x7075 with length 5, so the next
// field starts 9 bytes on.
void DropExtra(std::vector<std::uint8_t>& extra, std::uint16_t id)
{
    std::vector<std::uint8_t> kept;
    // A tail shorter than the 4-byte field header cannot be a field and is dropped.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        std::uint16_t tag = static_cast<std::uint16_t>(extra[at] | (extra[at + 1] << 8));
        std::size_t length = static_cast<std::size_t>(extra[at + 2] | (extra[at + 3] << 8));
        // A length that runs past the end is cut there, so the copy stays inside the block.
        std::size_t next = std::min(extra.size(), at + 4 + length);
        if (tag != id)
            kept.insert(kept.end(), extra.begin() + static_cast<std::ptrdiff_t>(at),
                        extra.begin() + static_cast<std::ptrdiff_t>(next));
        at = next;
    }
    extra.swap(kept);
}

// Deletes a scratch file unless it was committed.
class TempFileGuard {
public:
    explicit TempFileGuard(std::wstring path) : m_path(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    // An empty path tells the destructor that there is nothing to delete.
    void Commit() { m_path.clear(); }

private:
    std::wstring m_path;
};

} // namespace

// Copies an entry's data as it is, without decoding or decrypting it, behind a newly built header.
// It reads from m_file through the entry's current offset, while target may be m_file or another
// file. On success, written is the length of the whole record.
void ZipArchive::CopyRecord(const ZipEntry& entry, const std::string& rawName, std::uint16_t flags,
                            win32::File& target, std::uint64_t offset, std::uint64_t& written)
{
    const std::uint64_t start = DataStart(entry);
    // Both headers are built from the same values, so the final one exactly covers the pending
    // one.
    const bool zip64 = entry.compressedSize >= Zip64Threshold || entry.uncompressedSize >= Zip64Threshold;
    ZipEntry copy = entry;
    copy.rawName = rawName;
    std::vector<std::uint8_t> out = BuildPendingLocalHeader(copy, flags, zip64);
    WriteAt(target, offset, out.data(), out.size());
    written = out.size();

    // The added 1 keeps the buffer from being empty for an entry without data.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(DefaultBufferSize,
                                                                                       entry.compressedSize + 1)));
    std::uint64_t left = entry.compressedSize;
    while (left > 0) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
        ReadAt(start + (entry.compressedSize - left), buffer.data(), count);
        WriteAt(target, offset + written, buffer.data(), count);
        written += count;
        left -= count;
        Progress(CallbackGet, count);
    }
    out = BuildLocalHeader(copy, flags, zip64);
    // Written after the data, so an interrupted copy keeps its pending header.
    WriteAt(target, offset, out.data(), out.size());
    // The descriptor takes 16 bytes, or 24 with ZIP64, whose two sizes are 8 bytes each.
    if (flags & FlagDataDescriptor) {
        out.clear();
        ByteWriter w(out);
        w.U32(SigDescriptor);
        w.U32(entry.crc);
        if (zip64) {
            w.U64(entry.compressedSize);
            w.U64(entry.uncompressedSize);
        } else {
            w.U32(static_cast<std::uint32_t>(entry.compressedSize));
            w.U32(static_cast<std::uint32_t>(entry.uncompressedSize));
        }
        WriteAt(target, offset + written, out.data(), out.size());
        written += out.size();
    }
}

// Overwrites the name in place when nothing else in the record has to move; otherwise appends a
// copy under the new name and leaves the old record as dead space. It works on a copy of the
// entry, stored back only once the writes have succeeded.
void ZipArchive::RenameFile(std::size_t index, const std::wstring& newName)
{
    CheckWritable();
    ZipEntry entry = GetEntry(index);
    std::wstring name = newName;
    std::replace(name.begin(), name.end(), L'/', L'\\');
    if (entry.IsFolder() && (name.empty() || name.back() != L'\\'))
        name += L'\\';
    if (!IsSafeName(name) || !IsSafeName(entry.name))
        throw ZipException(ZipError::BadName, "entry name refused");
    // A match with the entry itself is no conflict.
    std::int64_t other = FindFile(name);
    if (other != EntryNotFound && static_cast<std::size_t>(other) != index)
        throw ZipException(ZipError::FileError, "an entry of that name exists", ERROR_ALREADY_EXISTS, name);
    bool utf8 = false;
    std::string raw = EncodeName(name, utf8);
    if (raw.size() > Max16)
        throw ZipException(ZipError::BadName, "entry name too long");
    std::uint16_t flags = static_cast<std::uint16_t>((entry.flags & ~FlagUtf8) | (utf8 ? FlagUtf8 : 0));
    Begin(CallbackRename, entry.compressedSize);

    std::uint8_t header[LocalHeaderSize];
    ReadAt(entry.localHeaderOffset, header, sizeof(header));
    ByteReader r(header, sizeof(header));
    // In place needs a name of the same byte length in both headers, no local extra field and no
    // UTF-8 name. "a.txt" to "b.txt" can be overwritten, while "ab.txt" is a byte longer and needs
    // a copy.
    bool samePlace = r.U32() == SigLocal && raw.size() == entry.rawName.size() &&
                     header[26] + (header[27] << 8) == static_cast<int>(raw.size()) && header[28] == 0 &&
                     header[29] == 0 && !utf8;
    if (samePlace) {
        // Starts from the flags in the local header and clears just the UTF-8 bit, so a data
        // descriptor that still follows the data stays announced.
        std::uint16_t localFlags = static_cast<std::uint16_t>((header[6] | (header[7] << 8)) & ~FlagUtf8);
        std::uint8_t flagBytes[2] = {static_cast<std::uint8_t>(localFlags), static_cast<std::uint8_t>(localFlags >> 8)};
        m_dirty = true;
        WriteAt(m_file, entry.localHeaderOffset + 6, flagBytes, 2);
        WriteAt(m_file, entry.localHeaderOffset + LocalHeaderSize, raw.data(), raw.size());
    } else {
        flags = CopiedFlags(flags);
        std::uint64_t written = 0;
        m_dirty = true;
        try {
            CopyRecord(entry, raw, flags, m_file, m_dataEnd, written);
        } catch (...) {
            RestoreDirectory();   // the copy went where the directory was
            throw;
        }
        // Moved only after the copy is complete; until then the entry still points to its old
        // record.
        entry.localHeaderOffset = m_dataEnd;
        m_dataEnd += written;
    }
    Progress(CallbackRename, entry.compressedSize);
    entry.flags = flags;
    entry.name = name;
    entry.rawName = raw;
    // The old field holds the old name and would contradict the new one.
    DropExtra(entry.extra, ExtraUnicodePath);
    if (utf8 && raw.size() + 9 <= Max16) {
        std::vector<std::uint8_t> unicode = UnicodePathExtra(raw);
        entry.extra.insert(entry.extra.end(), unicode.begin(), unicode.end());
    }
    m_entries[index] = std::move(entry);
    RebuildIndex();
    Changed();
}

// Attributes are kept only in the central directory, so nothing is written to the record here.
void ZipArchive::SetAttributes(std::size_t index, DWORD attributes)
{
    CheckWritable();
    GetEntry(index);
    ZipEntry& entry = m_entries[index];
    DWORD stored = attributes & StoredAttributes;
    // The folder bit follows the entry, not the caller, so a folder cannot become a file this way.
    if (entry.IsFolder())
        stored |= FILE_ATTRIBUTE_DIRECTORY;
    entry.externalAttributes = stored;
    // Clears the host byte so the attributes are read as MS-DOS ones: 0x0314 becomes 0x0014.
    entry.versionMadeBy = static_cast<std::uint16_t>(entry.versionMadeBy & 0xFF);
    Changed();
}

void ZipArchive::SetModificationTime(std::size_t index, const FILETIME& utc)
{
    CheckWritable();
    GetEntry(index);
    ZipEntry& entry = m_entries[index];
    // With a data descriptor, the password check byte comes from the time instead of the CRC, so a
    // new time would make the right password fail.
    if (entry.IsEncrypted() && (entry.flags & FlagDataDescriptor))
        throw ZipException(ZipError::Unsupported, "the time of this encrypted entry guards its password check");
    std::uint32_t dos = FileTimeToDos(utc);
    std::uint8_t header[LocalHeaderSize];
    ReadAt(entry.localHeaderOffset, header, sizeof(header));
    if (ByteReader(header, 4).U32() != SigLocal)
        throw ZipException(ZipError::BadArchive, "local header missing");
    std::uint8_t bytes[4];
    PutU32At(bytes, dos);
    m_dirty = true;
    // Time and date are the four bytes at offset 10 of the local header. The entry is changed only
    // after this write, so both agree.
    WriteAt(m_file, entry.localHeaderOffset + 10, bytes, sizeof(bytes));
    entry.dosTime = dos;
    Changed();
}

void ZipArchive::RemoveFile(std::size_t index)
{
    RemoveFiles({index});
}

// Takes entries out of the list only; their data stays in the file until Compact.
void ZipArchive::RemoveFiles(std::vector<std::size_t> indices)
{
    CheckWritable();
    std::sort(indices.begin(), indices.end());
    // The merge below and the size passed to reserve both need sorted indices without duplicates:
    // {3, 1, 3} becomes {1, 3}.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // After sorting, the last index is the largest, so looking it up covers the others.
    if (!indices.empty())
        GetEntry(indices.back());
    Begin(CallbackDelete, indices.size());
    std::vector<ZipEntry> kept;
    kept.reserve(m_entries.size() - indices.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (next < indices.size() && indices[next] == i)
            ++next;
        else
            kept.push_back(std::move(m_entries[i]));
    }
    m_entries.swap(kept);
    RebuildIndex();
    Progress(CallbackDelete, indices.size());
    Changed();
}

// Builds a complete new archive next to the old one and then moves it into place, so the old file
// stays whole until the move.
void ZipArchive::Compact()
{
    CheckWritable();
    const std::wstring tempPath = m_path + L".compact~";
    win32::File temp;
    if (!temp.Create(tempPath, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS))
        ZipException::ThrowLastError("cannot create the compacted archive", tempPath);
    TempFileGuard guard(tempPath);

    // Works on a copy, so m_entries keeps the old offsets in case a step fails.
    std::vector<ZipEntry> moved = m_entries;
    std::uint64_t end = 0;
    Begin(CallbackSave, m_entries.size());
    for (ZipEntry& entry : moved) {
        std::uint64_t written = 0;
        entry.flags = CopiedFlags(entry.flags);
        CopyRecord(entry, entry.rawName, entry.flags, temp, end, written);
        // Set after the copy, because CopyRecord finds the data through the old offset.
        entry.localHeaderOffset = end;
        end += written;
    }
    const std::uint64_t oldEnd = m_dataEnd;
    // WriteCentralDirectory works on the members, so they are switched to the new file and offsets
    // first. If it fails, the same swaps switch them back.
    std::swap(m_file, temp);
    std::swap(m_entries, moved);
    m_dataEnd = end;
    try {
        WriteCentralDirectory();
        // The content should reach the disk before the move replaces the only other copy.
        if (!m_file.Flush())
            ZipException::ThrowLastError("cannot flush the compacted archive", tempPath);
    } catch (...) {
        std::swap(m_file, temp);
        std::swap(m_entries, moved);
        m_dataEnd = oldEnd;
        throw;
    }
    // Both handles must be closed, as Windows will not replace or move these files while they are
    // open this way. After the swap, temp holds the old archive.
    m_file.Close();
    temp.Close();
    if (!::MoveFileExW(tempPath.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved at once, since later calls may overwrite it.
        DWORD error = ::GetLastError();
        // The old archive is still in place, so its entries and data end are put back to match it.
        m_entries.swap(moved);
        m_dataEnd = oldEnd;
        m_file.Create(m_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
        throw ZipException(ZipError::FileError, "cannot replace the archive with its compacted copy", error,
                           m_path);
    }
    guard.Commit();
    m_dirty = false;
    if (!m_file.Create(m_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)) {
        DWORD error = ::GetLastError();
        // The compacted archive is complete on disk, but without a handle the object cannot go on
        // using it.
        ResetState();
        throw ZipException(ZipError::FileError, "cannot reopen the compacted archive", error, m_path);
    }
    m_fileSize = 0;
    m_file.GetSize(m_fileSize);
}

} // namespace zip
