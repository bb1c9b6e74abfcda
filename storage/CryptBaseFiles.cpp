// The file operations of CryptBase: file to file (also in place), buffer to
// file and file to buffer. Files are streamed in large reads, but the cipher
// sees the data as the format's 1024-byte chunks: whole chunks without the
// final flag and the shorter last chunk, when there is one, with it, so the
// output does not depend on the read size. An empty last chunk never reaches
// the cipher (for the CryptoAPI ciphers that decides whether a padding block
// is written, and so it is part of the format). While the cipher works on
// one read, the previous ones are being written by a BackgroundWriter.
#include "storage/CryptBase.h"

#include "platform/win32/File.h"
#include "platform/win32/LongPath.h"
#include "storage/BackgroundWriter.h"
#include "storage/CryptResult.h"
#include "storage/ReplacementFile.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kKeptTargetAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

using Reader = std::function<HRESULT(BYTE* buffer, DWORD wanted, DWORD& got)>;
using Writer = BackgroundWriter::Writer;

Reader FileReader(win32::File& file)
{
    return [&file](BYTE* buffer, DWORD wanted, DWORD& got) {
        got = 0;
        while (got < wanted) {
            DWORD done = 0;
            if (!file.Read(buffer + got, wanted - got, done))
                return CryptResult::FromLastError();
            if (done == 0)
                break;
            got += done;
        }
        return S_OK;
    };
}

// Writes into the file and has the disk catch up beside the writes: every
// few dozen megabytes a thread of its own flushes what was written so far,
// so that the flush before the file replaces another finds little left to
// do, and no write waits for the disk meanwhile.
class FlushingFile {
public:
    explicit FlushingFile(win32::File& file) : m_file(file) {}
    FlushingFile(const FlushingFile&) = delete;
    FlushingFile& operator=(const FlushingFile&) = delete;
    ~FlushingFile() { Finish(); }

    HRESULT Write(const BYTE* data, DWORD count)
    {
        constexpr std::uint64_t kFlushEvery = 16u << 20;
        if (!m_file.Write(data, count))
            return CryptResult::FromLastError();
        m_unflushed += count;
        if (m_unflushed < kFlushEvery)
            return S_OK;
        m_unflushed = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (FAILED(m_result))
            return m_result;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                lock.unlock();
                // no thread to spare: the flush is made here
                return m_file.Flush() ? S_OK : CryptResult::FromLastError();
            }
        }
        m_requested = true;
        m_changed.notify_all();
        return S_OK;
    }

    // Ends the flushing thread after the flush in progress; its first failure.
    HRESULT Finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_requested || m_stop; });
            if (m_stop)
                return;
            m_requested = false;
            lock.unlock();
            const HRESULT hr = m_file.Flush() ? S_OK : CryptResult::FromLastError();
            lock.lock();
            if (SUCCEEDED(m_result))
                m_result = hr;
        }
    }

    win32::File& m_file;
    std::uint64_t m_unflushed = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_requested = false;
    bool m_stop = false;
    HRESULT m_result = S_OK;
    std::thread m_thread;
};

Writer FileWriter(FlushingFile& file)
{
    return [&file](const BYTE* data, DWORD count) { return file.Write(data, count); };
}

// Attributes of an existing target that an encryption puts back after
// replacing it (a read-only target stays read-only).
DWORD KeptAttributes(const std::wstring& target)
{
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kKeptTargetAttributes))
        return 0;
    return attributes;
}

HRESULT Truncated()
{
    return CryptResult::FromWin32(ERROR_FILE_CORRUPT);
}

// Threads that run the parts of a job beside the caller, kept for a whole
// file (starting a thread per read would cost more than it saves).
class PartHelpers {
public:
    using Part = std::function<HRESULT(unsigned part)>;

    // Throws std::system_error when not even one thread can be started.
    explicit PartHelpers(unsigned threads)
    {
        try {
            for (unsigned i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            if (m_threads.empty())
                throw;
        }
    }
    PartHelpers(const PartHelpers&) = delete;
    PartHelpers& operator=(const PartHelpers&) = delete;
    ~PartHelpers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Runs the parts 0..parts-1 on the helpers and here, each taken by
    // whichever thread is free first (so one thread the machine holds back
    // delays the job by one part at most); the first failure.
    HRESULT Run(unsigned parts, const Part& part)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_part = &part;
            m_parts = parts;
            m_next = 0;
            m_left = parts;
            m_result = S_OK;
            ++m_generation;
        }
        m_changed.notify_all();
        std::unique_lock<std::mutex> lock(m_mutex);
        TakeParts(lock);
        m_changed.wait(lock, [this] { return m_left == 0; });
        m_part = nullptr;
        return m_result;
    }

