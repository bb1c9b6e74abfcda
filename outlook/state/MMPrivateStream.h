#pragma once
// The little-endian record stream of every Outlook state file on the device
// (privpstg.ppi, privpmstg.ppi, mgrsstg.ppi): 32-bit integers, strings as a
// byte count and UTF-16LE text with its terminating zero, entry identifiers
// as a count and bytes. Every operation returns 0, or -1 on a short
// transfer. A stream serves one read or write of one file and does not own
// its handle.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class MMPrivateStream {
public:
    explicit MMPrivateStream(HANDLE file, int version = 0) : m_file(file), m_version(version) {}
    virtual ~MMPrivateStream() = default;

    // Format version of the data (0, 1 or 2); the readers of the mappings
    // set it from the file's signature, records consult it.
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    HANDLE GetFile() const { return m_file; }

    int ReadBytes(void* buffer, DWORD size);
    int WriteBytes(const void* buffer, DWORD size);
    int ReadInt32(std::int32_t* out);
    int WriteInt32(std::int32_t value);
    // Fails with -1 for a count that is negative, odd, below 2 or beyond the
    // bytes the file has left, before anything is allocated.
    int ReadString(std::wstring& out);
    int WriteString(const std::wstring& value);

    // Reads the number of records that follow, each at least minRecordBytes
    // long; a negative count, or one the rest of the file cannot hold, fails
    // with -1.
    int ReadCount(std::int32_t* out, std::int64_t minRecordBytes);
    // Bytes between the position and the end of the file; -1 when unknown.
    std::int64_t BytesLeft() const;

private:
    HANDLE m_file;
    int m_version;
};

// Reads a count and that many records of type Record (each by its Read),
// handing each one read to keep; the first failure's error, the failed
// record deleted.
template <class Record, class Keep>
int ReadRecords(MMPrivateStream& stream, std::int64_t minRecordBytes, Keep keep)
{
    std::int32_t count = 0;
    if (stream.ReadCount(&count, minRecordBytes) != 0)
        return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<Record>();
        const int result = record->Read(stream);
        if (result != 0)
            return result;
        keep(std::move(record));
    }
    return 0;
}

// Writes each record of a range of owning pointers; a missing one gives -3.
template <class Range>
int WriteRecords(MMPrivateStream& stream, const Range& records)
{
    for (const auto& record : records) {
        const int result = record ? record->Write(stream) : -3;
        if (result != 0)
            return result;
    }
    return 0;
}
