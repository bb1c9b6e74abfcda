// Copying single files: attributes, even-second times, device security and
// progress in 512 KiB units.
#include "core/files/FileUtils.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileTimes.h"
#include "platform/win32/Handle.h"
#include "core/progress/IProgress.h"

#include <string>
#include <vector>

namespace {

// Carried from one progress call to the next within a single file copy. Between calls accumulated
// holds the bytes not yet shown as a step, less than one unit.
struct CopyProgressBlock {
    IProgressDlg* progress = nullptr;
    unsigned chunks = 0;
    std::uint64_t accumulated = 0;
    std::uint64_t lastTransferred = 0;
};

void StepBar(IProgressDlg* progress, int units)
{
    if (progress->IsSubProgressVisible())
        progress->StepSubProgress(units);
    else
        progress->StepProgress(units);
}

// Turns bytes into bar steps and rounds the last part of a unit up. A file of 1.25 MiB arrives as
// chunks of 1 MiB and 256 KiB: the first gives 2 steps, the second is below a unit and gives 1
// because the file ends there, 3 in all. An empty file takes no step.
DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                                   DWORD, DWORD reason, HANDLE, HANDLE, LPVOID data)
{
    auto* block = static_cast<CopyProgressBlock*>(data);
    if (!block || !block->progress)
        return PROGRESS_QUIET;
    if (reason != CALLBACK_CHUNK_FINISHED)
        return PROGRESS_CONTINUE;
    IProgressDlg* progress = block->progress;
    if (progress->IsCancelled()) {
        progress->SetLine2Text(L"");
        progress->SetLine3Text(L"");
        return PROGRESS_CANCEL;
    }
    // Writes the byte counts once in five chunks, about every 5 MiB with the chunk size used
    // below.
    if (++block->chunks == 5) {
        const std::wstring text = std::to_wstring(transferred.QuadPart) + L"/" + std::to_wstring(total.QuadPart);
        progress->SetLine3Text(text.c_str());
        block->chunks = 0;
    }
    const auto now = static_cast<std::uint64_t>(transferred.QuadPart);
    block->accumulated += now - block->lastTransferred;
    block->lastTransferred = now;
    if (block->accumulated >= kProgressUnitBytes) {
        const std::uint64_t units = block->accumulated / kProgressUnitBytes;
        block->accumulated -= units * kProgressUnitBytes;
        StepBar(progress, static_cast<int>(units));
    }
    if (transferred.QuadPart == total.QuadPart && block->accumulated > 0) {
        block->accumulated = 0;
        StepBar(progress, 1);
    }
    return PROGRESS_CONTINUE;
}

} // namespace

