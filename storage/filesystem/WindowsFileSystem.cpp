/*
 * Serves plain folders by handing most calls straight to Win32 or to the program's file helpers.
 * The exception is CopyFile, which settles the final target name, chooses a progress bar and
 * leaves the data to CopyThroughWorkingFile. That function reports through the return value and
 * the last error, which CopyFile preserves while it ends the bar. The class keeps no state, so
 * Open has nothing to bind and ignores its arguments.
 */
#include "storage/filesystem/WindowsFileSystem.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileTimes.h"
#include "core/files/FileUtils.h"
#include "platform/win32/File.h"
#include "storage/ReplacementFile.h"
#include "core/progress/IProgress.h"

#include <io.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

int WindowsFileSystem::GetType()
{
    return kWindows;
}

HANDLE WindowsFileSystem::FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    return ::FindFirstFileW(pattern, data);
}

BOOL WindowsFileSystem::FindNextFile(HANDLE find, WIN32_FIND_DATAW* data)
{
    return ::FindNextFileW(find, data);
}

BOOL WindowsFileSystem::FindClose(HANDLE find)
{
    return ::FindClose(find);
}

DWORD WindowsFileSystem::GetFileAttributes(LPCWSTR path)
{
    return ::GetFileAttributesW(path);
}

BOOL WindowsFileSystem::SetFileAttributes(LPCWSTR path, DWORD attributes)
{
    return ::SetFileAttributesW(path, attributes);
}

BOOL WindowsFileSystem::GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data)
{
    return ::GetFileAttributesExW(path, level, data);
}

DWORD WindowsFileSystem::GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    return ::GetFileSize(file, sizeHigh);
}

BOOL WindowsFileSystem::SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                    const FILETIME* lastWrite)
{
    return ::SetFileTime(file, creation, lastAccess, lastWrite);
}

BOOL WindowsFileSystem::GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    return ::GetFileTime(file, creation, lastAccess, lastWrite);
}

BOOL WindowsFileSystem::DeleteFile(LPCWSTR path)
{
    return DeleteFileForce(path);
}

