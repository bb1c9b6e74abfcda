// Adding files and folders: the entry is appended where the data ends, its
// local header patched once the sizes are known, and only then does it
// enter (or replace an entry in) the central directory.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipCodec.h"
#include "platform/zip/ZipCrypto.h"
#include "platform/zip/ZipLocalHeader.h"
#include "platform/zip/ZipNames.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace zip {

namespace {

constexpr std::uint16_t MadeByFat = 0x0014;
constexpr std::size_t MinParallelBlock = 128 * 1024;   // smaller blocks are not worth a thread
constexpr DWORD StoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

std::vector<std::uint8_t> LocalHeader(const ZipEntry& e, bool zip64)
{
    return BuildLocalHeader(e, e.flags, zip64);
}

// Reads the next piece of a source, never past the size it had when the add
// began (a source that grows, such as the archive itself, cannot run on).
DWORD ReadPiece(win32::File& file, std::vector<std::uint8_t>& buffer, std::uint64_t left, const std::wstring& path)
{
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), left));
    DWORD got = 0;
    if (want > 0 && !file.Read(buffer.data(), want, got))
        ZipException::ThrowLastError("cannot read the file to add", path);
    return got;
}

std::uint32_t CrcOfFile(win32::File& file, std::vector<std::uint8_t>& buffer, std::uint64_t size,
                        const std::wstring& path, const std::function<void(std::uint64_t)>& progress)
{
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t done = 0;;) {
        DWORD got = ReadPiece(file, buffer, size - done, path);
        if (got == 0)
            break;
        done += got;
        crc = crc32(crc, buffer.data(), got);
        progress(got);
    }
    if (!file.Seek(0))
        ZipException::ThrowLastError("cannot read the file to add", path);
    return static_cast<std::uint32_t>(crc);
}

} // namespace

void ZipArchive::AddNewFile(const std::wstring& source, const std::wstring& name, int level,
                            std::size_t bufferSize)
{
    CheckWritable();
    bool wrote = false;
    try {
        AddRecord(source, name, level, bufferSize, wrote);
    } catch (...) {
        // The new record went where the directory was: put it back, so that
        // the archive on disk stays readable whatever Close does next.
        if (wrote)
            RestoreDirectory();
        throw;
    }
}