// Copies in chunks and calls the progress routine after each one, as
// CopyFileExW does on Windows; Wine's CopyFileExW never calls it, so the copy
// loop is our own. A cancelled or failed copy removes the partial target.
BOOL CopyFileWithProgress(const wchar_t* src, const wchar_t* dst, bool failIfExists, IProgressDlg* progress)
{
    constexpr DWORD kChunkBytes = 0x100000;
    const std::wstring target = ExtendedPath(dst);
    // The source is opened and measured before the target, because CREATE_ALWAYS would already
    // have emptied an existing file if the source then proved unreadable.
    win32::FileHandle in(CreateFileW(ExtendedPath(src).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER total{};
    if (!in || !GetFileSizeEx(in.Get(), &total))
        return FALSE;
    win32::FileHandle out(CreateFileW(target.c_str(), GENERIC_WRITE, 0,
                                      DeviceSecurity::Instance().GetAttributes(dst),
                                      failIfExists ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out)
        return FALSE;
    CopyProgressBlock block;
    block.progress = progress;
    std::vector<char> buffer(kChunkBytes);
    LARGE_INTEGER transferred{};
    DWORD error = ERROR_SUCCESS;
    // The second half lets an empty file in once. Its read of 0 bytes ends the loop after one
    // progress call, which can still cancel.
    while (transferred.QuadPart < total.QuadPart || (total.QuadPart == 0 && error == ERROR_SUCCESS)) {
        DWORD read = 0;
        if (!ReadFile(in.Get(), buffer.data(), kChunkBytes, &read, nullptr)) {
            error = GetLastError();
            break;
        }
        DWORD written = 0;
        if (read && (!WriteFile(out.Get(), buffer.data(), read, &written, nullptr) || written != read)) {
            // A short write may come without an error code. The fixed one keeps error from being
            // zero, so that the partial target is removed.
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
        transferred.QuadPart += read;
        const DWORD answer = CopyProgressRoutine(total, transferred, total, transferred, 1, CALLBACK_CHUNK_FINISHED,
                                                 in.Get(), out.Get(), &block);
        if (answer == PROGRESS_CANCEL || answer == PROGRESS_STOP) {
            error = ERROR_REQUEST_ABORTED;
            break;
        }
        // The answer when there is no dialog; the copy itself goes on.
        if (answer == PROGRESS_QUIET)
            block.progress = nullptr;
        if (read == 0)
            break;
    }
    // The target was opened without sharing, so it must be closed before DeleteFileW can remove
    // it. The error is set again afterwards because the deletion may have changed it.
    out.Reset();
    if (error != ERROR_SUCCESS) {
        DeleteFileW(target.c_str());
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// dst may name a file or an existing folder. C:\a\b.txt copied to D:\x ends up as D:\x\b.txt if
// D:\x is a folder, and otherwise as a file named x. Success means that data, times and attributes
// were all written; when a step after the copy fails, the copied file stays in place.
BOOL CopyFileWithTimes(const wchar_t* src, const wchar_t* dst, bool failIfExists, IProgressDlg* progress)
{
    std::wstring source(src ? src : L"");
    std::wstring target(dst ? dst : L"");
    if (!target.empty() && target.back() == L'\\')
        target.pop_back();
    const DWORD targetAttributes = GetFileAttributesW(ExtendedPath(target).c_str());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const size_t slash = source.find_last_of(L'\\');
        target += L"\\" + (slash == std::wstring::npos ? source : source.substr(slash + 1));
    }
    const std::wstring extendedSource = ExtendedPath(source);
    const std::wstring extendedTarget = ExtendedPath(target);
    // Checked before the attributes of the target are cleared, so a refused copy leaves an
    // existing file as it was.
    if (failIfExists && GetFileAttributesW(extendedTarget.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    // Taken before the copy: reading the source may move its last-access time.
    WIN32_FILE_ATTRIBUTE_DATA info{};
    const bool haveInfo = GetFileAttributesExW(extendedSource.c_str(), GetFileExInfoStandard, &info) != FALSE;
    const DWORD infoError = GetLastError();
    // An existing read-only, hidden or system file could make the overwrite fail. The result is
    // ignored since the target may not exist yet.
    SetFileAttributesW(extendedTarget.c_str(), FILE_ATTRIBUTE_NORMAL);
    const BOOL copied = progress ? CopyFileWithProgress(source.c_str(), target.c_str(), failIfExists, progress)
                                 : CopyFileW(extendedSource.c_str(), extendedTarget.c_str(), failIfExists);
    // Kept here because the security call may replace the last error.
    const DWORD copyError = GetLastError();
    auto& security = DeviceSecurity::Instance();
    security.ApplyNullDacl(target.c_str());
    if (!copied) {
        SetLastError(copyError);
        return FALSE;
    }
    if (!haveInfo) {
        SetLastError(infoError);
        return FALSE;
    }
    // FAT keeps write times in steps of two seconds, so an even time survives there unchanged.
    RoundFileTimeToEvenSeconds(info.ftCreationTime);
    RoundFileTimeToEvenSeconds(info.ftLastAccessTime);
    RoundFileTimeToEvenSeconds(info.ftLastWriteTime);
    {
        win32::FileHandle file(CreateFileW(extendedTarget.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return FALSE;
        if (!SetFileTime(file.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime))
            return FALSE;
    }
    // CopyFileWithProgress creates the target with normal attributes, so read-only and the like
    // arrive only here, after the times are written.
    if (!SetFileAttributesW(extendedTarget.c_str(), info.dwFileAttributes))
        return FALSE;
    security.ApplyNullDacl(target.c_str());
    return TRUE;
}
