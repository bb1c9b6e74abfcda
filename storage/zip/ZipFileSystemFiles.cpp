// File contents: working copies on the host, copies in and out, folders.
#include "storage/zip/ZipFileSystem.h"

#include "core/files/FileUtils.h"
#include "storage/ReplacementFile.h"

#include <io.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

std::atomic<unsigned> g_tempCounter{0};
constexpr int kMaxDenials = 30;

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring LeafOf(const std::wstring& path)
{
    return path.substr(path.find_last_of(L'\\') + 1);
}

} // namespace

std::wstring ZipFileSystem::NextFreeName(const std::wstring& folder)
{
    const std::wstring base = WithBackslash(folder) + L"tmp";
    for (int denials = 0;;) {
        const std::wstring name = base + std::to_wstring(++g_tempCounter);
        if (::_waccess(name.c_str(), 0) == 0)
            continue;
        if (errno == EACCES) {
            if (++denials >= kMaxDenials) {
                ::SetLastError(ERROR_ACCESS_DENIED);
                return {};
            }
            continue;
        }
        return name;
    }
}

HANDLE ZipFileSystem::CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                                 DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    const std::int64_t index = FindEntry(path ? path : L"");
    if (index == zip::EntryNotFound) {
        switch (creationDisposition) {
        case CREATE_NEW:
        case OPEN_ALWAYS:
            break;
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        case CREATE_ALWAYS:
            // New entries come in through CopyFile, never through a record.
            ::SetLastError(ERROR_NOT_SUPPORTED);
            return INVALID_HANDLE_VALUE;
        default:
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
    } else if (creationDisposition == CREATE_NEW) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    auto record = std::make_unique<ZipFileRecord>();
    record->name = path ? path : L"";
    record->entryIndex = index;
    if (index != zip::EntryNotFound)
        record->entrySize = Archive().GetEntry(static_cast<std::size_t>(index)).uncompressedSize;
    record->desiredAccess = desiredAccess;
    record->shareMode = shareMode;
    record->creationDisposition = creationDisposition;
    record->flagsAndAttributes = flagsAndAttributes;
    return record.release();
}

bool ZipFileSystem::MakeWorkingCopy(ZipFileRecord& record)
{
    if (record.tempHandle != INVALID_HANDLE_VALUE)
        return true;
    const std::wstring temp = NextTempName();
    if (temp.empty())
        return false;
    const std::int64_t index = FindExisting(record.name);
    if (index == zip::EntryNotFound)
        return false;
    if (!ExtractEntry(static_cast<std::size_t>(index), GetTempFolder(), false, LeafOf(temp).c_str()))
        return false;
    // The working copy is a host file: the device's security does not apply.
    HANDLE handle = CreateFileForce(temp.c_str(), record.desiredAccess, record.shareMode, nullptr,
                                    record.creationDisposition, record.flagsAndAttributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        DeleteFileForce(temp.c_str());
        ::SetLastError(error);
        return false;
    }
    record.tempPath = temp;
    record.tempHandle = handle;
    return true;
}

ZipFileRecord* ZipFileSystem::ReadyRecord(HANDLE file)
{
    ZipFileRecord* record = RecordOf(file);
    return record && MakeWorkingCopy(*record) ? record : nullptr;
}

BOOL ZipFileSystem::ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    ZipFileRecord* record = ReadyRecord(file);
    if (!record)
        return FALSE;
    return ::ReadFile(record->tempHandle, buffer, bytesToRead, reinterpret_cast<LPDWORD>(bytesRead), overlapped);
}

BOOL ZipFileSystem::WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                              OVERLAPPED* overlapped)
{
    ZipFileRecord* record = ReadyRecord(file);
    if (!record)
        return FALSE;
    record->written = true;
    return ::WriteFile(record->tempHandle, buffer, bytesToWrite, reinterpret_cast<LPDWORD>(bytesWritten),
                       overlapped);
}

BOOL ZipFileSystem::FlushFile(HANDLE)
{
    return TRUE;
}

