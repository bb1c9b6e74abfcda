#pragma once
// A zip archive on the device seen through the file interface, as if it
// were a folder: a path names the entry stored under the path's part below
// the wrapper's root. Listings, attributes and times come from the entries;
// contents are read and written through working copies in the host temp
// folder, which go back into the archive when a written file is closed and
// are deleted at every close.
//
// Every operation reports failures the Win32 way (result and last error);
// kit exceptions never leave it. A missing entry's GetFileAttributes is 0
// (not INVALID_FILE_ATTRIBUTES) with ERROR_FILE_NOT_FOUND. Records made for
// a missing entry (CREATE_NEW, OPEN_ALWAYS) can be closed but not read or
// written. One thread at a time per object; the working-copy counter is
// shared by all of them.
#include "storage/filesystem/IFileSystem.h"
#include "storage/zip/ZipWrapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What FindFirstFile returns: the direct children of the listed folder.
struct ZipFindRecord {
    std::vector<std::uint64_t> entries;
    std::uint64_t position = 0;
};

// What CreateFile returns.
struct ZipFileRecord {
    HANDLE tempHandle = INVALID_HANDLE_VALUE;
    std::wstring name;
    std::wstring tempPath;
    std::int64_t entryIndex = -1;
    std::uint64_t entrySize = 0;   // uncompressed size at CreateFile time
    bool written = false;
    DWORD desiredAccess = 0;
    DWORD shareMode = 0;
    DWORD creationDisposition = 0;
    DWORD flagsAndAttributes = 0;
};

class ZipFileSystem : public IFileSystem, public ZipWrapper {
public:
    ZipFileSystem() = default;
    ~ZipFileSystem() override = default;

    int GetType() override;
    HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) override;
    BOOL FindNextFile(HANDLE find, WIN32_FIND_DATAW* data) override;
    BOOL FindClose(HANDLE find) override;
    DWORD GetFileAttributes(LPCWSTR path) override;
    BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) override;
    BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data) override;
    DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
    // Writes the last-write time into the entry (and the open working copy).
    BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                     const FILETIME* lastWrite) override;
    BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    BOOL DeleteFile(LPCWSTR path) override;
    // A source outside the root goes into the archive (ERROR_DISK_FULL
    // before anything is written when the target's drive lacks the room);
    // one inside comes out. progress is not used.
    BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) override;
    BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) override;
    HANDLE CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* attributes,
                      DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) override;
    BOOL CloseFile(HANDLE file) override;
    BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) override;
    BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                   OVERLAPPED* overlapped) override;
    BOOL FlushFile(HANDLE file) override;
    BOOL MoveFile(LPCWSTR existing, LPCWSTR newName) override;
    int Exists(LPCWSTR path, int mode) override;
    void CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile) override;
    BOOL DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders) override;
    // The root is the archive file itself.
    HRESULT Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password) override;
    void Release() override;
    // The archive's path while the open that repaired it lasts.
    const wchar_t* GetIncompleteListing() override;

private:
    // A fresh "<folder>\tmp<n>" name from the process-wide counter; empty
    // (ERROR_ACCESS_DENIED) after 30 names that could not be tested.
    static std::wstring NextFreeName(const std::wstring& folder);
    std::wstring NextTempName() { return NextFreeName(GetTempFolder()); }
    // The record behind a handle; null with ERROR_INVALID_HANDLE.
    static ZipFileRecord* RecordOf(HANDLE file);
    // The record with its working copy ready; null with the cause set.
    ZipFileRecord* ReadyRecord(HANDLE file);
    // FindEntry that sets ERROR_FILE_NOT_FOUND when there is no entry.
    std::int64_t FindExisting(const std::wstring& path) const;
    bool MakeWorkingCopy(ZipFileRecord& record);
    void FillFindData(std::size_t index, WIN32_FIND_DATAW* data) const;
    BOOL CopyIn(const std::wstring& source, const std::wstring& target, bool failIfExists);
    BOOL CopyOut(const std::wstring& source, const std::wstring& target, bool failIfExists);
};