namespace {

constexpr DWORD kCopyChunkBytes = 0x100000;
// The attributes a copy takes over from its source. Others, such as compressed, encrypted or
// sparse, describe how the file is stored and cannot be set through an attribute call, so they are
// masked out.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Requires a progress object. The flag must be the one CopyFile used to begin the bar, or the
// steps would go to a bar that was not started.
void StepBar(IProgressDlg* progress, bool second, int units)
{
    if (second)
        progress->StepSubProgress(units);
    else
        progress->StepProgress(units);
}

// The copy proper: the source's data go into a hidden working file beside
// the target, which is flushed, takes the source's even-second times and
// attributes, and then replaces the target in one rename. Whatever stops
// the copy (a failed read or write, a cancel, a pulled device, a killed
// process) leaves the old target whole; a working file left by a kill is
// found and removed by the next listing.
BOOL CopyThroughWorkingFile(const std::wstring& source, const std::wstring& target, bool failIfExists,
                            IProgressDlg* progress, bool second)
{
    // The check runs before anything is created, so a refusal leaves no working file. The
    // attribute query has succeeded at this point and supplies no error code, hence the explicit
    // one.
    if (failIfExists && ::GetFileAttributesW(ExtendedPath(target).c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    const std::wstring from = ExtendedPath(source);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(from.c_str(), GetFileExInfoStandard, &info))
        return FALSE;
    win32::File in;
    if (!in.Create(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_FLAG_SEQUENTIAL_SCAN))
        return FALSE;
    ReplacementFile out(target);
    if (!out.Create(FILE_ATTRIBUTE_HIDDEN))
        return FALSE;
    // A small file gets a buffer of its own size (one read, and no block
    // of address space mapped and unmapped for it); a file that grew since
    // takes more rounds.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // The extra byte leaves room beyond the expected end. An empty file gets 4096 bytes, one of
    // 10,000 bytes gets 10,001, and one of 5 MiB gets the 1 MiB maximum. Clamping happens in 64
    // bits before the narrowing cast; otherwise a size just above 4 GiB would wrap to a few bytes.
    const DWORD chunk = static_cast<DWORD>(std::clamp<std::uint64_t>(size + 1, 4096, kCopyChunkBytes));
    std::vector<char> buffer(chunk);
    std::uint64_t pending = 0;
    for (;;) {
        DWORD read = 0;
        if (!in.Read(buffer.data(), chunk, read))
            return FALSE;
        // A successful read of 0 bytes is the end of the file. An empty source leaves the loop
        // here at once and is still committed as an empty target.
        if (read == 0)
            break;
        if (!out.File().Write(buffer.data(), read))
            return FALSE;
        if (progress) {
            // Asked once per chunk, so a cancel takes effect after at most 1 MiB more. The error
            // code lets the caller tell it from a failed read or write.
            if (progress->IsCancelled()) {
                ::SetLastError(ERROR_REQUEST_ABORTED);
                return FALSE;
            }
            pending += read;
            // Chunks and progress units need not match, so the remainder is carried over: 2.5
            // units pending step the bar by 2 and leave half a unit for the next round.
            if (pending >= kProgressUnitBytes) {
                StepBar(progress, second, static_cast<int>(pending / kProgressUnitBytes));
                pending %= kProgressUnitBytes;
            }
        }
    }
    // A started unit counts as a whole one, so 2.5 units make 3 steps in total. An empty file
    // makes none.
    if (progress && pending > 0)
        StepBar(progress, second, 1);
    // Only the local copy of the times is rounded; the source keeps its own. FAT volumes store the
    // last write time in two-second steps, so an even second survives there unchanged.
    RoundFileTimeToEvenSeconds(info.ftCreationTime);
    RoundFileTimeToEvenSeconds(info.ftLastAccessTime);
    RoundFileTimeToEvenSeconds(info.ftLastWriteTime);
    // The times are set after the last write, because a later write would update the last write
    // time again.
    if (!out.File().SetTimes(&info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime))
        return FALSE;
    DWORD attributes = info.dwFileAttributes & kSettableAttributes;
    // A source whose only attribute was masked out, for example compressed, leaves 0 here, and
    // FILE_ATTRIBUTE_NORMAL stands for "no attributes". The value also replaces the hidden
    // attribute of the working file.
    if (!out.Commit(attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return FALSE;
    // Runs after the commit, when the new file carries the target's name. Its outcome does not
    // affect the result of the copy.
    DeviceSecurity::Instance().ApplyNullDacl(target.c_str());
    return TRUE;
}

} // namespace

BOOL WindowsFileSystem::CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress)
{
    const std::wstring from = source ? source : L"";
    std::wstring to = target ? target : L"";
    if (!to.empty() && to.back() == L'\\')
        to.pop_back();
    const DWORD existing = ::GetFileAttributesW(ExtendedPath(to).c_str());
    // "C:\in\a.txt" copied to the existing folder "X:\data" becomes "X:\data\a.txt". For a source
    // without a backslash, npos + 1 wraps to 0 and the whole name is used.
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        // A folder as the target receives the file under its own name.
        to += L"\\" + from.substr(from.find_last_of(L'\\') + 1);
    }
    if (!progress)
        return CopyThroughWorkingFile(from, to, failIfExists != FALSE, nullptr, false);
    const UINT units = GetFileProgressUnits(source);
    // Read once and kept, so that begin, steps and end go to the same bar even if the second bar's
    // visibility changes during the copy.
    const bool second = progress->IsSubProgressVisible();
    if (second)
        progress->BeginSubProgress(units);
    else
        progress->BeginProgress(units);
    const BOOL copied = CopyThroughWorkingFile(from, to, failIfExists != FALSE, progress, second);
    // Ending the bar may change the last error, so the copy's own error is saved first and
    // restored afterwards.
    const DWORD error = ::GetLastError();
    if (second)
        progress->EndSubProgress(copied);
    else
        progress->EndProgress(copied);
    ::SetLastError(error);
    return copied;
}

BOOL WindowsFileSystem::CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes)
{
    return ::CreateDirectoryW(path, attributes);
}

HANDLE WindowsFileSystem::CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                                     SECURITY_ATTRIBUTES* attributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile)
{
    return CreateFileForce(path, desiredAccess, shareMode, attributes, creationDisposition, flagsAndAttributes,
                           templateFile);
}

BOOL WindowsFileSystem::CloseFile(HANDLE file)
{
    return CloseFileForce(file);
}

BOOL WindowsFileSystem::ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                                 OVERLAPPED* overlapped)
{
    return ::ReadFile(file, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WindowsFileSystem::WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                                  OVERLAPPED* overlapped)
{
    return ::WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
}

BOOL WindowsFileSystem::FlushFile(HANDLE file)
{
    return ::FlushFileBuffers(file);
}

BOOL WindowsFileSystem::MoveFile(LPCWSTR existing, LPCWSTR newName)
{
    return ::MoveFileW(existing, newName);
}

int WindowsFileSystem::Exists(LPCWSTR path, int mode)
{
    return ::_waccess(path, mode) == 0 ? 0 : -1;
}

// The leading "::" in the body is essential: without it the call would resolve to this member and
// recurse endlessly.
void WindowsFileSystem::CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile)
{
    ::CreateDirectoryTree(path, lastIsFile != FALSE);
}

BOOL WindowsFileSystem::DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders)
{
    std::wstring path = folder ? folder : L"";
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    // The cast gives null both for a null pointer and for a progress object that is not a dialog.
    return ::DeleteDirectoryTree(path.c_str(), dynamic_cast<IProgressDlg*>(progress), reportFolders != FALSE)
               ? TRUE
               : FALSE;
}

HRESULT WindowsFileSystem::Open(LPCWSTR, LPCWSTR, LPCWSTR)
{
    return S_OK;
}

void WindowsFileSystem::Release()
{
    // Valid only for an object made with new. One held as a member or on the stack must not be
    // released.
    delete this;
}
