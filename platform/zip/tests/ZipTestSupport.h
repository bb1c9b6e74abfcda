/*
 * Turns content into ZIP entries, lays them out as archive bytes and moves those bytes to and from
 * disk for the tests. Stored, Deflated and Bzipped each fill a RawEntry whose CRC and size match
 * the content. A test may then change single fields before BuildZip writes them out, and BuildZip
 * checks nothing, so contradictions reach the archive as they are. WriteBytes puts the result into
 * a TempFolder, and ReadBytes and Exists look at what an extraction left there. The folder and its
 * contents go away with the TempFolder object.
 */
#pragma once
// Scratch folders, file helpers and a raw archive writer that can build the
// entries the kit itself refuses to write (unsafe names, bzip2, wrong CRCs).
#include <windows.h>
#include <zlib.h>
#define BZ_EXPORT
#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

class TempFolder {
public:
    TempFolder()
    {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for the folders within one process.
        static int counter = 0;
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + L"zzip-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempFolder() { Remove(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

    // Works from the inside out, because RemoveDirectoryW takes only empty folders. Attributes are
    // reset first, as a read-only file cannot be deleted.
    static void Remove(const std::wstring& path)
    {
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                // Without this the recursion would enter the folder itself and then its parent.
                if (name == L"." || name == L"..")
                    continue;
                std::wstring full = path + L"\\" + name;
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    ::DeleteFileW(full.c_str());
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(path.c_str());
    }

private:
    std::wstring m_path;
};

inline void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS empties an existing file, so a shorter archive written over a longer one keeps
    // no old tail.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    ::CloseHandle(file);
}

inline std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // A missing file gives this text and an empty one gives "", so a failed comparison tells the
    // two apart.
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string out;
    char buffer[65536];
    DWORD done = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &done, nullptr) && done > 0)
        out.append(buffer, done);
    ::CloseHandle(file);
    return out;
}

inline bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Text that compresses, deterministic from a seed.
inline std::string SampleText(std::size_t size, unsigned seed)
{
    static const char* words[] = {"zip ", "archive ", "device ", "folder ", "entry ", "sync ", "data\n"};
    std::string out;
    // Unsigned arithmetic wraps at 32 bits, which keeps the sequence the same everywhere. The
    // words are picked from the upper half of the state, since the low bits of such a generator
    // repeat after few steps.
    std::uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 7];
    }
    // The loop may run past the size by part of a word; the cut makes the length exact.
    out.resize(size);
    return out;
}

inline std::uint32_t Crc(const std::string& data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                            static_cast<uInt>(data.size())));
}

// The fields need not agree with one another. The compressed size is not among them: BuildZip
// takes it from the length of the stored bytes.
struct RawEntry {
    std::string name;
    std::string stored;   // the bytes after the local header
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint16_t flags = 0;
};

inline RawEntry Stored(const std::string& name, const std::string& content)
{
    return {name, content, 0, Crc(content), static_cast<std::uint32_t>(content.size()), 0};
}

inline RawEntry Deflated(const std::string& name, const std::string& content)
{
    z_stream s{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
    // the form a ZIP entry holds.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible output, so the single deflate call with Z_FINISH
    // completes the stream.
    std::string out(deflateBound(&s, static_cast<uLong>(content.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return {name, out, 8, Crc(content), static_cast<std::uint32_t>(content.size()), 0};
}

inline RawEntry Bzipped(const std::string& name, const std::string& content)
{
    // bzip2 asks for room of one percent plus 600 bytes beyond the input; for 5000 bytes this
    // gives 5750.
    std::string out(content.size() + content.size() / 100 + 700, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(content.data()),
                             static_cast<unsigned>(content.size()), 9, 0, 0);
    out.resize(length);
    return {name, out, 12, Crc(content), static_cast<std::uint32_t>(content.size()), 0};
}

// Writes the lowest bytes first, as ZIP does: 0x04034b50 in 4 bytes comes out as 50 4B 03 04,
// which begins with "PK".
inline void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// A plain archive of the entries; diskNumber != 0 makes it look like the
// last segment of a split archive.
inline std::string BuildZip(const std::vector<RawEntry>& entries, std::uint16_t diskNumber = 0)
{
    std::string out, cd;
    for (const RawEntry& e : entries) {
        // Taken before the local header is written, so it is where this entry starts. The
        // directory record, collected in cd during the same pass, refers back to it.
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2);
        Put(out, e.flags, 2);
        Put(out, e.method, 2);
        Put(out, 0, 2);
        Put(out, 0x5821, 2);
        Put(out, e.crc, 4);
        Put(out, e.stored.size(), 4);
        Put(out, e.size, 4);
        Put(out, e.name.size(), 2);
        Put(out, 0, 2);
        out += e.name;
        out += e.stored;
        Put(cd, 0x02014b50, 4);
        Put(cd, 20, 2);
        Put(cd, 20, 2);
        Put(cd, e.flags, 2);
        Put(cd, e.method, 2);
        Put(cd, 0, 2);
        Put(cd, 0x5821, 2);
        Put(cd, e.crc, 4);
        Put(cd, e.stored.size(), 4);
        Put(cd, e.size, 4);
        Put(cd, e.name.size(), 2);
        // Six zero bytes stand for three fields of two: extra length, comment length and starting
        // disk.
        Put(cd, 0, 6);
        Put(cd, 0, 2);
        Put(cd, 0, 4);
        Put(cd, offset, 4);
        cd += e.name;
    }
    std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
    out += cd;
    Put(out, 0x06054b50, 4);
    Put(out, diskNumber, 2);
    Put(out, diskNumber, 2);
    Put(out, entries.size(), 2);
    Put(out, entries.size(), 2);
    Put(out, cd.size(), 4);
    Put(out, cdOffset, 4);
    Put(out, 0, 2);
    return out;
}

} // namespace ziptest
