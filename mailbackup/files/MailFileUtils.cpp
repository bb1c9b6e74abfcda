/*
 * Copies, removes and measures folder trees through Win32 file calls, and turns byte counts and
 * error codes into text. Both public tree copies run one recursive walk, which takes either a
 * progress copy flushed to disk or a plain copy for its files. Removal hands the whole tree to a
 * delete routine or walks it for files of one pattern. No state is kept between calls: a failure
 * travels up as false with the thread's last error, which the copies save around clean-up calls.
 */
#include "mailbackup/files/MailFileUtils.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/ICopyCallback.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shlwapi.h>

#include <cstdio>
#include <vector>

namespace {

constexpr UINT kDiskFullText = 163;
constexpr UINT kErrorPicture = 331;

// CopyFileExW calls this as the copy proceeds. context is the ICopyCallback passed as a raw
// pointer, so the callback must live until the copy returns.
DWORD CALLBACK CopyProgressThunk(LARGE_INTEGER total, LARGE_INTEGER copied, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                                 DWORD, HANDLE, HANDLE, LPVOID context)
{
    if (context)
        static_cast<ICopyCallback*>(context)->OnCopyProgress(static_cast<ULONGLONG>(total.QuadPart),
                                                             static_cast<ULONGLONG>(copied.QuadPart));
    return PROGRESS_CONTINUE;
}

std::wstring WithBackslash(const std::wstring& path)
{
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        return path;
    return path + L"\\";
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The copy of both tree functions; withProgress selects the progress form.
bool CopyTree(const std::wstring& src, const std::wstring& dst, bool withProgress, ICopyCallback* callback)
{
    if (src.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring target = WithBackslash(dst);
    // CreateDirectoryW also fails when the folder is already there; IsFolder lets that case
    // through, so copying into an existing folder merges, and files found only in the target stay.
    if (!::CreateDirectoryW(dst.c_str(), DeviceSecurity::Instance().GetAttributes(dst.c_str())) && !IsFolder(dst))
        return false;
    const std::wstring source = src.back() == L'\\' ? src : src + L"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((source + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        // Only a source that is not there is empty; one that cannot be
        // listed must not pass for an empty store.
        const DWORD error = ::GetLastError();
        if (::GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES)
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // The root of an empty drive has no "." entry, so the search finds nothing although the
        // folder exists; that is an empty source and succeeds. Another error, such as denied
        // access, fails the copy.
        return error == ERROR_FILE_NOT_FOUND && IsFolder(src);
    }
    bool ok = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CopyTree(source + name, target + name + L"\\", withProgress, callback)) {
                ok = false;
                break;
            }
            continue;
        }
        const std::wstring to = target + name;
        const bool copied = withProgress ? CopyFileWithProgress(source + name, to, callback)
                                         : CopyFileWithTimes((source + name).c_str(), to.c_str(), false, nullptr);
        if (!copied) {
            const DWORD error = ::GetLastError();
            // An aborted file is passed over: continue in a do-while still runs FindNextFileW, so
            // the next entry comes up.
            if (error == ERROR_REQUEST_ABORTED)
                continue;
            // The levels above only pass the false on, so the user sees one message. The error is
            // set again afterwards because the message box may change it.
            if (withProgress && error == ERROR_DISK_FULL)
                ShowAppMessageBox(nullptr, AppUiHost().GetString(kDiskFullText).c_str(), MB_BTN_OK, kErrorPicture, 0,
                                  nullptr, 0);
            ::SetLastError(error);
            ok = false;
            break;
        }
        ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (withProgress)
            DeviceSecurity::Instance().ApplyNullDacl(to.c_str());
    } while (::FindNextFileW(find, &data));
    // FindClose may overwrite the last error, from which callers read the cause.
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    ::SetLastError(error);
    return ok;
}

// Goes through each folder twice: first for matching files, then with "*.*" for sub-folders, since
// a pattern such as "*.dsc2" would hide folders with other names. A failure is remembered in ok
// but does not stop the walk.
bool RemoveMatching(const std::wstring& folder, const std::wstring& pattern)
{
    bool ok = true;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The system also matches 8.3 short names ("*.dsc" finds "x.dsc2"): the long name decides.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::PathMatchSpecW(data.cFileName, pattern.c_str()))
                continue;
            const std::wstring path = folder + L"\\" + data.cFileName;
            if (!::DeleteFileW(path.c_str())) {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                // A read-only file refuses deletion, so its attributes are cleared and it is tried
                // once more. The call stands before "&& ok" so that it runs even after an earlier
                // failure.
                ok = ::DeleteFileW(path.c_str()) && ok;
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    find = ::FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L".." ||
                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            ok = RemoveMatching(folder + L"\\" + name, pattern) && ok;
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    return ok;
}

} // namespace

