#pragma once
// A zip archive file, read and updated in place. New entries are appended
// after the last entry's data, the central directory follows them and is
// rewritten only on Flush (or after each change when auto-flush is on and no
// batch is running). Removed or replaced entries leave their data behind as
// dead space until Compact.
//
// Every failing operation throws ZipException; an archive whose operation
// failed stays usable and consistent in memory. One thread at a time.
#include "platform/win32/File.h"
#include "platform/zip/ZipCallback.h"
#include "platform/zip/ZipEntry.h"
#include "platform/zip/ZipException.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zip {

enum class OpenMode {
    Existing,   // read and update an existing archive
    Create,     // create (or truncate to) an empty archive
    ReadOnly,   // read an existing archive; changes throw
};

enum class CloseMode {
    Normal,       // pending changes are written first
    AfterError,   // nothing is written (device gone, or an earlier failure); never throws
};

// How Open came by the directory of an existing archive.
enum class ZipRecovery {
    None,         // the central directory was read as written
    Repaired,     // end record or directory missing or damaged, opened for writing: the directory was
                  // rebuilt from the entries' local headers and written
    Incomplete,   // the same, opened read-only: rebuilt in memory only and nothing written; the listing
                  // may lack entries, so nothing may be deleted for being absent from it
};

class ZipDataSink;

// One entry of a many-entry operation that failed, and why.
struct ZipEntryFailure {
    std::size_t index;
    ZipException error;
};

// A file (or folder) to add and the entry name it gets; a level of its own
// when the entries of one call are not all compressed alike.
struct ZipSource {
    ZipSource(std::wstring sourcePath, std::wstring entryName, std::optional<int> ownLevel = std::nullopt)
        : path(std::move(sourcePath)), name(std::move(entryName)), level(ownLevel)
    {
    }
    std::wstring path;
    std::wstring name;
    std::optional<int> level;
};

inline constexpr std::int64_t EntryNotFound = -1;
inline constexpr std::size_t DefaultBufferSize = 1 << 20;

class ZipArchive {
public:
    ZipArchive() = default;
    // Closes in AfterError mode: a destructor writes nothing.
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // An archive still open is first closed without writing. An existing
    // archive whose end record or directory is missing or damaged, but which
    // begins with a local header, is opened from the complete entries its
    // local headers describe; GetRecovery says so.
    void Open(const std::wstring& path, OpenMode mode);
    void Close(CloseMode mode = CloseMode::Normal);
    bool IsOpen() const { return m_open; }
    const std::wstring& GetPath() const { return m_path; }
    ZipRecovery GetRecovery() const { return m_recovery; }
    // True after a read-only open that had to rebuild the directory.
    bool IsListingIncomplete() const { return m_recovery == ZipRecovery::Incomplete; }
    // Writes the central directory when it changed, then flushes the file.
    void Flush();
    // On: every change ends with a Flush, except inside a batch, whose end
    // flushes once.
    void SetAutoFlush(bool on) { m_autoFlush = on; }
    bool GetAutoFlush() const { return m_autoFlush; }
    void BeginBatch() { ++m_batchDepth; }
    void EndBatch();

    // Flushes and closes the storage file, remembering its position, so the
    // file can be moved. Until ReopenStorageFile, operations throw NotOpen.
    void ReleaseStorageFile();
    // Opens the storage file at its new path in the same mode, without
    // truncation, at the remembered position. False (last error set) when it
    // cannot be opened.
    bool ReopenStorageFile(const std::wstring& path);

    std::size_t GetCount() const { return m_entries.size(); }
    const ZipEntry& GetEntry(std::size_t index) const;
    // Index of the entry with that name ('/' or '\'), EntryNotFound if none.
    std::int64_t FindFile(const std::wstring& name, bool caseSensitive = false) const;
    // Indices (in archive order) of the entries whose whole name matches the
    // pattern ('*', '?'), without regard to case.
    std::vector<std::size_t> FindMatches(const std::wstring& pattern) const;
    // Indices of every entry below the folder (not the folder entry itself).
    std::vector<std::size_t> CollectFolder(const std::wstring& folder) const;

    // Sets the password of the standard zip encryption for later adds and
    // extractions (converted to the ANSI code page); null clears it.
    void SetPassword(const wchar_t* password);
    bool HasPassword() const { return !m_password.empty(); }
    // The callback is called for the actions in mask; null removes it.
    void SetCallback(ZipActionCallback* callback, unsigned mask = CallbackAll);

    // Adds a file or a folder (an entry ending in a backslash) under name.
    // level 0 stores, 1..9 deflates, -1 is the default level. An existing
    // entry of that name is replaced once the new one is complete.
    void AddNewFile(const std::wstring& source, const std::wstring& name, int level = -1,
                    std::size_t bufferSize = DefaultBufferSize);
    // Adds the sources in their order, as AddNewFile one after another
    // would, and writes the same archive bytes; files of moderate size are
    // read and compressed ahead on up to `threads` threads (0: one a core),
    // encrypted ones and large ones as AddNewFile does. A source that fails
    // is left out and listed (index into sources); the others are added. The
    // callback sees one Begin and one call per file, on this thread; a
    // cancel ends the run with the entries added so far and throws Aborted.
    // A source's own level, when it has one, stands for `level`.
    std::vector<ZipEntryFailure> AddNewFiles(const std::vector<ZipSource>& sources, int level = -1,
                                             unsigned threads = 0, std::size_t bufferSize = DefaultBufferSize);
    // Extracts into folder: the stored path below it (fullPath), its last
    // component, or newName when given. A partial file is deleted.
    void ExtractFile(std::size_t index, const std::wstring& folder, bool fullPath = true,
                     const wchar_t* newName = nullptr, std::size_t bufferSize = DefaultBufferSize);
    // Extracts the entries at their stored paths below folder, folders
    // first, then the files on up to `threads` threads (0: one a core), each
    // reading through a handle of its own. Returns the entries that failed
    // (by index, in index order; a partial file is deleted) rather than
    // throwing. The callback gets one Begin with the total size and the
    // progress on this thread; a cancel stops the rest and is listed as an
    // Aborted failure.
    std::vector<ZipEntryFailure> ExtractFiles(const std::vector<std::size_t>& indices, const std::wstring& folder,
                                              unsigned threads = 0, std::size_t bufferSize = DefaultBufferSize);
    // Decompresses and checks an entry without writing it.
    void TestFile(std::size_t index, std::size_t bufferSize = DefaultBufferSize);