void ZipArchive::AddRecord(const std::wstring& source, const std::wstring& name, int level, std::size_t bufferSize,
                           bool& wrote)
{
    bufferSize = std::clamp<std::size_t>(bufferSize, 4096, std::size_t{64} << 20);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &info))
        ZipException::ThrowLastError("cannot read the file to add", source);
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    ZipEntry e;
    e.name = name;
    std::replace(e.name.begin(), e.name.end(), L'/', L'\\');
    if (folder && (e.name.empty() || e.name.back() != L'\\'))
        e.name += L'\\';
    if (!IsSafeName(e.name) || (!folder && e.name.back() == L'\\'))
        throw ZipException(ZipError::BadName, "entry name refused");
    bool utf8 = false;
    e.rawName = EncodeName(e.name, utf8);
    if (e.rawName.size() > Max16)
        throw ZipException(ZipError::BadName, "entry name too long");
    e.versionMadeBy = MadeByFat;
    e.versionNeeded = 10;
    e.flags = utf8 ? FlagUtf8 : 0;
    if (utf8 && e.rawName.size() + 9 <= Max16)
        e.extra = UnicodePathExtra(e.rawName);
    e.dosTime = FileTimeToDos(info.ftLastWriteTime);
    e.externalAttributes = info.dwFileAttributes & StoredAttributes;
    e.localHeaderOffset = m_dataEnd;

    std::vector<std::uint8_t> header;
    std::uint64_t recordSize = 0;
    if (folder) {
        Begin(CallbackAdd, 0);
        header = LocalHeader(e, false);
        m_dirty = wrote = true;
        WriteAt(m_file, e.localHeaderOffset, header.data(), header.size());
        recordSize = header.size();
    } else {
        win32::File input;
        if (!input.Create(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN))
            ZipException::ThrowLastError("cannot open the file to add", source);
        std::uint64_t size = 0;
        if (!input.GetSize(size))
            ZipException::ThrowLastError("cannot measure the file to add", source);
        const bool encrypt = HasPassword();
        const bool zip64 = size >= Zip64Threshold;
        e.method = (level == 0 || size == 0) ? MethodStored : MethodDeflate;
        e.versionNeeded = zip64 ? 45 : (e.method == MethodDeflate || encrypt) ? 20 : 10;
        if (encrypt)
            e.flags |= FlagEncrypted;
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size + 1));
        std::vector<std::uint8_t> in(chunk);
        std::uint32_t expectedCrc = 0;
        std::unique_ptr<ZipCrypto> crypto;
        if (encrypt) {
            Begin(CallbackEncrypt, size);
            expectedCrc = CrcOfFile(input, in, size, source, [this](std::uint64_t n) { Progress(CallbackEncrypt, n); });
            crypto = std::make_unique<ZipCrypto>(m_password);
        }
        Begin(CallbackAdd, size);
        header = BuildPendingLocalHeader(e, e.flags, zip64);
        std::vector<std::uint8_t> out(header);
        out.reserve(chunk + chunk / 2 + header.size() + 65536);
        if (crypto) {
            std::uint8_t twelve[12];
            crypto->MakeHeader(twelve, static_cast<std::uint8_t>(expectedCrc >> 24));
            out.insert(out.end(), twelve, twelve + 12);
        }
        std::unique_ptr<ZipBlockDeflater> deflater;
        unsigned threads = 1;
        if (e.method == MethodDeflate) {
            if (chunk >= MinParallelBlock)
                threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
            deflater = std::make_unique<ZipBlockDeflater>(level, threads);
        }
        std::vector<ZipBlockDeflater::Block> blocks(threads);
        std::vector<std::vector<std::uint8_t>> pieces(threads);
        pieces[0].swap(in);

        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t readTotal = 0, written = 0;
        bool started = false;
        auto drain = [&] {
            if (started) {
                WriteAt(m_file, e.localHeaderOffset + written, out.data(), out.size());
            } else {
                m_dirty = wrote = true;
                WriteAt(m_file, e.localHeaderOffset, out.data(), out.size());
                started = true;
            }
            written += out.size();
            out.clear();
        };
        for (bool eof = false; !eof;) {
            std::size_t count = 0;
            while (count < threads && !eof) {
                pieces[count].resize(chunk);
                DWORD got = ReadPiece(input, pieces[count], size - readTotal, source);
                readTotal += got;
                eof = got == 0 || readTotal >= size;
                if (got > 0) {
                    blocks[count].data = pieces[count].data();
                    blocks[count].size = got;
                    crc = crc32(crc, pieces[count].data(), got);
                    ++count;
                }
            }
            if (deflater)
                deflater->Compress(blocks, count, eof);
            for (std::size_t i = 0; i < (deflater && eof ? std::max<std::size_t>(count, 1) : count); ++i) {
                std::size_t before = out.size();
                if (deflater)
                    out.insert(out.end(), blocks[i].output.begin(), blocks[i].output.end());
                else
                    out.insert(out.end(), blocks[i].data, blocks[i].data + blocks[i].size);
                if (crypto)
                    crypto->Encrypt(out.data() + before, out.size() - before);
                if (out.size() >= bufferSize)
                    drain();
                Progress(CallbackAdd, i < count ? blocks[i].size : 0);
            }
        }
        e.crc = static_cast<std::uint32_t>(crc);
        if (crypto && e.crc != expectedCrc)
            throw ZipException(ZipError::FileError, "the file changed while it was added", ERROR_LOCK_VIOLATION,
                               source);
        recordSize = written + out.size();
        e.uncompressedSize = readTotal;
        e.compressedSize = recordSize - header.size();
        if (!zip64 && (e.uncompressedSize >= Max32 || e.compressedSize >= Max32))
            throw ZipException(ZipError::FileError, "the file is too large for its entry header",
                               ERROR_FILE_TOO_LARGE, source);
        std::vector<std::uint8_t> patched = LocalHeader(e, zip64);
        if (started) {
            if (!out.empty())
                drain();
            WriteAt(m_file, e.localHeaderOffset, patched.data(), patched.size());
        } else {
            std::copy(patched.begin(), patched.end(), out.begin());
            drain();
        }
    }

    m_dataEnd = e.localHeaderOffset + recordSize;
    std::int64_t existing = FindFile(e.name);
    if (existing != EntryNotFound) {
        m_entries[static_cast<std::size_t>(existing)] = std::move(e);
    } else {
        m_entries.push_back(std::move(e));
        m_folded.push_back(FoldName(m_entries.back().name));
        m_index.emplace(m_folded.back(), m_entries.size() - 1);
    }
    Changed();
}

} // namespace zip
