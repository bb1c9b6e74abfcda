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
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zip {

namespace {

// High byte 0 says the external attributes are MS-DOS ones, which is what NewEntry stores; the low
// byte 0x14, decimal 20, stands for format version 2.0.
constexpr std::uint16_t MadeByFat = 0x0014;
constexpr std::size_t MinParallelBlock = 128 * 1024;   // smaller blocks are not worth a thread
constexpr DWORD StoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// Passes the entry's own flags on, so the finished header carries the same flags as the pending
// one it replaces.
std::vector<std::uint8_t> LocalHeader(const ZipEntry& e, bool zip64)
{
    return BuildLocalHeader(e, e.flags, zip64);
}

// Reads the next piece of a source, never past the size it had when the add
// began (a source that grows, such as the archive itself, cannot run on).
DWORD ReadPiece(win32::File& file, std::vector<std::uint8_t>& buffer, std::uint64_t left, const std::wstring& path)
{
    // The cast cannot truncate: callers size the buffer at 64 MiB or less, well within a DWORD.
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), left));
    DWORD got = 0;
    // With nothing left to read, no call is made and 0 is returned, which callers take as the end.
    // A source that has shrunk ends the same way, with a read of 0 bytes.
    if (want > 0 && !file.Read(buffer.data(), want, got))
        ZipException::ThrowLastError("cannot read the file to add", path);
    return got;
}

// An extra pass over the source, needed only for encryption: the encryption header comes before
// the data and takes a byte of the CRC, so the CRC must be known before the first data byte is
// written.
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
    // The caller reads the same handle again to compress it, so it has to stand at the start.
    if (!file.Seek(0))
        ZipException::ThrowLastError("cannot read the file to add", path);
    return static_cast<std::uint32_t>(crc);
}

} // namespace

