#pragma once
// Plain folders: the operating system's own file functions behind the file
// interface, with the program's forced delete, create and close and the
// copy that keeps times and reports progress. No data of its own.
#include "storage/filesystem/IFileSystem.h"

class WindowsFileSystem : public IFileSystem {
public:
    WindowsFileSystem() = default;
    virtual ~WindowsFileSystem() = default;

    int GetType() override;
    HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) override;
    BOOL FindNextFile(HANDLE find, WIN32_FIND_DATAW* data) override;
    BOOL FindClose(HANDLE find) override;
    DWORD GetFileAttributes(LPCWSTR path) override;
    BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) override;
    BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data) override;
    DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) override;
    BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                     const FILETIME* lastWrite) override;
    BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    BOOL DeleteFile(LPCWSTR path) override;
    // With a progress object the copy begins the second bar when it is
    // shown, else the main bar, and ends the same bar with its result.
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
    // progress steps only when it is a progress dialog.
    BOOL DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders) override;
    HRESULT Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password) override;
    void Release() override;
};
