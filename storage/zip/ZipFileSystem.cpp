// Listings, attributes, times and names of the entries.
#include "storage/zip/ZipFileSystem.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "storage/CryptResult.h"

#include <cwchar>

namespace {

// A find handle is simply the address of its ZipFindRecord. Just the two empty values are caught
// here, so anything else must come from FindFirstFile and not have been closed yet.
ZipFindRecord* FindRecordOf(HANDLE find)
{
    return find == INVALID_HANDLE_VALUE || find == nullptr ? nullptr : static_cast<ZipFindRecord*>(find);
}

// A file entry without any stored attribute reads as FILE_ATTRIBUTE_NORMAL,
// as Windows reports such a file, so that it never looks missing (0).
DWORD AttributesOf(const zip::ZipEntry& entry)
{
    const DWORD attributes = entry.GetAttributes();
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

// File handles are record addresses too. The last error is set here, so callers can return at once
// on nullptr.
ZipFileRecord* ZipFileSystem::RecordOf(HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<ZipFileRecord*>(file);
}

std::int64_t ZipFileSystem::FindExisting(const std::wstring& path) const
{
    const std::int64_t index = FindEntry(path);
    if (index == zip::EntryNotFound)
        ::SetLastError(ERROR_FILE_NOT_FOUND);
    return index;
}

int ZipFileSystem::GetType()
{
    return kZip;
}

// The archive's own path becomes the root, so callers name an entry as archive path, backslash,
// entry name. The password is checked last, when the archive is already open.
HRESULT ZipFileSystem::Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password)
{
    if (!root || !*root || !tempFolder || !*tempFolder)
        return E_INVALIDARG;
    ::CreateDirectoryTree(root, true);
    if (!ZipWrapper::Open(root))
        return E_FAIL;
    SetRootPath(root);
    std::wstring temp = tempFolder;
    // The check at the top rules out an empty string, so back() is valid. "C:\Temp" is passed on
    // as "C:\Temp\".
    if (temp.back() != L'\\')
        temp += L'\\';
    SetTempFolder(temp);
    if (!SetPassword(password))
        return CryptResult::kPasswordMismatch;
    return S_OK;
}

// There is no reference count: the first call destroys the object, which must therefore have been
// made with new and not be used afterwards.
void ZipFileSystem::Release()
{
    delete this;
}

const wchar_t* ZipFileSystem::GetIncompleteListing()
{
    return IsOpen() && WasRecovered() ? GetArchivePath().c_str() : nullptr;
}

void ZipFileSystem::FillFindData(std::size_t index, WIN32_FIND_DATAW* data) const
{
    const zip::ZipEntry& entry = Archive().GetEntry(index);
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = AttributesOf(entry);
    const FILETIME time = entry.GetModificationTime();
    data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime = time;
    // The 64-bit size is split into halves: 5368709120 bytes (5 GiB) give 1 in the high part and
    // 1073741824 in the low part.
    data->nFileSizeHigh = static_cast<DWORD>(entry.uncompressedSize >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.uncompressedSize);
    const std::wstring name = GetEntryFileName(entry);
    // The structure was zeroed above, so stopping one short of MAX_PATH keeps a terminator even
    // when a longer name is cut.
    std::wcsncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
    // The short name is just the first eight characters, so "quarterly.txt" gives "quarterl". It
    // is not unique within a folder and must not be used to find an entry.
    std::wcsncpy(data->cAlternateFileName, name.substr(0, 8).c_str(), 13);
}

HANDLE ZipFileSystem::FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    return KitCall(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        std::wstring folder = StripRoot(pattern ? pattern : L"");
        // Trailing wildcards, dots and separators are cut to leave the folder: "docs\*.*" becomes
        // "docs". The pattern picks a folder and does not filter names.
        while (!folder.empty() && std::wcschr(L"\\*/.?", folder.back()))
            folder.pop_back();
        // The extra one skips the backslash after the folder: for "docs" the prefix is 5, and
        // "docs\a.txt" leaves "a.txt".
        const std::size_t prefix = folder.empty() ? 0 : folder.size() + 1;
        auto record = std::make_unique<ZipFindRecord>();
        for (std::size_t index : Archive().CollectFolder(folder)) {
            std::wstring rest = Archive().GetEntry(index).name.substr(prefix);
            while (!rest.empty() && rest.back() == L'\\')
                rest.pop_back();
            // Keeps direct children only. Below "docs", "docs\sub\" leaves "sub" and stays,
            // "docs\" leaves nothing and is dropped, and "docs\sub\b.txt" still has a backslash
            // and is dropped.
            if (!rest.empty() && rest.find(L'\\') == std::wstring::npos)
                record->entries.push_back(index);
        }
        if (record->entries.empty()) {
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        FillFindData(static_cast<std::size_t>(record->entries.front()), data);
        // Ownership passes to the caller here, and FindClose must be called to free the record.
        // The indices were gathered up front, so FindNextFile does not search the archive again.
        return record.release();
    });
}