    void RenameFile(std::size_t index, const std::wstring& newName);
    void SetAttributes(std::size_t index, DWORD attributes);
    void SetModificationTime(std::size_t index, const FILETIME& utc);
    void RemoveFile(std::size_t index);
    void RemoveFiles(std::vector<std::size_t> indices);
    // Rewrites the archive beside itself without dead space and replaces it.
    void Compact();

private:
    friend class ZipBatch;
    struct ReadContext;
    struct PreparedFile;

    void CheckReady() const;
    // The body of AddNewFile; wrote turns true once the file was written.
    void AddRecord(const std::wstring& source, const std::wstring& name, int level, std::size_t bufferSize,
                   bool& wrote);
    void CheckWritable() const;
    void ReadCentralDirectory();
    bool StartsWithLocalHeader();
    // Rebuilds the entries from the local headers, from offset 0 up to the
    // first record that is not a complete entry.
    void RecoverFromLocalHeaders();
    // After a change that failed once it had written where the directory
    // was: writes the directory in memory back there. Never throws.
    void RestoreDirectory() noexcept;
    void WriteCentralDirectory();
    void ReadAt(std::uint64_t offset, void* data, std::size_t size) { ReadAt(m_file, offset, data, size); }
    void ReadSome(void* data, std::size_t size) { ReadSome(m_file, data, size); }
    void ReadAt(win32::File& file, std::uint64_t offset, void* data, std::size_t size) const;
    void ReadSome(win32::File& file, void* data, std::size_t size) const;
    void WriteAt(win32::File& file, std::uint64_t offset, const void* data, std::size_t size);
    void Changed();
    void RebuildIndex();
    std::uint64_t DataStart(const ZipEntry& entry);
    std::uint64_t DataStart(const ZipEntry& entry, ReadContext& context);
    void Decode(const ZipEntry& entry, std::size_t bufferSize, ZipDataSink& sink, ZipActions action,
                ReadContext& context);
    // Where ExtractFile puts an entry; throws BadName for an unsafe name.
    static std::wstring TargetPath(const ZipEntry& entry, const std::wstring& folder, bool fullPath,
                                   const wchar_t* newName);
    void Extract(const ZipEntry& entry, const std::wstring& target, std::size_t bufferSize, ReadContext& context);
    // The entry AddNewFile makes of a source (no data yet); throws BadName.
    static ZipEntry NewEntry(const std::wstring& name, const WIN32_FILE_ATTRIBUTE_DATA& info);
    // Reads and compresses a whole file into memory, as AddRecord writes it.
    static void PrepareFile(PreparedFile& file, int level, std::size_t bufferSize);
    void WritePrepared(PreparedFile& file, bool& wrote);
    // Enters a written record into the directory (replacing one of its name).
    void Register(ZipEntry&& e, std::uint64_t recordSize);
    void CopyRecord(const ZipEntry& entry, const std::string& rawName, std::uint16_t flags, win32::File& target,
                    std::uint64_t offset, std::uint64_t& written);
    bool Progress(ZipActions action, std::uint64_t amount);
    void Begin(ZipActions action, std::uint64_t total);
    void ResetState();

    win32::File m_file;
    std::wstring m_path;
    OpenMode m_mode = OpenMode::ReadOnly;
    bool m_open = false;
    bool m_released = false;
    std::int64_t m_rememberedPosition = 0;
    std::vector<ZipEntry> m_entries;
    std::unordered_map<std::wstring, std::size_t> m_index;   // folded name -> first entry of that name
    std::vector<std::wstring> m_folded;                      // folded name of each entry
    std::uint64_t m_dataEnd = 0;      // where the next entry (or the directory) goes
    std::uint64_t m_fileSize = 0;     // as last written or measured
    bool m_dirty = false;             // directory in memory differs from the file
    ZipRecovery m_recovery = ZipRecovery::None;
    std::string m_comment;
    bool m_autoFlush = false;
    int m_batchDepth = 0;
    std::string m_password;
    ZipActionCallback* m_callback = nullptr;
    unsigned m_callbackMask = 0;
};

// Defers auto-flush to the end of a run of changes; the central directory
// is written once when the outermost batch ends. Commit reports a failure
// of that write; the destructor swallows it.
class ZipBatch {
public:
    explicit ZipBatch(ZipArchive& archive) : m_archive(&archive) { archive.BeginBatch(); }
    ~ZipBatch();
    ZipBatch(const ZipBatch&) = delete;
    ZipBatch& operator=(const ZipBatch&) = delete;
    void Commit();

private:
    ZipArchive* m_archive;
};

} // namespace zip