BOOL ZipFileSystem::CloseFile(HANDLE file)
{
    std::unique_ptr<ZipFileRecord> record(RecordOf(file));
    if (!record)
        return FALSE;
    if (record->tempHandle != INVALID_HANDLE_VALUE)
        CloseFileForce(record->tempHandle);
    BOOL result = TRUE;
    if (record->written && !record->tempPath.empty())
        result = KitCall(FALSE, [&] { return AddFile(record->tempPath, record->name, false) ? TRUE : FALSE; });
    // Every working copy goes, read or written: the host temp folder must
    // not fill up nor keep decrypted data.
    if (!record->tempPath.empty()) {
        const DWORD error = ::GetLastError();
        DeleteFileForce(record->tempPath.c_str());
        ::SetLastError(error);
    }
    return result;
}

BOOL ZipFileSystem::CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg*)
{
    const std::wstring from = source ? source : L"";
    const std::wstring to = target ? target : L"";
    if (from.compare(0, GetRootPath().size(), GetRootPath()) != 0)
        return CopyIn(from, to, failIfExists != FALSE);
    return CopyOut(from, to, failIfExists != FALSE);
}

BOOL ZipFileSystem::CopyIn(const std::wstring& source, const std::wstring& target, bool failIfExists)
{
    if (failIfExists && FindEntry(target) != zip::EntryNotFound) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    ULARGE_INTEGER available{};
    const std::wstring drive = target.substr(0, 1) + L":\\";
    if (!::GetDiskFreeSpaceExW(drive.c_str(), &available, nullptr, nullptr))
        available.QuadPart = 0;
    HANDLE input = CreateFileForce(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return FALSE;
    LARGE_INTEGER size{};
    const BOOL measured = ::GetFileSizeEx(input, &size);
    const DWORD error = ::GetLastError();
    CloseFileForce(input);
    if (!measured) {
        ::SetLastError(error);
        return FALSE;
    }
    if (available.QuadPart < static_cast<ULONGLONG>(size.QuadPart)) {
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // An entry of that name is replaced by the kit once the new data is in.
    return KitCall(FALSE, [&] { return AddFile(source, target, false) ? TRUE : FALSE; });
}

BOOL ZipFileSystem::CopyOut(const std::wstring& source, const std::wstring& target, bool failIfExists)
{
    const std::int64_t index = FindExisting(source);
    if (index == zip::EntryNotFound)
        return FALSE;
    const DWORD oldAttributes = ::GetFileAttributesW(target.c_str());
    if (oldAttributes != INVALID_FILE_ATTRIBUTES && failIfExists) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Extracted into a working file beside the target, flushed, then renamed
    // over it: an old file stays whole until the new one is complete, and a
    // working file left by a kill is one that listings know to skip.
    const std::size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash);
    // The working file stays hidden until the commit, so that a kill leaves
    // one that listings can tell from a user's file.
    ReplacementFile out(target);
    if (!out.Create(FILE_ATTRIBUTE_HIDDEN))
        return FALSE;
    out.File().Close();
    if (!ExtractEntry(static_cast<std::size_t>(index), folder, false, LeafOf(out.WorkingPath()).c_str()))
        return FALSE;
    // The target takes the entry's attributes, at the commit: read-only ones
    // would refuse the handle the flush needs.
    const DWORD entryAttributes = Archive().GetEntry(static_cast<std::size_t>(index)).GetAttributes() &
                                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE);
    ::SetFileAttributesW(out.WorkingPath().c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!out.File().Create(out.WorkingPath(), GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN))
        return FALSE;
    return out.Commit(entryAttributes != 0 ? entryAttributes : FILE_ATTRIBUTE_NORMAL) ? TRUE : FALSE;
}

BOOL ZipFileSystem::CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes)
{
    if (FindEntry(path ? path : L"") != zip::EntryNotFound) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // A scratch folder on the host gives the new entry a folder's
    // attributes and time; its name is unique, so that archives used by
    // other threads never share it.
    const std::wstring scratch = NextTempName();
    if (scratch.empty() || !::CreateDirectoryW(scratch.c_str(), attributes))
        return FALSE;
    const BOOL added = KitCall(FALSE, [&] { return AddFile(scratch, path, false) ? TRUE : FALSE; });
    const DWORD error = ::GetLastError();
    ::RemoveDirectoryW(scratch.c_str());
    ::SetLastError(error);
    return added;
}