void ZipArchive::AddNewFile(const std::wstring& source, const std::wstring& name, int level,
                            std::size_t bufferSize)
{
    CheckWritable();
    // AddRecord sets this just before its first write. A failure before that, such as a missing
    // source or a refused name, leaves the archive untouched and nothing has to be restored.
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

// Streams one source into a record at m_dataEnd: read a round of pieces, compress them, encrypt
// the result, and write whenever a buffer is full. Members that describe the entries change only
// in Register at the end, so a throw on the way leaves the entry list as it was.
void ZipArchive::AddRecord(const std::wstring& source, const std::wstring& name, int level, std::size_t bufferSize,
                           bool& wrote)
{
    // Between 4 KiB and 64 MiB; a caller passing 0 gets 4096.
    bufferSize = std::clamp<std::size_t>(bufferSize, 4096, std::size_t{64} << 20);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &info))
        ZipException::ThrowLastError("cannot read the file to add", source);
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ZipEntry e = NewEntry(name, info);
    e.localHeaderOffset = m_dataEnd;

    std::vector<std::uint8_t> header;
    std::uint64_t recordSize = 0;
    if (folder) {
        Begin(CallbackAdd, 0);
        // A folder has no data, so its header is final at once and needs no pending form or patch.
        header = LocalHeader(e, false);
        // Set before the write, because even a write that fails halfway may have overwritten the
        // directory.
        m_dirty = wrote = true;
        WriteAt(m_file, e.localHeaderOffset, header.data(), header.size());
        recordSize = header.size();
    } else {
        win32::File input;
        // FILE_SHARE_WRITE lets a file be added while another program has it open for writing, so
        // its content may change between reads. The size limit in ReadPiece and the CRC comparison
        // below are there for that.
        if (!input.Create(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN))
            ZipException::ThrowLastError("cannot open the file to add", source);
        std::uint64_t size = 0;
        if (!input.GetSize(size))
            ZipException::ThrowLastError("cannot measure the file to add", source);
        const bool encrypt = HasPassword();
        // Decided from the source size before anything is compressed, since it fixes the length of
        // the header and the data is written right behind it.
        const bool zip64 = size >= Zip64Threshold;
        // An empty file is stored whatever the level, as deflating nothing would still produce a
        // few bytes.
        e.method = (level == 0 || size == 0) ? MethodStored : MethodDeflate;
        // Format versions: 4.5 for ZIP64, 2.0 for deflate or encryption, 1.0 for plain stored
        // data.
        e.versionNeeded = zip64 ? 45 : (e.method == MethodDeflate || encrypt) ? 20 : 10;
        if (encrypt)
            e.flags |= FlagEncrypted;
        // A small file gets a small buffer: 100 bytes give a chunk of 101 even if bufferSize is 1
        // MiB. The added 1 keeps the buffer from being empty for an empty file.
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
        // The output starts with the pending header, so a small file goes to disk with its header
        // in one write.
        std::vector<std::uint8_t> out(header);
        out.reserve(chunk + chunk / 2 + header.size() + 65536);
        if (crypto) {
            std::uint8_t twelve[12];
            // The top byte of the CRC becomes the check byte, 0xA1 for a CRC of 0xA1B2C3D4. The
            // twelve bytes belong to the entry's data and count in its compressed size.
            crypto->MakeHeader(twelve, static_cast<std::uint8_t>(expectedCrc >> 24));
            out.insert(out.end(), twelve, twelve + 12);
        }
        std::unique_ptr<ZipBlockDeflater> deflater;
        unsigned threads = 1;
        if (e.method == MethodDeflate) {
            // The chunk is already limited by the file size, so a file under 128 KiB never starts
            // extra threads, however large the buffer.
            if (chunk >= MinParallelBlock)
                threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
            deflater = std::make_unique<ZipBlockDeflater>(level, threads);
        }
        std::vector<ZipBlockDeflater::Block> blocks(threads);
        std::vector<std::vector<std::uint8_t>> pieces(threads);
        // Reuses the buffer already allocated; the other pieces get their memory when the loop
        // first fills them.
        pieces[0].swap(in);

        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t readTotal = 0, written = 0;
        bool started = false;
        // Writes what has gathered in out behind what is already on disk. The first call also
        // marks the archive as changed, and started later decides how the header is patched.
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
        // Each round fills up to one piece per thread, compresses them together and appends the
        // results in source order, so the number of threads does not affect the order of the data.
        for (bool eof = false; !eof;) {
            std::size_t count = 0;
            while (count < threads && !eof) {
                pieces[count].resize(chunk);
                DWORD got = ReadPiece(input, pieces[count], size - readTotal, source);
                readTotal += got;
                // Reaching the expected size ends the loop without another read. With 200000 bytes
                // and chunks of 65536, full reads give three pieces of 65536 and one of 3392, and
                // that fourth one is already marked as the last.
                eof = got == 0 || readTotal >= size;
                if (got > 0) {
                    blocks[count].data = pieces[count].data();
                    blocks[count].size = got;
                    // The CRC covers the plain source bytes, in reading order, before compression
                    // and encryption.
                    crc = crc32(crc, pieces[count].data(), got);
                    ++count;
                }
            }
            if (deflater)
                deflater->Compress(blocks, count, eof);
            // If the source shrank and the last round read nothing, count is 0 but the deflate
            // stream still has to be closed; its closing bytes are then taken from block 0.
            for (std::size_t i = 0; i < (deflater && eof ? std::max<std::size_t>(count, 1) : count); ++i) {
                std::size_t before = out.size();
                if (deflater)
                    out.insert(out.end(), blocks[i].output.begin(), blocks[i].output.end());
                else
                    out.insert(out.end(), blocks[i].data, blocks[i].data + blocks[i].size);
                // Only the bytes just appended are encrypted; what stands before them is the
                // header or already encrypted.
                if (crypto)
                    crypto->Encrypt(out.data() + before, out.size() - before);
                if (out.size() >= bufferSize)
                    drain();
                // Progress counts source bytes, so a closing block without source adds 0 and the
                // sum matches what was read.
                Progress(CallbackAdd, i < count ? blocks[i].size : 0);
            }
        }
        e.crc = static_cast<std::uint32_t>(crc);
        // The check byte already written came from the first pass. If the second pass saw other
        // content, the entry would fail its password check, so the add is given up.
        if (crypto && e.crc != expectedCrc)
            throw ZipException(ZipError::FileError, "the file changed while it was added", ERROR_LOCK_VIOLATION,
                               source);
        recordSize = written + out.size();
        e.uncompressedSize = readTotal;
        // Everything after the local header, the twelve encryption bytes included: data deflated
        // to 400 bytes gives 412 when encrypted.
        e.compressedSize = recordSize - header.size();
        // Data that does not compress can come out larger than its source, so a size just below
        // the ZIP64 threshold may still outgrow the 32-bit fields chosen at the start.
        if (!zip64 && (e.uncompressedSize >= Max32 || e.compressedSize >= Max32))
            throw ZipException(ZipError::FileError, "the file is too large for its entry header",
                               ERROR_FILE_TOO_LARGE, source);
        // Must be exactly as long as the pending header, or it would overwrite data or leave a
        // gap; hence the same flags and zip64 value.
        std::vector<std::uint8_t> patched = LocalHeader(e, zip64);
        // Once part of the record is on disk, the rest of the data goes out first and the header
        // last. If nothing was written yet, the header is patched in memory and the whole record
        // takes one write.
        if (started) {
            if (!out.empty())
                drain();
            WriteAt(m_file, e.localHeaderOffset, patched.data(), patched.size());
        } else {
            std::copy(patched.begin(), patched.end(), out.begin());
            drain();
        }
    }

    Register(std::move(e), recordSize);
}

