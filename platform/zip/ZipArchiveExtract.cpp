// Reading entry data: local header checks, decryption, decompression, and
// the size and CRC checks that decide success.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipCodec.h"
#include "platform/zip/ZipCrypto.h"
#include "platform/zip/ZipNames.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

namespace zip {

// Where an entry's data is read from and where its progress goes: the
// archive's own handle and the callback, or, for a worker of ExtractFiles,
// a handle of its own and a shared count the calling thread reports.
struct ZipArchive::ReadContext {
    win32::File& file;
    // Set together with stop or not at all: Decode looks at stop only when done is set, and then
    // without a null check.
    std::atomic<std::uint64_t>* done = nullptr;   // null: the callback, on this thread
    const std::atomic<bool>* stop = nullptr;
};

// Receives decoded data piece by piece. Decode passes on each piece before the final size and CRC
// checks, so whoever keeps the data must be ready to discard it when Decode throws.
class ZipDataSink {
public:
    virtual ~ZipDataSink() = default;
    virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
};

namespace {

// Lets TestFile run the whole of Decode, with its size and CRC checks, while keeping nothing.
class NullSink final : public ZipDataSink {
public:
    void Write(const std::uint8_t*, std::size_t) override {}
};

// Keeps references to the file and the path, so both must outlive the sink. Extract declares the
// file before the sink for that reason.
class FileSink final : public ZipDataSink {
public:
    FileSink(win32::File& file, const std::wstring& path) : m_file(file), m_path(path) {}
    void Write(const std::uint8_t* data, std::size_t size) override
    {
        // The cast to DWORD loses nothing, because Decode caps its output buffer at 64 MiB.
        if (!m_file.Write(data, static_cast<DWORD>(size)))
            ZipException::ThrowLastError("cannot write the extracted file", m_path);
    }

private:
    win32::File& m_file;
    const std::wstring& m_path;
};

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the missing levels from the top down by cutting the path at each backslash; the pass
// with i equal to the size handles the full path. For C:\a\b it skips C:, then creates C:\a and
// C:\a\b.
void CreateFolders(const std::wstring& path)
{
    if (IsFolder(path))
        return;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\')
            continue;
        std::wstring part = path.substr(0, i);
        if (part.empty() || part.back() == L':' || (part.size() == 2 && part == L"\\\\"))
            continue;
        // Failure is normal for a level that exists already, and another worker of ExtractFiles
        // may create the same level at the same moment. So only a level that is still no folder is
        // an error. The error code is fetched first because IsFolder makes a system call that can
        // replace it.
        if (!::CreateDirectoryW(part.c_str(), nullptr)) {
            DWORD error = ::GetLastError();
            if (!IsFolder(part))
                throw ZipException(ZipError::FileError, "cannot create a folder", error, part);
        }
    }
}

} // namespace

std::uint64_t ZipArchive::DataStart(const ZipEntry& entry)
{
    ReadContext own{m_file};
    return DataStart(entry, own);
}

// Finds the first data byte from the lengths in the local header, since its extra field may differ
// in size from the one in the central directory. With the header at 100, an 8-byte name and a
// 20-byte extra field, the data starts at 100 + 30 + 8 + 20 = 158.
std::uint64_t ZipArchive::DataStart(const ZipEntry& entry, ReadContext& context)
{
    // Compares by subtraction, so a huge offset cannot wrap around. The central directory starts
    // at m_dataEnd, and a local header must lie wholly before it.
    if (entry.localHeaderOffset > m_dataEnd || m_dataEnd - entry.localHeaderOffset < LocalHeaderSize)
        throw ZipException(ZipError::BadArchive, "entry offset out of range");
    std::uint8_t header[LocalHeaderSize];
    ReadAt(context.file, entry.localHeaderOffset, header, sizeof(header));
    ByteReader r(header, sizeof(header));
    if (r.U32() != SigLocal)
        throw ZipException(ZipError::BadArchive, "local header missing");
    // The signature and these 22 bytes lead to offset 26, where the name length and then the extra
    // length are stored.
    r.Skip(22);
    std::uint64_t start = entry.localHeaderOffset + LocalHeaderSize + r.U16();
    start += r.U16();
    if (start > m_dataEnd || entry.compressedSize > m_dataEnd - start)
        throw ZipException(ZipError::BadArchive, "entry data out of range");
    return start;
}

