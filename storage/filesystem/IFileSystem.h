#pragma once
// The one file interface of the synchronisation and encryption engines, on
// both sides of a folder pair: plain folders, zip archives and encrypted
// folders stand behind it. Every operation with a Win32 counterpart takes
// that function's arguments and returns its kind of result; a failure leaves
// the reason in the calling thread's last error, which the engines report.
// Paths are full paths; inside a store they are the paths the files would
// have below the store's root folder. Handles from FindFirstFile and
// CreateFile are opaque and valid only with the object that made them.
//
// The names below are those of the Win32 functions; with UNICODE defined
// the header's macros turn FindFirstFile into FindFirstFileW and so on,
// consistently for declarations and calls. Implementations call the system
// functions with "::" and the W suffix.
//
// One thread at a time per object; no locking of its own. Objects end with
// Release, never with delete.
#include <windows.h>

class IProgress;
class IProgressDlg;

class IFileSystem {
public:
    enum Type { kWindows = 0, kEncrypted = 1, kZip = 2 };

    virtual int GetType() = 0;
    virtual HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) = 0;
    virtual BOOL FindNextFile(HANDLE find, WIN32_FIND_DATAW* data) = 0;
    virtual BOOL FindClose(HANDLE find) = 0;
    virtual DWORD GetFileAttributes(LPCWSTR path) = 0;
    virtual BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) = 0;
    virtual BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data) = 0;
    virtual DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) = 0;
    virtual BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                             const FILETIME* lastWrite) = 0;
    virtual BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) = 0;
    virtual BOOL DeleteFile(LPCWSTR path) = 0;
    // progress may be null.
    virtual BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) = 0;
    virtual BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) = 0;
    virtual HANDLE CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* attributes,
                              DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) = 0;
    virtual BOOL CloseFile(HANDLE file) = 0;
    virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                          OVERLAPPED* overlapped) = 0;
    virtual BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                           OVERLAPPED* overlapped) = 0;
    virtual BOOL FlushFile(HANDLE file) = 0;
    virtual BOOL MoveFile(LPCWSTR existing, LPCWSTR newName) = 0;
    // 0 when present, -1 when not (the C library's access test).
    virtual int Exists(LPCWSTR path, int mode) = 0;
    virtual void CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile) = 0;
    // progress may be null.
    virtual BOOL DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders) = 0;
    // Binds the object to its store before any other call: 0 or an HRESULT.
    virtual HRESULT Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password) = 0;
    // Frees the object.
    virtual void Release() = 0;
    // The store whose listings may lack items it holds (an archive whose
    // directory was lost and rebuilt from its entries' own headers), named
    // for the user; null while listings are whole. Nothing may be deleted
    // anywhere for being absent from such a listing.
    virtual const wchar_t* GetIncompleteListing() { return nullptr; }

protected:
    IFileSystem() = default;
    ~IFileSystem() = default;
    IFileSystem(const IFileSystem&) = delete;
    IFileSystem& operator=(const IFileSystem&) = delete;
};