// Fills in what follows from the name and the attributes alone. Method, sizes, CRC and offset are
// left to the caller. It changes no member, which matters because PrepareFile calls it from worker
// threads.
ZipEntry ZipArchive::NewEntry(const std::wstring& name, const WIN32_FILE_ATTRIBUTE_DATA& info)
{
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ZipEntry e;
    e.name = name;
    std::replace(e.name.begin(), e.name.end(), L'/', L'\\');
    // A trailing backslash is what marks a folder: "docs/img" becomes "docs\img\". A file whose
    // name ends in one is refused below, as it would read as a folder.
    if (folder && (e.name.empty() || e.name.back() != L'\\'))
        e.name += L'\\';
    if (!IsSafeName(e.name) || (!folder && e.name.back() == L'\\'))
        throw ZipException(ZipError::BadName, "entry name refused");
    bool utf8 = false;
    e.rawName = EncodeName(e.name, utf8);
    // The name length is a 16-bit field in the headers.
    if (e.rawName.size() > Max16)
        throw ZipException(ZipError::BadName, "entry name too long");
    e.versionMadeBy = MadeByFat;
    e.versionNeeded = 10;
    e.flags = utf8 ? FlagUtf8 : 0;
    // The extra field is the name plus 9 bytes: 4 for tag and length, 1 for its version and 4 for
    // a CRC of the name. If that does not fit in 16 bits, the UTF-8 flag alone marks the encoding.
    if (utf8 && e.rawName.size() + 9 <= Max16)
        e.extra = UnicodePathExtra(e.rawName);
    e.dosTime = FileTimeToDos(info.ftLastWriteTime);
    // Drops bits that describe the source volume rather than the file, such as compressed or
    // reparse point.
    e.externalAttributes = info.dwFileAttributes & StoredAttributes;
    return e;
}

// Makes a fully written record part of the archive. The record of a replaced entry stays in the
// file as dead space until Compact.
void ZipArchive::Register(ZipEntry&& e, std::uint64_t recordSize)
{
    m_dataEnd = e.localHeaderOffset + recordSize;
    std::int64_t existing = FindFile(e.name);
    if (existing != EntryNotFound) {
        // The new entry takes the old slot, so the other indices stay valid and m_folded and
        // m_index need no change.
        m_entries[static_cast<std::size_t>(existing)] = std::move(e);
    } else {
        m_entries.push_back(std::move(e));
        // Taken from the stored entry because e has been moved from. m_folded runs parallel to
        // m_entries, so both must grow together.
        m_folded.push_back(FoldName(m_entries.back().name));
        m_index.emplace(m_folded.back(), m_entries.size() - 1);
    }
    Changed();
}

// A file read and compressed ahead of its turn: the record AddRecord would
// write for it, less the offset, which is known only when its turn comes.
struct ZipArchive::PreparedFile {
    // Points into the caller's list, which stays valid because AddNewFiles joins its workers
    // before it returns.
    const ZipSource* source = nullptr;
    ZipEntry entry;
    std::vector<std::uint8_t> record;   // local header with the final sizes, then the data
    // Kept here so that the error surfaces on the writing thread at the file's own turn, and
    // failures are listed in source order.
    std::exception_ptr failure;
};