// Streams one entry into the sink and returns only if the size and CRC match; every failure is
// thrown. Checks that need no output come first, so a missing password or a bad offset is reported
// before the callback hears of the entry.
void ZipArchive::Decode(const ZipEntry& entry, std::size_t bufferSize, ZipDataSink& sink, ZipActions action,
                        ReadContext& context)
{
    if (entry.flags & FlagStrongEncryption)
        throw ZipException(ZipError::Unsupported, "strong encryption is not supported");
    std::unique_ptr<ZipDecoder> decoder = ZipDecoder::Create(entry.method);
    // The lower bound keeps tiny or zero requests workable, and the upper bound keeps the later
    // casts to uInt and DWORD in range.
    bufferSize = std::clamp<std::size_t>(bufferSize, 4096, std::size_t{64} << 20);
    const std::uint64_t start = DataStart(entry, context);
    std::uint64_t remaining = entry.compressedSize;
    // The seek follows DataStart, which reads through the same handle. From here on, the
    // encryption header and the data are read in sequence.
    if (!context.file.Seek(static_cast<std::int64_t>(start)))
        ZipException::ThrowLastError("cannot seek in the archive", m_path);

    std::unique_ptr<ZipCrypto> crypto;
    if (entry.IsEncrypted()) {
        if (!HasPassword())
            throw ZipException(ZipError::BadPassword, "the entry needs a password");
        // The encryption header is counted in compressedSize: an encrypted entry of 112 bytes
        // holds 100 bytes of data.
        if (remaining < 12)
            throw ZipException(ZipError::ShortData, "encryption header cut short");
        std::uint8_t twelve[12];
        ReadSome(context.file, twelve, sizeof(twelve));
        remaining -= 12;
        // The last header byte is compared with a known value: the top byte of the CRC, 0xA1 for
        // 0xA1B2C3D4, or the high byte of the DOS time when a data descriptor is used, as the CRC
        // was then not known at writing. One byte also matches about one wrong password in 256,
        // which then shows up as a data or CRC error.
        std::uint8_t check = (entry.flags & FlagDataDescriptor) ? static_cast<std::uint8_t>(entry.dosTime >> 8)
                                                                : static_cast<std::uint8_t>(entry.crc >> 24);
        // The cipher's keys change with every byte, so each entry needs a fresh object and the
        // header must go through it before the data.
        crypto = std::make_unique<ZipCrypto>(m_password);
        if (!crypto->CheckHeader(twelve, check))
            throw ZipException(ZipError::BadPassword, "wrong password");
    }

    // Workers skip this because ExtractFiles has announced the total for all files at once.
    if (!context.done)
        Begin(action, entry.uncompressedSize);
    // Small entries get small buffers. The added byte keeps this one from being empty when there
    // is no data.
    std::vector<std::uint8_t> in(static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, remaining + 1)));
    // The spare byte leaves room for output past the recorded size: an entry recorded as 10 bytes
    // gets 11, so an eleventh byte is noticed instead of being held back.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, entry.uncompressedSize + 1)));
    const bool stored = entry.method == MethodStored;
    const std::uint8_t* p = in.data();
    std::size_t avail = 0;
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (bool ended = false; !ended;) {
        // Refills only once the last block is used up, since unread input would be overwritten.
        // Blocks are decrypted in file order, as the cipher requires.
        if (avail == 0 && remaining > 0) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), remaining));
            ReadSome(context.file, in.data(), count);
            if (crypto)
                crypto->Decrypt(in.data(), count);
            p = in.data();
            avail = count;
            remaining -= count;
        }
        // Remembered to tell below whether the decoder took any input in this round.
        std::size_t availBefore = avail;
        std::size_t produced = decoder->Decode(p, avail, out.data(), out.size(), ended);
        if (produced > 0) {
            // Checked before the write, so surplus bytes never reach the sink. As total never
            // exceeds the recorded size, the subtraction cannot wrap.
            if (produced > entry.uncompressedSize - total)
                throw ZipException(ZipError::ShortData, "entry data runs past its recorded size");
            total += produced;
            crc = crc32(crc, out.data(), static_cast<uInt>(produced));
            sink.Write(out.data(), produced);
            // On the calling thread the callback is told directly. A worker adds to the shared
            // count and then, after the comma, looks at stop, so a cancelled run ends at the next
            // piece of output.
            if (!context.done)
                Progress(action, produced);
            else if (context.done->fetch_add(produced), context.stop->load())
                throw ZipException(ZipError::Aborted, "the operation was cancelled");
        }
        // Stored data carries no end mark, so it ends when its input is used up. For other
        // methods, a round that neither takes nor gives anything, with input at hand or none left
        // to read, can never get further; throwing here keeps the loop from running forever.
        if (stored && avail == 0 && remaining == 0)
            ended = true;
        else if (!ended && produced == 0 && avail == availBefore && (avail > 0 || remaining == 0))
            throw ZipException(ZipError::ShortData, "entry data ends early");
    }
    // Catches a stream that ends properly but too soon, for instance after 90 of 100 recorded
    // bytes.
    if (total != entry.uncompressedSize)
        throw ZipException(ZipError::ShortData, "entry data is shorter than its recorded size");
    if (static_cast<std::uint32_t>(crc) != entry.crc)
        throw ZipException(ZipError::BadCrc, "CRC mismatch");
}

