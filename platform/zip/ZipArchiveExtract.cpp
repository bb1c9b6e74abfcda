// Reading entry data: local header checks, decryption, decompression, and
// the size and CRC checks that decide success.
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipBytes.h"
#include "platform/zip/ZipCodec.h"
#include "platform/zip/ZipCrypto.h"
#include "platform/zip/ZipNames.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace zip {

class ZipDataSink {
public:
    virtual ~ZipDataSink() = default;
    virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
};

namespace {

class NullSink final : public ZipDataSink {
public:
    void Write(const std::uint8_t*, std::size_t) override {}
};

class FileSink final : public ZipDataSink {
public:
    FileSink(win32::File& file, const std::wstring& path) : m_file(file), m_path(path) {}
    void Write(const std::uint8_t* data, std::size_t size) override
    {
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
    if (entry.localHeaderOffset > m_dataEnd || m_dataEnd - entry.localHeaderOffset < LocalHeaderSize)
        throw ZipException(ZipError::BadArchive, "entry offset out of range");
    std::uint8_t header[LocalHeaderSize];
    ReadAt(entry.localHeaderOffset, header, sizeof(header));
    ByteReader r(header, sizeof(header));
    if (r.U32() != SigLocal)
        throw ZipException(ZipError::BadArchive, "local header missing");
    r.Skip(22);
    std::uint64_t start = entry.localHeaderOffset + LocalHeaderSize + r.U16();
    start += r.U16();
    if (start > m_dataEnd || entry.compressedSize > m_dataEnd - start)
        throw ZipException(ZipError::BadArchive, "entry data out of range");
    return start;
}

void ZipArchive::Decode(const ZipEntry& entry, std::size_t bufferSize, ZipDataSink& sink, ZipActions action)
{
    if (entry.flags & FlagStrongEncryption)
        throw ZipException(ZipError::Unsupported, "strong encryption is not supported");
    std::unique_ptr<ZipDecoder> decoder = ZipDecoder::Create(entry.method);
    bufferSize = std::clamp<std::size_t>(bufferSize, 4096, std::size_t{64} << 20);
    const std::uint64_t start = DataStart(entry);
    std::uint64_t remaining = entry.compressedSize;
    if (!m_file.Seek(static_cast<std::int64_t>(start)))
        ZipException::ThrowLastError("cannot seek in the archive", m_path);

    std::unique_ptr<ZipCrypto> crypto;
    if (entry.IsEncrypted()) {
        if (!HasPassword())
            throw ZipException(ZipError::BadPassword, "the entry needs a password");
        if (remaining < 12)
            throw ZipException(ZipError::ShortData, "encryption header cut short");
        std::uint8_t twelve[12];
        ReadSome(twelve, sizeof(twelve));
        remaining -= 12;
        std::uint8_t check = (entry.flags & FlagDataDescriptor) ? static_cast<std::uint8_t>(entry.dosTime >> 8)
                                                                : static_cast<std::uint8_t>(entry.crc >> 24);
        crypto = std::make_unique<ZipCrypto>(m_password);
        if (!crypto->CheckHeader(twelve, check))
            throw ZipException(ZipError::BadPassword, "wrong password");
    }

    Begin(action, entry.uncompressedSize);
    std::vector<std::uint8_t> in(static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, remaining + 1)));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, entry.uncompressedSize + 1)));
    const bool stored = entry.method == MethodStored;
    const std::uint8_t* p = in.data();
    std::size_t avail = 0;
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (bool ended = false; !ended;) {
        if (avail == 0 && remaining > 0) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), remaining));
            ReadSome(in.data(), count);
            if (crypto)
                crypto->Decrypt(in.data(), count);
            p = in.data();
            avail = count;
            remaining -= count;
        }
        std::size_t availBefore = avail;
        std::size_t produced = decoder->Decode(p, avail, out.data(), out.size(), ended);
        if (produced > 0) {
            if (produced > entry.uncompressedSize - total)
                throw ZipException(ZipError::ShortData, "entry data runs past its recorded size");
            total += produced;
            crc = crc32(crc, out.data(), static_cast<uInt>(produced));
            sink.Write(out.data(), produced);
            Progress(action, produced);
        }
        if (stored && avail == 0 && remaining == 0)
            ended = true;
        else if (!ended && produced == 0 && avail == availBefore && (avail > 0 || remaining == 0))
            throw ZipException(ZipError::ShortData, "entry data ends early");
    }
    if (total != entry.uncompressedSize)
        throw ZipException(ZipError::ShortData, "entry data is shorter than its recorded size");
    if (static_cast<std::uint32_t>(crc) != entry.crc)
        throw ZipException(ZipError::BadCrc, "CRC mismatch");
}

void ZipArchive::TestFile(std::size_t index, std::size_t bufferSize)
{
    CheckReady();
    const ZipEntry entry = GetEntry(index);
    if (!IsSafeName(entry.name))
        throw ZipException(ZipError::BadName, "unsafe entry name");
    if (entry.IsFolder())
        return;
    NullSink sink;
    Decode(entry, bufferSize, sink, CallbackTest);
}

void ZipArchive::ExtractFile(std::size_t index, const std::wstring& folder, bool fullPath, const wchar_t* newName,
                             std::size_t bufferSize)
{
    CheckReady();
    const ZipEntry entry = GetEntry(index);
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
        if (!fullPath)
            relative = relative.substr(relative.find_last_of(L'\\') + 1);
    }
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    std::wstring target = base.empty() ? relative : base + L'\\' + relative;

    if (entry.IsFolder()) {
        CreateFolders(target);
        return;
    }
    std::size_t slash = target.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        CreateFolders(target.substr(0, slash));
    win32::File output;
    if (!output.Create(target, GENERIC_WRITE, 0, CREATE_ALWAYS))
        ZipException::ThrowLastError("cannot create the extracted file", target);
    try {
        FileSink sink(output, target);
        Decode(entry, bufferSize, sink, CallbackExtract);
        FILETIME time = entry.GetModificationTime();
        output.SetTimes(nullptr, nullptr, &time);
    } catch (...) {
        output.Close();
        ::DeleteFileW(target.c_str());
        throw;
    }
    output.Close();
    DWORD attributes = entry.GetAttributes() & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (attributes)
        ::SetFileAttributesW(target.c_str(), attributes);
}

} // namespace zip