// Runs on a worker without the lock, so it works only on its own PreparedFile and leaves m_file,
// the entry list and the callbacks alone. It lets no exception out, because one leaving a thread
// would end the process.
void ZipArchive::PrepareFile(PreparedFile& file, int level, std::size_t bufferSize)
{
    try {
        const std::wstring& source = file.source->path;
        bufferSize = std::clamp<std::size_t>(bufferSize, 4096, std::size_t{64} << 20);
        win32::File input;
        if (!input.Create(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN))
            ZipException::ThrowLastError("cannot open the file to add", source);
        WIN32_FILE_ATTRIBUTE_DATA info{};
        if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &info))
            ZipException::ThrowLastError("cannot read the file to add", source);
        std::uint64_t size = 0;
        if (!input.GetSize(size))
            ZipException::ThrowLastError("cannot measure the file to add", source);
        ZipEntry& e = file.entry;
        e = NewEntry(file.source->name, info);
        // The same choices and the same blocks as AddRecord, so the bytes
        // are the same: deflate in chunks of the buffer size, each with the
        // 32 KiB before it as dictionary.
        e.method = (level == 0 || size == 0) ? MethodStored : MethodDeflate;
        // No ZIP64 or encryption case: only files of up to 32 MiB in archives without a password
        // come here. One that has grown past the 32-bit limits since then is caught below.
        e.versionNeeded = e.method == MethodDeflate ? 20 : 10;
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size + 1));
        std::vector<std::uint8_t> in(chunk);
        std::unique_ptr<ZipBlockDeflater> deflater;
        if (e.method == MethodDeflate)
            deflater = std::make_unique<ZipBlockDeflater>(level, 1);
        std::vector<ZipBlockDeflater::Block> blocks(1);
        std::vector<std::uint8_t> data;
        // Only a guess to save reallocations; data that compresses worse than by half still fits,
        // as the vector grows.
        data.reserve(static_cast<std::size_t>(e.method == MethodDeflate ? size / 2 + 1024 : size));
        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t readTotal = 0;
        for (bool eof = false; !eof;) {
            std::size_t count = 0;
            DWORD got = ReadPiece(input, in, size - readTotal, source);
            readTotal += got;
            eof = got == 0 || readTotal >= size;
            if (got > 0) {
                blocks[0].data = in.data();
                blocks[0].size = got;
                crc = crc32(crc, in.data(), got);
                count = 1;
            }
            if (deflater) {
                deflater->Compress(blocks, count, eof);
                if (count || eof)
                    data.insert(data.end(), blocks[0].output.begin(), blocks[0].output.end());
            } else if (count) {
                data.insert(data.end(), in.data(), in.data() + got);
            }
        }
        e.crc = static_cast<std::uint32_t>(crc);
        e.uncompressedSize = readTotal;
        e.compressedSize = data.size();
        if (e.uncompressedSize >= Max32 || e.compressedSize >= Max32)
            throw ZipException(ZipError::FileError, "the file is too large for its entry header",
                               ERROR_FILE_TOO_LARGE, source);
        file.record = LocalHeader(e, false);
        file.record.insert(file.record.end(), data.begin(), data.end());
    } catch (...) {
        file.record.clear();
        file.failure = std::current_exception();
    }
}

// Writes the record with its header pending first and patches the header
// after the data, as AddRecord does, so a walk of the local headers never
// takes a half-written record for a complete one.
void ZipArchive::WritePrepared(PreparedFile& file, bool& wrote)
{
    // A copy, so the prepared entry keeps no offset if the write fails.
    ZipEntry e = file.entry;
    e.localHeaderOffset = m_dataEnd;
    const std::vector<std::uint8_t> pending = BuildPendingLocalHeader(e, e.flags, false);
    const std::size_t headerSize = pending.size();
    // Keeps the finished header aside while the pending one takes its place in the record. The cut
    // is right only because both forms have the same length.
    std::vector<std::uint8_t> final(file.record.begin(), file.record.begin() + static_cast<std::ptrdiff_t>(headerSize));
    std::copy(pending.begin(), pending.end(), file.record.begin());
    Begin(CallbackAdd, e.uncompressedSize);
    m_dirty = wrote = true;
    WriteAt(m_file, e.localHeaderOffset, file.record.data(), file.record.size());
    WriteAt(m_file, e.localHeaderOffset, final.data(), final.size());
    Progress(CallbackAdd, e.uncompressedSize);
    const std::uint64_t recordSize = file.record.size();
    // Frees the compressed data as soon as it is on disk; its size had to be taken before.
    file.record = {};
    Register(std::move(e), recordSize);
}