// Folder entries have no data to decode, so they pass once their name is accepted.
void ZipArchive::TestFile(std::size_t index, std::size_t bufferSize)
{
    CheckReady();
    const ZipEntry entry = GetEntry(index);
    if (!IsSafeName(entry.name))
        throw ZipException(ZipError::BadName, "unsafe entry name");
    if (entry.IsFolder())
        return;
    NullSink sink;
    ReadContext own{m_file};
    Decode(entry, bufferSize, sink, CallbackTest, own);
}

void ZipArchive::ExtractFile(std::size_t index, const std::wstring& folder, bool fullPath, const wchar_t* newName,
                             std::size_t bufferSize)
{
    CheckReady();
    const ZipEntry entry = GetEntry(index);
    ReadContext own{m_file};
    Extract(entry, TargetPath(entry, folder, fullPath, newName), bufferSize, own);
}

std::wstring ZipArchive::TargetPath(const ZipEntry& entry, const std::wstring& folder, bool fullPath,
                                    const wchar_t* newName)
{
    if (!IsSafeName(entry.name))
        throw ZipException(ZipError::BadName, "unsafe entry name");
    std::wstring relative;
    if (newName && *newName) {
        relative = newName;
        if (!IsSafeName(relative))
            throw ZipException(ZipError::BadName, "unsafe target name");
    } else {
        relative = entry.name;
        while (!relative.empty() && relative.back() == L'\\')
            relative.pop_back();
        // For a name without a backslash the search gives npos, and npos + 1 is 0, so the whole
        // name is kept.
        if (!fullPath)
            relative = relative.substr(relative.find_last_of(L'\\') + 1);
    }
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    // With an empty folder the path stays relative to the current directory of the process.
    return base.empty() ? relative : base + L'\\' + relative;
}

