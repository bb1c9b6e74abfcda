#include "storage/filesystem/WindowsFileSystem.h"

#include "core/FileUtils.h"
#include "ui/IProgress.h"

#include <io.h>

#include <string>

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

BOOL WindowsFileSystem::CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress)
{
    if (!progress)
        return CopyFileWithTimes(source, target, failIfExists != FALSE, nullptr);
    const UINT units = GetFileProgressUnits(source);
    const bool second = progress->IsSubProgressVisible();
    if (second)
        progress->BeginSubProgress(units);
    else
        progress->BeginProgress(units);
    const BOOL copied = CopyFileWithTimes(source, target, failIfExists != FALSE, progress);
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

void WindowsFileSystem::CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile)
{
    ::CreateDirectoryTree(path, lastIsFile != FALSE);
}

BOOL WindowsFileSystem::DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders)
{
    std::wstring path = folder ? folder : L"";
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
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
    delete this;
}