// Workers compress small files in memory while the calling thread writes them strictly in source
// order, so only that thread touches the archive file and the entry list. A file that fails is
// reported with its index and the rest go on; an abort, or an exception of another type, ends the
// batch.
std::vector<ZipEntryFailure> ZipArchive::AddNewFiles(const std::vector<ZipSource>& sources, int level,
                                                     unsigned threads, std::size_t bufferSize)
{
    CheckWritable();
    // Files up to this size are compressed ahead in memory; the ones in
    // flight together hold at most kAheadBytes of source.
    constexpr std::uint64_t kAheadLimit = 32u << 20, kAheadBytes = 192u << 20;
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::uint64_t> sizes(sources.size(), ~std::uint64_t{0});   // ~0: added in turn by AddNewFile
    if (!HasPassword() && threads > 1) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            WIN32_FILE_ATTRIBUTE_DATA info{};
            // Folders and sources that cannot be queried keep ~0, so AddNewFile handles them in
            // their turn and reports the error there.
            if (!::GetFileAttributesExW(sources[i].path.c_str(), GetFileExInfoStandard, &info) ||
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
            if (size <= kAheadLimit)
                sizes[i] = size;
        }
    }
    std::vector<PreparedFile> prepared(sources.size());
    std::vector<char> ready(sources.size(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t queued = 0;          // next source a worker may take
    std::size_t turn = 0;            // source being written
    std::uint64_t ahead = 0;         // source bytes taken by workers and not yet written
    bool stop = false;
    // Call with the mutex held, since it moves queued past sources added in turn. With 170 MiB
    // ahead, a file of 20 MiB may start but one of 30 MiB has to wait. Files are taken in source
    // order, so those holding the budget are never behind one still waiting for it.
    auto admissible = [&] {
        while (queued < sources.size() && sizes[queued] == ~std::uint64_t{0})
            ++queued;
        return queued < sources.size() && (ahead == 0 || ahead + sizes[queued] <= kAheadBytes);
    };
    auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || admissible(); });
            if (stop)
                return;
            // Claimed and charged under the lock, so no two workers take the same file or overrun
            // the budget together.
            const std::size_t i = queued++;
            ahead += sizes[i];
            prepared[i].source = &sources[i];
            lock.unlock();
            PrepareFile(prepared[i], sources[i].level.value_or(level), bufferSize);
            lock.lock();
            ready[i] = 1;
            // Wakes all waiters, because the writer and the idle workers sleep on the same
            // condition variable.
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    // A worker in the middle of a file finishes it before it sees stop. All must be joined before
    // the locals they refer to go away.
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& w : workers)
            w.join();
        workers.clear();
    };
    for (unsigned t = 0; t < threads && threads > 1; ++t) {
        try {
            workers.emplace_back(worker);
        } catch (const std::system_error&) {
            // Carries on with the threads that did start; if there are none, every file is added
            // in turn.
            break;
        }
    }

    std::vector<ZipEntryFailure> failures;
    try {
        for (turn = 0; turn < sources.size(); ++turn) {
            const bool inTurn = sizes[turn] == ~std::uint64_t{0} || workers.empty();
            if (!inTurn) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ready[turn] != 0; });
            }
            try {
                if (inTurn) {
                    AddNewFile(sources[turn].path, sources[turn].name, sources[turn].level.value_or(level),
                               bufferSize);
                } else {
                    PreparedFile& file = prepared[turn];
                    if (file.failure)
                        std::rethrow_exception(file.failure);
                    bool wrote = false;
                    try {
                        WritePrepared(file, wrote);
                    } catch (...) {
                        if (wrote)
                            RestoreDirectory();
                        throw;
                    }
                }
            } catch (const ZipException& e) {
                // An abort is meant for the whole batch, not for this one file.
                if (e.Error() == ZipError::Aborted)
                    throw;
                failures.push_back({turn, e});
            }
            if (!inTurn) {
                std::lock_guard<std::mutex> lock(mutex);
                prepared[turn] = PreparedFile{};
                // Given back for failed files too; otherwise the budget would stay used up and the
                // workers could stall.
                ahead -= sizes[turn];
                changed.notify_all();
            }
        }
    } catch (...) {
        // Destroying a thread that was not joined ends the process, so this must come before the
        // exception leaves.
        finish();
        throw;
    }
    finish();
    return failures;
}

} // namespace zip