bool CopyFileWithProgress(const std::wstring& src, const std::wstring& dst, ICopyCallback* callback)
{
    if (!::CopyFileExW(src.c_str(), dst.c_str(), CopyProgressThunk, callback, nullptr, 0))
        return false;
    // A copy counts only once it is on the disk: a flush that cannot be
    // made fails it.
    const HANDLE file = CreateFileForce(dst.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != FALSE;
    const DWORD error = ::GetLastError();
    CloseFileForce(file);
    ::SetLastError(error);
    return flushed;
}

bool CopyFolderTree(const std::wstring& src, const std::wstring& dst)
{
    return CopyTree(src, dst, false, nullptr);
}

bool CopyFolderTreeWithProgress(const std::wstring& src, const std::wstring& dst, ICopyCallback* callback)
{
    return CopyTree(src, dst, true, callback);
}

// Makes the missing folders from the root down: for "E:\A\B" it skips "E:" for its colon, makes
// "E:\A", then the path itself. Failures on the way are not checked, because an existing folder
// fails too; the last IsFolder decides.
bool CreateFolderPath(const std::wstring& path)
{
    if (IsFolder(path))
        return true;
    for (std::size_t slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
        const std::wstring prefix = path.substr(0, slash);
        if (slash > 0 && prefix.back() != L':' && !prefix.empty() &&
            ::CreateDirectoryW(prefix.c_str(), DeviceSecurity::Instance().GetAttributes(prefix.c_str())))
            ::SetFileAttributesW(prefix.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (::CreateDirectoryW(path.c_str(), DeviceSecurity::Instance().GetAttributes(path.c_str())))
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return IsFolder(path);
}

bool RemoveFolderTree(const std::wstring& folder, const std::wstring& pattern)
{
    std::wstring path = folder;
    // Stopping at three characters keeps "E:\" whole; without its backslash it would mean the
    // current folder of that drive.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    // An empty or relative path would reach into the current folder or drive.
    if (path.empty() || ::PathIsRelativeW(path.c_str())) {
        ::SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    // Only the exact text "*.*" removes folders too; another pattern, even "*", deletes matching
    // files and leaves the folders.
    if (pattern == L"*.*")
        return DeleteDirectoryTree(path.c_str(), nullptr, false);
    return RemoveMatching(path, pattern);
}

bool GetFileSize64(const std::wstring& file, std::uint64_t& size)
{
    size = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        return false;
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool GetFolderSize(const std::wstring& folder, std::uint64_t& total)
{
    total = 0;
    if (folder.empty())
        return false;
    const std::wstring base = folder.back() == L'\\' ? folder : folder + L"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((base + L"*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool ok = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links and junctions are not followed: their contents lie elsewhere, and a link back
            // to a parent would make the walk go round.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;
            std::uint64_t sub = 0;
            ok = GetFolderSize(base + name, sub);
            // sub is added even after a failure, so total then holds what was counted up to that
            // point.
            total += sub;
            if (!ok)
                break;
        } else {
            std::uint64_t size = 0;
            if (!GetFileSize64(base + name, size) && ::GetLastError() != ERROR_REQUEST_ABORTED) {
                ok = false;
                break;
            }
            total += size;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
}

// The limits are tested on the exact byte count, before rounding: 1048575 is still KB and reads
// "1024.0 KB", while 1048576 reads "1.0 MB". GB is the largest unit, so 2048 GB stays "2048.0 GB".
std::wstring FormatSize(std::int64_t bytes)
{
    wchar_t text[64];
    if (bytes <= 0)
        return L"0 B ";
    const double n = static_cast<double>(bytes);
    if (bytes < 1024)
        std::swprintf(text, 64, L"%.1f B ", n);
    else if (bytes <= 0xFFFFF)
        std::swprintf(text, 64, L"%.1f KB", n / 1024.0);
    else if (bytes <= 0x3FFFFFFF)
        std::swprintf(text, 64, L"%.1f MB", n / 1048576.0);
    else
        std::swprintf(text, 64, L"%.1f GB", n / 1073741824.0);
    return text;
}

// FormatMessageW allocates the text and stores its address through the cast pointer, hence
// LocalFree once the string holds a copy. IGNORE_INSERTS leaves markers such as %1 as they are,
// since no arguments are passed for them.
std::wstring FormatSystemError(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                          reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = length && text ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    return result;
}
