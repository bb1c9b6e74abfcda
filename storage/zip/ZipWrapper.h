#pragma once
// The program's view of one zip archive file: the archives on the device,
// the payload archive on the host and the archives the data-area encryption
// re-packs. Entry names are relative to a root folder, folders are entries
// whose name ends in a backslash, media and archive types are stored
// without compression, every change is written to the file at once, and
// nothing is written on close once the device has gone away.
//
// Open, Close, CloseNormally, Flush, AddFolder, ExtractEntry and ExtractAll
// never throw: failures are a false result with the Win32 cause in the
// thread's last error. AddFile, RemoveEntry and RemoveFolder let the kit's
// zip::ZipException through to their callers. One thread at a time.
#include "platform/zip/ZipArchive.h"
#include "storage/zip/ZipProgressHandler.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <list>
#include <string>

class IProgressDlg;

// The Win32 error that stands for a kit failure.
DWORD Win32ErrorOf(const zip::ZipException& failure);

// Runs body and returns its result; a kit failure (or a lack of memory)
// returns `failure` instead, with the Win32 cause as the last error.
template <typename Result, typename Body>
Result KitCall(Result failure, Body&& body)
{
    try {
        return body();
    } catch (const zip::ZipException& error) {
        ::SetLastError(Win32ErrorOf(error));
    } catch (const std::exception&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return failure;
}

class ZipWrapper {
public:
    // One file or folder of a host tree, as ListFolder collects them.
    struct CAddInfo {
        std::wstring path;
        bool folder = false;
        std::uint64_t size = 0;   // 0 for folders
    };

    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // The temp folder starts as QVX_HOST_TEMP_PATH and a backslash.
    ZipWrapper();
    // Writes nothing: owners close first.
    virtual ~ZipWrapper();
    ZipWrapper(const ZipWrapper&) = delete;
    ZipWrapper& operator=(const ZipWrapper&) = delete;

    void SetTempFolder(const std::wstring& path) { m_tempFolder = path; }
    const std::wstring& GetTempFolder() const { return m_tempFolder; }
    // Stored with exactly one trailing backslash.
    void SetRootPath(const std::wstring& path);
    const std::wstring& GetRootPath() const { return m_rootPath; }
    const std::wstring& GetArchivePath() const { return m_archivePath; }

    // Opens the archive, creating a valid empty one when the file is missing
    // or empty (0 bytes). A file that exists with data, or that cannot be
    // measured, is only ever opened, never replaced. progress is not used.
    bool Open(const std::wstring& archivePath, IProgressDlg* progress = nullptr);
    // Writes pending changes and closes, unless QVX_IS_DEVICE_AVAILABLE is
    // not "true": then the device is gone and nothing is written.
    bool Close();
    // Writes pending changes and closes whatever the device state.
    void CloseNormally();
    bool Flush(IProgressDlg* progress = nullptr);
    bool IsModified() const { return m_modified; }
    bool IsOpen() const { return m_open; }
    // The open found the archive's directory lost or damaged and rebuilt it
    // from the entries' local headers (and wrote it): entries after a
    // damaged one are missing from it. Until the archive is closed.
    bool WasRecovered() const { return m_recovered; }
    std::size_t GetEntryCount() const { return m_archive.GetCount(); }

    // Around a move of the archive file: flush and close the file, then open
    // it at its new path at the old position. False with the last error set.
    bool ReleaseArchiveFile();
    bool ReopenArchiveFile(const std::wstring& newPath);

    // The name with the root cut from its front (case-sensitive).
    std::wstring StripRoot(const std::wstring& name) const;
    // Index of the entry, -1 when absent; a folder is found with or without
    // its trailing backslash.
    std::int64_t FindEntry(const std::wstring& name) const;
    // False (ERROR_FILE_NOT_FOUND) when there is no such entry.
    bool RemoveEntry(const std::wstring& name);
    // Removes the folder entry and everything below it; the root itself
    // removes nothing.
    bool RemoveFolder(const std::wstring& folder);
    // The low 32 bits of the entry's compressed or uncompressed size.
    DWORD GetEntrySize(std::size_t index, bool compressed) const;
    bool IsEntryFolder(std::size_t index) const;
    // The CRC-32 of the entry's data as the directory records it.
    std::uint32_t GetEntryCrc(std::size_t index) const;
    // The entry's data is under the zip password.
    bool IsEntryEncrypted(std::size_t index) const;
    static std::wstring GetEntryFileName(const zip::ZipEntry& entry);
    // Null clears the password.
    bool SetPassword(const wchar_t* password);

    // Adds a host file or folder under name. An existing file entry of that
    // name is replaced once the new data is complete; an existing folder
    // entry stays and the result is true. With failIfExists an existing
    // entry gives false and ERROR_ALREADY_EXISTS.
    bool AddFile(const std::wstring& source, const std::wstring& name, bool failIfExists);
    // Adds the folder and everything below it, each under its own path. False
    // when any item could not be added (GetFailedPath names the first one);
    // the others are added all the same.
    bool AddFolder(const std::wstring& folder, IProgressDlg* progress);
    const std::wstring& GetFailedPath() const { return m_failedPath; }
    // Files of a folder before its sub-folders; each sub-folder's element
    // right before its contents.
    static void ListFolder(const std::wstring& folder, std::list<CAddInfo>& list);
    // Extracts into the folder: below it at the stored path (fullPath), by
    // the last component, or under newName when given. A target that is in
    // the way read-only is deleted and the same extraction tried once more.
    bool ExtractEntry(std::size_t index, const std::wstring& folder, bool fullPath, const wchar_t* newName);
    // Every entry at its stored path; false when any failed (the rest are
    // extracted all the same).
    bool ExtractAll(const std::wstring& destination, IProgressDlg* progress);
    // 0 (stored) for media and archive types, -1 (the default level) else.
    static int GetStoreLevel(const std::wstring& path);

    // The archive file's size on disk, 0 when it cannot be read.
    std::uint64_t GetArchiveDiskSize();
    // Bytes the extracted archive takes on a volume of that cluster size.
    std::uint64_t EstimateExtractSize(DWORD sectorsPerCluster) const;

    const ZipProgressHandler& GetProgressHandler() const { return m_handler; }

protected:
    zip::ZipArchive& Archive() { return m_archive; }
    const zip::ZipArchive& Archive() const { return m_archive; }
    void SetModified() { m_modified = true; }

private:
    zip::ZipArchive m_archive;
    ZipProgressHandler m_handler;
    std::wstring m_archivePath;
    std::wstring m_rootPath;
    std::wstring m_tempFolder;
    std::wstring m_failedPath;
    bool m_modified = false;
    bool m_open = false;
    bool m_recovered = false;
    std::uint64_t m_archiveDiskSize = 0;
};