private:
    // Runs parts until none is left to take; called and left with the lock held.
    void TakeParts(std::unique_lock<std::mutex>& lock)
    {
        while (m_part && m_next < m_parts) {
            const unsigned index = m_next++;
            const Part* part = m_part;
            lock.unlock();
            const HRESULT hr = (*part)(index);
            lock.lock();
            if (FAILED(hr) && SUCCEEDED(m_result))
                m_result = hr;
            if (--m_left == 0)
                m_changed.notify_all();
        }
    }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (std::uint64_t seen = 0;;) {
            m_changed.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            TakeParts(lock);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const Part* m_part = nullptr;
    unsigned m_parts = 0;
    unsigned m_next = 0;
    unsigned m_left = 0;
    std::uint64_t m_generation = 0;
    HRESULT m_result = S_OK;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace

class CryptBase::Pipeline {
public:
    // Buffers in turn: one being filled, the others queued for writing.
    static constexpr std::size_t kBuffers = 6;

    // Pumps everything `read` gives through the cipher into `write`. A
    // decryption stops at plainSize and fails when it cannot reach it.
    static HRESULT Run(CryptBase& crypt, const Reader& read, const Writer& write, Direction direction,
                       DWORD plainSize)
    {
        const DWORD chunk = crypt.ChunkSize();
        const DWORD io = std::max(chunk, crypt.m_ioChunkSize - crypt.m_ioChunkSize % chunk);
        const DWORD capacity = io + crypt.m_blockSize;
        // One buffer while the data fits in one read; the others once the
        // writer thread starts.
        std::vector<BYTE> buffers[kBuffers];
        try {
            buffers[0].resize(capacity);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        DWORD total = 0;
        HRESULT hr = crypt.ResetStream();
        if (FAILED(hr))
            return hr;
        std::optional<PartHelpers> helpers;
        // Declared after the buffers: on an early return it waits for the
        // write in flight before the buffers go away.
        std::optional<BackgroundWriter> writer;
        for (std::size_t turn = 0;; turn = writer ? (turn + 1) % kBuffers : 0) {
            BYTE* const data = buffers[turn].data();
            DWORD got = 0;
            hr = read(data, io, got);
            if (FAILED(hr))
                return hr;
            const DWORD whole = got - got % chunk;
            const DWORD rest = got - whole;
            DWORD produced = 0;
            if (whole) {
                hr = CipherWholeChunks(crypt, data, whole, capacity, direction, helpers);
                if (FAILED(hr))
                    return hr;
                produced = whole;
            }
            if (rest) {
                DWORD count = rest;
                if (direction == Direction::Decrypt && rest % crypt.DecryptionUnit())
                    return Truncated();
                hr = direction == Direction::Encrypt ? crypt.Encrypt(data + whole, &count, capacity - whole, TRUE)
                                                     : crypt.Decrypt(data + whole, &count, TRUE);
                if (FAILED(hr))
                    return hr;
                produced += count;
            }
            bool last = got < io;
            if (direction == Direction::Decrypt) {
                if (produced > plainSize - total) {
                    produced = plainSize - total;
                    last = true;
                }
                total += produced;
            }
            if (!last && !writer) {
                try {
                    for (std::size_t i = 1; i < kBuffers; ++i)
                        buffers[i].resize(capacity);
                    writer.emplace(write, kBuffers - 1);
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                } catch (const std::system_error&) {
                    // no thread to spare: the writes are made here
                }
            }
            if (writer)
                hr = produced ? writer->Submit(data, produced) : S_OK;
            else if (produced)
                hr = write(data, produced);
            if (FAILED(hr))
                return hr;
            if (last)
                break;
        }
        if (writer && FAILED(hr = writer->Wait()))
            return hr;
        if (direction == Direction::Decrypt && total != plainSize)
            return Truncated();
        return S_OK;
    }

private:
    static HRESULT CipherRun(CryptBase& crypt, BYTE* data, DWORD length, DWORD room, Direction direction)
    {
        DWORD count = length;
        const HRESULT hr = direction == Direction::Encrypt ? crypt.Encrypt(data, &count, room, FALSE)
                                                           : crypt.Decrypt(data, &count, FALSE);
        if (FAILED(hr))
            return hr;
        return count == length ? S_OK : E_UNEXPECTED;
    }

    // Whole chunks without the final flag; spread over the helpers' threads
    // where the cipher allows it and the run is long enough to pay for them.
    static HRESULT CipherWholeChunks(CryptBase& crypt, BYTE* data, DWORD whole, DWORD capacity, Direction direction,
                                     std::optional<PartHelpers>& helpers)
    {
        constexpr DWORD kLeastPart = 64 * 1024;
        const DWORD chunk = crypt.ChunkSize();
        const unsigned threads = std::min<unsigned>(crypt.ChunkThreads(), whole / std::max(kLeastPart, chunk));
        if (threads >= 2 && !helpers) {
            try {
                helpers.emplace(threads - 1);
            } catch (const std::exception&) {
                // no threads to spare: the whole run is ciphered here
            }
        }
        if (threads < 2 || !helpers)
            return CipherRun(crypt, data, whole, capacity, direction);
        HRESULT hr = CipherRun(crypt, data, 0, capacity, direction);
        if (FAILED(hr))
            return hr;
        // Parts of about kLeastPart each, several to a thread.
        const DWORD chunks = whole / chunk;
        const unsigned parts = std::max<unsigned>(1, whole / std::max(kLeastPart, chunk));
        return helpers->Run(parts, [&](unsigned i) {
            const DWORD first = chunks * i / parts, last = chunks * (i + 1) / parts;
            const DWORD length = (last - first) * chunk;
            return CipherRun(crypt, data + first * chunk, length, length, direction);
        });
    }
};

HRESULT CryptBase::Transform(const wchar_t* sourcePath, const wchar_t* target, Direction direction, bool inPlace)
{
    const std::wstring source = win32::LongPath(sourcePath), longTarget = win32::LongPath(target);
    win32::File in;
    if (!in.OpenRead(source))
        return CryptResult::FromLastError();
    const std::uint16_t ownKind = CipherKind(GetAlgorithm());
    EncryptedFileHeader header = EncryptedFileHeader::Make(ownKind);
    if (direction == Direction::Encrypt) {
        std::uint64_t size = 0;
        if (!in.GetSize(size))
            return CryptResult::FromLastError();
        if (size > 0xFFFFFFFFull)
            return CryptResult::FromWin32(ERROR_FILE_TOO_LARGE);
        const DWORD attributes = ::GetFileAttributesW(source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            !in.GetTimes(&header.creationTime, &header.lastAccessTime, &header.lastWriteTime))
            return CryptResult::FromLastError();
        header.plainSize = static_cast<std::uint32_t>(size);
        header.plainAttributes = attributes;
    } else {
        if (FAILED(ReadHeader(in.Get(), header)))
            return E_FAIL;
        if (header.cipherKind != ownKind)
            return CryptResult::kAlgorithmMismatch;
    }

    ReplacementFile out(target);
    if (!out.Create())
        return CryptResult::FromLastError();
    if (direction == Direction::Encrypt) {
        // The header goes in last: a working file left by a crash never
        // looks like a complete encrypted file.
        const EncryptedFileHeader blank{};
        if (!out.File().Write(&blank, sizeof(blank)))
            return CryptResult::FromLastError();
    }
    FlushingFile flushing(out.File());
    HRESULT hr = Pipeline::Run(*this, FileReader(in), FileWriter(flushing), direction, header.plainSize);
    if (SUCCEEDED(hr))
        hr = flushing.Finish();
    if (FAILED(hr))
        return hr;
    in.Close();

    DWORD finalAttributes = 0;
    if (direction == Direction::Encrypt) {
        hr = WriteHeader(out.File().Get(), header);
        if (FAILED(hr))
            return hr;
        if (!inPlace)
            finalAttributes = KeptAttributes(longTarget);
    } else {
        // After the last write, so nothing moves them again; the flush of
        // Commit makes them durable with the data (one flush, not two).
        if (!out.File().SetTimes(&header.creationTime, &header.lastAccessTime, &header.lastWriteTime))
            return CryptResult::FromLastError();
        finalAttributes = header.plainAttributes ? header.plainAttributes : FILE_ATTRIBUTE_NORMAL;
    }
    if (!out.Commit())
        return CryptResult::FromLastError();
    if (finalAttributes)
        ::SetFileAttributesW(longTarget.c_str(), finalAttributes);
    return S_OK;
}

HRESULT CryptBase::EncryptFile(const wchar_t* source, const wchar_t* target)
{
    if (!source || !*source || !target || !*target)
        return E_INVALIDARG;
    return Transform(source, target, Direction::Encrypt, false);
}

HRESULT CryptBase::DecryptFile(const wchar_t* source, const wchar_t* target)
{
    if (!source || !*source || !target || !*target)
        return E_INVALIDARG;
    return Transform(source, target, Direction::Decrypt, false);
}

// The working copy lives beside the file rather than in tempFolder, so that
// the replacement is a rename on the same volume and the file is never
// missing or half-written. tempFolder is still required by the interface.
HRESULT CryptBase::EncryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder)
{
    if (!file || !*file || !tempFolder || !*tempFolder)
        return E_INVALIDARG;
    return Transform(file, file, Direction::Encrypt, true);
}

HRESULT CryptBase::DecryptFileInPlace(const wchar_t* file, const wchar_t* tempFolder)
{
    if (!file || !*file || !tempFolder || !*tempFolder)
        return E_INVALIDARG;
    return Transform(file, file, Direction::Decrypt, true);
}

HRESULT CryptBase::EncryptBufferToFile(const BYTE* data, DWORD length, const wchar_t* target)
{
    if ((!data && length) || !target || !*target)
        return E_INVALIDARG;
    ReplacementFile out(target);
    if (!out.Create())
        return CryptResult::FromLastError();
    EncryptedFileHeader header = EncryptedFileHeader::Make(CipherKind(GetAlgorithm()));
    header.plainSize = length;
    header.plainAttributes = FILE_ATTRIBUTE_NORMAL;
    const EncryptedFileHeader blank{};
    if (!out.File().GetTimes(&header.creationTime, &header.lastAccessTime, &header.lastWriteTime) ||
        !out.File().Write(&blank, sizeof(blank)))
        return CryptResult::FromLastError();
    DWORD offset = 0;
    const Reader fromMemory = [&](BYTE* buffer, DWORD wanted, DWORD& got) {
        got = std::min(wanted, length - offset);
        if (got)
            std::memcpy(buffer, data + offset, got);
        offset += got;
        return S_OK;
    };
    FlushingFile flushing(out.File());
    HRESULT hr = Pipeline::Run(*this, fromMemory, FileWriter(flushing), Direction::Encrypt, length);
    if (SUCCEEDED(hr))
        hr = flushing.Finish();
    if (FAILED(hr))
        return hr;
    hr = WriteHeader(out.File().Get(), header);
    if (FAILED(hr))
        return hr;
    const std::wstring longTarget = win32::LongPath(target);
    const DWORD kept = KeptAttributes(longTarget);
    if (!out.Commit())
        return CryptResult::FromLastError();
    if (kept)
        ::SetFileAttributesW(longTarget.c_str(), kept);
    return S_OK;
}

HRESULT CryptBase::DecryptFileToBuffer(const wchar_t* source, BYTE** buffer, DWORD* length)
{
    if (!source || !*source || !buffer || !length)
        return E_INVALIDARG;
    win32::File in;
    EncryptedFileHeader header;
    if (const HRESULT opened = OpenEncryptedFile(source, in, header); opened != S_OK)
        return opened;
    if (header.cipherKind != CipherKind(GetAlgorithm()))
        return CryptResult::kAlgorithmMismatch;
    // Every cipher's output is at least as long as its input: a header that
    // claims more than the body holds is damaged, and its size is never
    // allocated.
    std::uint64_t fileSize = 0;
    if (!in.GetSize(fileSize))
        return CryptResult::FromLastError();
    if (fileSize < sizeof(EncryptedFileHeader) || fileSize - sizeof(EncryptedFileHeader) < header.plainSize)
        return Truncated();
    BYTE* plain = new (std::nothrow) BYTE[header.plainSize ? header.plainSize : 1];
    if (!plain)
        return E_OUTOFMEMORY;
    *buffer = plain;
    *length = header.plainSize;
    DWORD offset = 0;
    const Writer intoMemory = [&](const BYTE* data, DWORD count) {
        const DWORD take = std::min(count, header.plainSize - offset);
        std::memcpy(plain + offset, data, take);
        offset += take;
        return S_OK;
    };
    return Pipeline::Run(*this, FileReader(in), intoMemory, Direction::Decrypt, header.plainSize);
}