// Writes one entry to disk, creating the folders above it as needed, so entries can be extracted
// in any order.
void ZipArchive::Extract(const ZipEntry& entry, const std::wstring& target, std::size_t bufferSize,
                         ReadContext& context)
{
    if (entry.IsFolder()) {
        CreateFolders(target);
        return;
    }
    std::size_t slash = target.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        CreateFolders(target.substr(0, slash));
    // A hidden or system file is replaced only by a create that names those
    // attributes too; the file keeps them unless the entry sets its own.
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    // A missing path or a folder gives 0, and the create below then uses FILE_ATTRIBUTE_NORMAL.
    const DWORD kept = existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY)
                           ? existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                           : 0;
    win32::File output;
    // Replaces an existing file at once, so a failed Decode leaves no file at the target, neither
    // old nor new.
    if (!output.Create(target, GENERIC_WRITE, 0, CREATE_ALWAYS, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
        ZipException::ThrowLastError("cannot create the extracted file", target);
    try {
        FileSink sink(output, target);
        Decode(entry, bufferSize, sink, CallbackExtract, context);
    } catch (...) {
        // Closed before the delete, because the file was opened without sharing and could not be
        // deleted while this handle is open.
        output.Close();
        ::DeleteFileW(target.c_str());
        throw;
    }
    // The time and the attributes in one call on the open file (zero
    // fields change nothing), not a second open by path.
    const FILETIME time = entry.GetModificationTime();
    // Set after the last write, which would otherwise change the modification time again.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.LowPart = time.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(time.dwHighDateTime);
    basic.FileAttributes = entry.GetAttributes() & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    ::SetFileInformationByHandle(output.Get(), FileBasicInfo, &basic, sizeof(basic));
    output.Close();
}

// Extracts many entries and returns the failures of single entries by index instead of throwing at
// the first. One damaged entry does not hold up the rest; only a cancelled operation stops the
// run.
std::vector<ZipEntryFailure> ZipArchive::ExtractFiles(const std::vector<std::size_t>& indices,
                                                      const std::wstring& folder, unsigned threads,
                                                      std::size_t bufferSize)
{
    CheckReady();
    std::vector<ZipEntryFailure> failures;
    std::vector<std::size_t> files;
    std::uint64_t total = 0;
    // Folders first, here: the files below them may come in any order.
    for (std::size_t index : indices) {
        const ZipEntry& entry = GetEntry(index);
        if (!entry.IsFolder()) {
            files.push_back(index);
            total += entry.uncompressedSize;
            continue;
        }
        try {
            ReadContext own{m_file};
            Extract(entry, TargetPath(entry, folder, true, nullptr), bufferSize, own);
        } catch (const ZipException& e) {
            failures.push_back({index, e});
        }
    }
    // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 1 and
    // limits large machines to 8.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // More threads than files would have nothing to do. With no files this gives 0, and no handle
    // is opened.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, files.size()));

    // Each worker reads through a handle of its own; where none can be
    // opened (or no thread started) the rest is done here, in order.
    std::vector<std::unique_ptr<win32::File>> handles;
    // A handle has a single file position, so two threads seeking and reading through the same one
    // would disturb each other.
    for (unsigned t = 0; t < threads && threads > 1; ++t) {
        auto handle = std::make_unique<win32::File>();
        if (!handle->Create(m_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN))
            break;
        handles.push_back(std::move(handle));
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
    std::vector<std::pair<std::size_t, ZipException>> workerFailures;
    // Run by each worker and once more by the calling thread. The atomic fetch_add gives each
    // position in files to exactly one of them, so no file is extracted twice.
    auto work = [&](ReadContext& context) {
        for (std::size_t k; !stop.load() && (k = next.fetch_add(1)) < files.size();) {
            const ZipEntry& entry = m_entries[files[k]];
            try {
                Extract(entry, TargetPath(entry, folder, true, nullptr), bufferSize, context);
            } catch (const ZipException& e) {
                // Cancellation ends the work for all threads, while any other error concerns this
                // entry alone.
                if (e.Error() == ZipError::Aborted)
                    stop = true;
                std::lock_guard<std::mutex> lock(mutex);
                workerFailures.push_back({files[k], e});
            } catch (const std::exception&) {
                // An exception that leaves a thread's function ends the process, so it is recorded
                // as a failure of this entry.
                std::lock_guard<std::mutex> lock(mutex);
                workerFailures.push_back(
                    {files[k], ZipException(ZipError::FileError, "out of memory", ERROR_NOT_ENOUGH_MEMORY)});
            }
        }
    };
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<ReadContext>> contexts;
    if (handles.size() > 1) {
        Begin(CallbackExtract, total);
        for (auto& handle : handles) {
            // Held by pointer so that a context keeps its address when the vector grows while
            // workers are using it.
            contexts.push_back(std::make_unique<ReadContext>(ReadContext{*handle, &done, &stop}));
            ReadContext* context = contexts.back().get();
            try {
                {
                    // Counted before the thread starts; otherwise the wait below could see 0 and
                    // finish while a worker is still starting.
                    std::lock_guard<std::mutex> lock(mutex);
                    ++running;
                }
                workers.emplace_back([&, context] {
                    work(*context);
                    std::lock_guard<std::mutex> lock(mutex);
                    --running;
                    finished.notify_all();
                });
            } catch (const std::system_error&) {
                // Takes back the count of the thread that did not start. Those already running
                // share out all the files among themselves.
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                break;
            }
        }
        // The callback is only ever called here, on the caller's thread.
        std::uint64_t reported = 0;
        for (bool last = false; !last;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Wakes every 50 ms to report, or at once when the last worker ends. The count is
                // read after this, so the final round still reports the last bytes.
                last = finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; });
            }
            const std::uint64_t now = done.load();
            if (now > reported && !stop.load()) {
                // The exception must not leave while threads are unjoined, since destroying a
                // joinable std::thread ends the process. It becomes the stop flag instead.
                try {
                    Progress(CallbackExtract, now - reported);
                } catch (const ZipException&) {
                    stop = true;
                }
                reported = now;
            }
        }
        // Workers use the handles, contexts and counters of this function, so all must end before
        // it returns.
        for (std::thread& worker : workers)
            worker.join();
    }
    // Finds nothing left after a normal threaded run, and does all the files when no workers were
    // used. Its context has no shared count, so Decode reports each entry by itself.
    ReadContext own{m_file};
    if (!stop.load())
        work(own);
    // The callback may cancel when no worker is left to notice, for instance at the last report.
    // The caller still gets an Aborted entry, under the first file's index.
    if (stop.load() && workerFailures.empty())
        workerFailures.push_back({files.empty() ? 0 : files.front(),
                                  ZipException(ZipError::Aborted, "the operation was cancelled")});
    for (auto& [index, error] : workerFailures)
        failures.push_back({index, std::move(error)});
    std::sort(failures.begin(), failures.end(),
              [](const ZipEntryFailure& a, const ZipEntryFailure& b) { return a.index < b.index; });
    return failures;
}

} // namespace zip
