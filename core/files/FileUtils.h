#pragma once
// How the whole program touches files and folders: items created on the
// device get the device security attributes, copies take the source's
// attributes and even-second times, read-only items are made writable and
// tried once more, and long work reports in units of 512 KiB. None of these
// throws; failures come back as the result and the thread's last error.
// Safe on any thread.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class IProgressDlg;

constexpr std::uint64_t kProgressUnitBytes = 0x80000;

inline unsigned ProgressUnitsOfSize(std::uint64_t bytes)
{
    return static_cast<unsigned>((bytes + kProgressUnitBytes - 1) / kProgressUnitBytes);
}

// Paths from MAX_PATH on get the "\\?\" form so that deep trees work.
std::wstring ExtendedPath(const std::wstring& path);

// Calls visit for every entry of the folder but "." and "..", in the order
// the system lists them; false, with the thread's last error, when the
// folder cannot be listed.
bool ForEachFolderEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit);

// Creates every folder on the path; with lastIsFile the last element is a
// file name and is not created (the result is then FALSE).
BOOL CreateDirectoryTree(const wchar_t* path, bool lastIsFile);
BOOL RemoveDirectoryForce(const wchar_t* path);
// A missing file counts as deleted.
BOOL DeleteFileForce(const wchar_t* path);
// Deletes the folder and everything below it. Links and junctions inside
// are removed themselves, never followed. Refuses a relative or empty path.
bool DeleteDirectoryTree(const wchar_t* folder, IProgressDlg* progress, bool reportFolders);

BOOL CopyFileWithTimes(const wchar_t* src, const wchar_t* dst, bool failIfExists, IProgressDlg* progress);
BOOL CopyFileWithProgress(const wchar_t* src, const wchar_t* dst, bool failIfExists, IProgressDlg* progress);
bool CopyDirectoryTree(const wchar_t* src, const wchar_t* dst, IProgressDlg* progress, bool errorReported,
                       bool reportFileNames);

unsigned CountFolderProgressUnits(const wchar_t* folder);
unsigned CountFolderFiles(const wchar_t* folder);
unsigned CountFilesRecursive(const wchar_t* folder);
unsigned GetFileProgressUnits(const wchar_t* path);

// CreateFileW that clears a blocking read-only attribute for write access;
// such a handle must be closed with CloseFileForce, which puts it back.
HANDLE CreateFileForce(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL CloseFileForce(HANDLE handle);

// Creates a missing ini file with the device attributes, as UTF-16LE (byte-
// order mark), then writes; an existing file keeps its encoding.
BOOL WriteIniString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* iniPath);

// "major.minor.build.revision"; out stays unchanged without version data.
void GetFileVersionString(std::wstring& out, const wchar_t* path);