BOOL ZipFileSystem::FindNextFile(HANDLE find, WIN32_FIND_DATAW* data)
{
    ZipFindRecord* record = FindRecordOf(find);
    if (!record) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (record->position + 1 >= record->entries.size()) {
        // Parking the position at the end makes repeated calls fail the same way: with three
        // entries it goes from 2 to 3 and stays there.
        record->position = record->entries.size();
        ::SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    ++record->position;
    FillFindData(static_cast<std::size_t>(record->entries[record->position]), data);
    return TRUE;
}

BOOL ZipFileSystem::FindClose(HANDLE find)
{
    ZipFindRecord* record = FindRecordOf(find);
    if (!record) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete record;
    return TRUE;
}

DWORD ZipFileSystem::GetFileAttributes(LPCWSTR path)
{
    // 0, not INVALID_FILE_ATTRIBUTES: the My Documents tree reads 0 as not
    // ticked.
    const std::int64_t index = FindExisting(path);
    if (index == zip::EntryNotFound)
        return 0;
    return AttributesOf(Archive().GetEntry(static_cast<std::size_t>(index)));
}

BOOL ZipFileSystem::SetFileAttributes(LPCWSTR path, DWORD attributes)
{
    const std::int64_t index = FindExisting(path);
    if (index == zip::EntryNotFound)
        return FALSE;
    return KitCall(FALSE, [&] {
        Archive().SetAttributes(static_cast<std::size_t>(index), attributes);
        // Marked only once the change has gone through, as in SetFileTime and MoveFile. Keep the
        // two calls paired in any new edit of an entry.
        SetModified();
        return TRUE;
    });
}

BOOL ZipFileSystem::GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data)
{
    if (level != GetFileExInfoStandard || !data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t index = FindExisting(path);
    if (index == zip::EntryNotFound)
        return FALSE;
    const zip::ZipEntry& entry = Archive().GetEntry(static_cast<std::size_t>(index));
    auto* info = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data);
    *info = WIN32_FILE_ATTRIBUTE_DATA{};
    info->dwFileAttributes = AttributesOf(entry);
    info->ftCreationTime = info->ftLastAccessTime = info->ftLastWriteTime = entry.GetModificationTime();
    info->nFileSizeHigh = static_cast<DWORD>(entry.uncompressedSize >> 32);
    info->nFileSizeLow = static_cast<DWORD>(entry.uncompressedSize);
    return TRUE;
}

// A file of 4294967295 bytes has a low half equal to INVALID_FILE_SIZE, so the last error is
// cleared on success to let callers tell the two apart.
DWORD ZipFileSystem::GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    ZipFileRecord* record = RecordOf(file);
    if (!record)
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(record->entrySize >> 32);
    ::SetLastError(NO_ERROR);
    return static_cast<DWORD>(record->entrySize);
}

BOOL ZipFileSystem::SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                const FILETIME* lastWrite)
{
    ZipFileRecord* record = RecordOf(file);
    // The entry is looked up again by the record's name, so the call fails with
    // ERROR_FILE_NOT_FOUND once that name is gone from the archive.
    const std::int64_t index = record ? FindExisting(record->name) : zip::EntryNotFound;
    if (index == zip::EntryNotFound)
        return FALSE;
    // A working copy that goes back into the archive at close carries the
    // same time.
    if (record->tempHandle != INVALID_HANDLE_VALUE && !::SetFileTime(record->tempHandle, creation, lastAccess, lastWrite))
        return FALSE;
    // The entry takes just the last write time; creation and access times reach the working copy
    // alone, and without a write time the archive stays unmodified.
    if (!lastWrite)
        return TRUE;
    return KitCall(FALSE, [&] {
        Archive().SetModificationTime(static_cast<std::size_t>(index), *lastWrite);
        SetModified();
        return TRUE;
    });
}

BOOL ZipFileSystem::GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    ZipFileRecord* record = RecordOf(file);
    const std::int64_t index = record ? FindExisting(record->name) : zip::EntryNotFound;
    if (index == zip::EntryNotFound)
        return FALSE;
    const FILETIME time = Archive().GetEntry(static_cast<std::size_t>(index)).GetModificationTime();
    // One stored time answers for all three, and a caller may pass null for those it does not
    // want.
    for (FILETIME* out : {creation, lastAccess, lastWrite})
        if (out)
            *out = time;
    return TRUE;
}

BOOL ZipFileSystem::DeleteFile(LPCWSTR path)
{
    return KitCall(FALSE, [&] { return RemoveEntry(path) ? TRUE : FALSE; });
}

BOOL ZipFileSystem::MoveFile(LPCWSTR existing, LPCWSTR newName)
{
    const std::int64_t index = FindExisting(existing);
    if (index == zip::EntryNotFound)
        return FALSE;
    return KitCall(FALSE, [&] {
        Archive().RenameFile(static_cast<std::size_t>(index), StripRoot(newName));
        SetModified();
        return TRUE;
    });
}

// Returns 0 when the entry is there and -1 when it is not, so the result must not be tested as a
// boolean. Unlike FindExisting, this sets no error of its own.
int ZipFileSystem::Exists(LPCWSTR path, int)
{
    return FindEntry(path) == zip::EntryNotFound ? -1 : 0;
}

void ZipFileSystem::CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile)
{
    std::wstring full = path ? path : L"";
    // The loop below creates a folder at each backslash, so a folder path needs exactly one at its
    // end to have its last part created. With lastIsFile the file name has none after it and is
    // left out.
    if (!lastIsFile) {
        while (!full.empty() && full.back() == L'\\')
            full.pop_back();
        full += L'\\';
    }
    for (std::size_t i = GetRootPath().size(); i < full.size(); ++i) {
        if (full[i] != L'\\')
            continue;
        const std::wstring part = full.substr(0, i);
        // Parents come before children: "x\y\f.txt" below the root, with lastIsFile, makes "x" and
        // then "x\y". The result is ignored, so a folder that already exists does not stop the
        // walk.
        CreateDirectory(part.c_str(), DeviceSecurity::Instance().GetAttributes(part.c_str()));
    }
}

// The progress object and the last flag are not used, so a long removal reports nothing on the
// way.
BOOL ZipFileSystem::DeleteDirectoryTree(LPCWSTR folder, IProgress*, BOOL)
{
    return KitCall(FALSE, [&] { return RemoveFolder(folder ? folder : L"") ? TRUE : FALSE; });
}
