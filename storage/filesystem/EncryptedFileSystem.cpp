/*
 * Presents stored files under their plain names: a caller's path is mapped to the stored name, and
 * the file's header, cached in a record per stored path, decides whether it counts as encrypted.
 * For an encrypted file, sizes, attributes and times are answered from that record, and changes to
 * them wait there until CloseFile writes them back. Other files fall through to Win32. Open must
 * succeed first, since the root folder, the temp folder, the password and the extension setting
 * all come from it. The handles given out are pointers to this class's own structures, so they
 * work with its methods alone.
 */
#include "storage/filesystem/EncryptedFileSystem.h"

#include "core/files/FileUtils.h"
#include "storage/CryptAlgorithm.h"
#include "storage/CryptResult.h"
#include "storage/filesystem/DataPasswordCheck.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "core/progress/IProgress.h"

#include <io.h>

#include <cwctype>

namespace {

// Four characters; the name rules below take their offsets from its size.
const std::wstring kExtension = L".enc";

// The length test comes first, as the subtraction would wrap round for a shorter name. For
// "a.txt.enc" (9 characters) the four from offset 5 are compared. Case counts, so "a.ENC" does not
// match.
bool EndsWithExtension(const std::wstring& name)
{
    return name.size() >= kExtension.size() && name.compare(name.size() - kExtension.size(), kExtension.size(),
                                                            kExtension) == 0;
}

// Ordinal and without regard to case, so two spellings of a path that differ in case share one
// record.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Null gives an empty string. "D:\data\\" becomes "D:\data", so that code joining a name on can
// put in its own backslash.
std::wstring WithoutTrailingBackslashes(const wchar_t* path)
{
    std::wstring result = path ? path : L"";
    while (!result.empty() && result.back() == L'\\')
        result.pop_back();
    return result;
}

// Screens out null and INVALID_HANDLE_VALUE and sets the last error for the caller. Any other
// value is taken for a pointer to a Handle and is not checked further.
bool IsHandle(HANDLE file)
{
    if (file && file != INVALID_HANDLE_VALUE)
        return true;
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// Without the last backslash: "D:\data\*.*" gives "D:\data". A name with no backslash gives an
// empty string.
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

EncryptedFileSystem::EncryptedFileSystem()
{
    // When no cipher can be made m_cipher stays empty: the object still exists, but Open refuses
    // it and RecordOf makes no records.
    ICrypt* cipher = nullptr;
    if (SUCCEEDED(CryptAlgorithm().CreateCrypt(&cipher)))
        m_cipher = CryptPtr(cipher);
}

EncryptedFileSystem::EncryptedFileSystem(CryptPtr cipher) : m_cipher(std::move(cipher)) {}

EncryptedFileSystem::~EncryptedFileSystem()
{
    ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
}

// --- name rules

bool EncryptedFileSystem::UnderRoot(const std::wstring& path) const
{
    // The root is empty until Open succeeds, and an empty prefix would match every path; the first
    // test keeps names unmapped until then.
    return !m_rootFolder.empty() && path.compare(0, m_rootFolder.size(), m_rootFolder) == 0;
}

// Judges the name alone, whether or not the extension setting is on; StoredIsEncrypted looks at
// the content.
bool EncryptedFileSystem::IsEncryptedName(const std::wstring& path) const
{
    return UnderRoot(path) && EndsWithExtension(path);
}

// Mapping twice does no harm: with the root "D:\data" and the setting on, "D:\data\a.txt" becomes
// "D:\data\a.txt.enc", which is then returned unchanged. Paths outside the root stay as they are.
std::wstring EncryptedFileSystem::MapToEncryptedName(const std::wstring& path) const
{
    if (m_useExtension && UnderRoot(path) && !EndsWithExtension(path))
        return path + kExtension;
    return path;
}

// Does not test the root, as FixFindData passes bare file names. "a.txt.enc" keeps its first 9 - 4
// = 5 characters, "a.txt".
std::wstring EncryptedFileSystem::StripEncryptedExtension(const std::wstring& name) const
{
    if (m_useExtension && EndsWithExtension(name))
        return name.substr(0, name.size() - kExtension.size());
    return name;
}

bool EncryptedFileSystem::IsFolder(const std::wstring& path) const
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// For callers whose path may be a folder: folders bear no extension, so an existing one keeps its
// name. The test goes to the disk on each call.
std::wstring EncryptedFileSystem::MapGuarded(const std::wstring& path) const
{
    return IsFolder(path) ? path : MapToEncryptedName(path);
}

// --- records

EncryptedFileSystem::Record* EncryptedFileSystem::RecordOf(const std::wstring& stored, HANDLE open, bool create)
{
    // A linear search. Plain files have records too, with encrypted false, so their headers are
    // not read again on each question.
    for (Record& record : m_records)
        if (SameText(record.path, stored))
            return &record;
    // With create false this is a pure lookup, which leaves the vector as it is.
    if (!create || !m_cipher)
        return nullptr;
    if (IsFolder(stored))
        return nullptr;
    // A handle of our own, as the caller's may lack read access; the
    // caller's only when its sharing keeps ours out.
    HANDLE file = CreateFileForce(stored.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = open ? open : INVALID_HANDLE_VALUE;
    // A file that cannot be opened leaves no record, so the next call tries again.
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    Record record;
    record.path = stored;
    // Both steps must succeed: a file too short for a header, or one whose header does not check
    // out, is recorded as plain.
    record.encrypted = SUCCEEDED(m_cipher->ReadHeader(file, record.header)) && m_cipher->CheckHeader(record.header);
    // The caller's handle stays the caller's to close.
    if (file != open)
        CloseFileForce(file);
    m_records.push_back(std::move(record));
    // Points into the vector, so it holds only until a record is next added or removed; use it at
    // once and do not keep it.
    return &m_records.back();
}

// Changes to attributes and times that were not yet flushed go with the record. The next RecordOf
// with create set reads the header afresh.
void EncryptedFileSystem::DropRecord(const std::wstring& storedPath)
{
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (SameText(it->path, storedPath)) {
            m_records.erase(it);
            return;
        }
}

void EncryptedFileSystem::ClearRecords()
{
    m_records.clear();
}

// By the header alone: the name says how a file would be stored, not what
// it holds.
bool EncryptedFileSystem::StoredIsEncrypted(const std::wstring& storedPath)
{
    const Record* record = RecordOf(storedPath, INVALID_HANDLE_VALUE, true);
    return record && record->encrypted;
}

// The path as it stands when it exists (ciphertext under a plain name is
// still ciphertext), else the name it is stored under.
bool EncryptedFileSystem::IsEncrypted(LPCWSTR path)
{
    if (!path || !*path)
        return false;
    const std::wstring given = path;
    if (::GetFileAttributesW(given.c_str()) != INVALID_FILE_ATTRIBUTES)
        return StoredIsEncrypted(given);
    return StoredIsEncrypted(MapToEncryptedName(given));
}

// Only the attributes and times go back into the file; the rest of the
// header on disk (sizes, cipher) stays as the file's own, which may be newer
// than the copy in the record.
bool EncryptedFileSystem::FlushHeader(const std::wstring& path, HANDLE open)
{
    // Looks up without creating: a path without a record has no pending changes, which counts as
    // success.
    Record* record = RecordOf(path, open, false);
    if (!record || !record->encrypted || !record->modified)
        return true;
    EncryptedFileHeader onDisk{};
    if (FAILED(m_cipher->ReadHeader(open, onDisk)) || !m_cipher->CheckHeader(onDisk)) {
        ::SetLastError(ERROR_FILE_CORRUPT);
        return false;
    }
    onDisk.plainAttributes = record->header.plainAttributes;
    onDisk.creationTime = record->header.creationTime;
    onDisk.lastAccessTime = record->header.lastAccessTime;
    onDisk.lastWriteTime = record->header.lastWriteTime;
    const HRESULT hr = m_cipher->WriteHeader(open, onDisk);
    // A failure that carries no Win32 code is reported as ERROR_WRITE_FAULT, so that CloseFile has
    // a last error to pass on.
    if (FAILED(hr)) {
        ::SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_WRITE_FAULT);
        return false;
    }
    // The record takes over the sizes just read from disk as well, and counts as unchanged from
    // here on.
    record->header = onDisk;
    record->modified = false;
    return true;
}

// --- IFileSystem

int EncryptedFileSystem::GetType()
{
    return kEncrypted;
}

// Turns an entry from the disk into what the caller should see. The record is looked up under the
// stored name, so this must come before the extension is stripped from cFileName.
void EncryptedFileSystem::FixFindData(const std::wstring& folder, WIN32_FIND_DATAW* data)
{
    if (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return;
    const std::wstring stored = folder + L"\\" + data->cFileName;
    if (const Record* record = RecordOf(stored, INVALID_HANDLE_VALUE, true); record && record->encrypted) {
        // The header's plain size fills the low half alone, so the high half is cleared of the
        // stored file's value.
        data->nFileSizeHigh = 0;
        data->nFileSizeLow = record->header.plainSize;
        data->ftCreationTime = record->header.creationTime;
        data->ftLastAccessTime = record->header.lastAccessTime;
        data->ftLastWriteTime = record->header.lastWriteTime;
    }
    const std::wstring plain = StripEncryptedExtension(data->cFileName);
    wcsncpy_s(data->cFileName, plain.c_str(), _TRUNCATE);
}

HANDLE EncryptedFileSystem::FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    std::wstring stored = pattern ? pattern : L"";
    // Only a pattern ending in "*.*" passes through unmapped. Anything else is treated as one
    // file's name: "D:\data\a.txt" is searched for as "a.txt.enc" when the setting is on.
    const bool wildcard = stored.size() >= 3 && stored.compare(stored.size() - 3, 3, L"*.*") == 0;
    if (!wildcard)
        stored = MapGuarded(stored);
    auto* find = new Find;
    find->find = ::FindFirstFileW(stored.c_str(), data);
    if (find->find == INVALID_HANDLE_VALUE) {
        // Saved first, as the delete may change the last error.
        const DWORD error = ::GetLastError();
        delete find;
        ::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Win32 returns bare names, so the folder is kept for FixFindData to build full paths on every
    // later step.
    find->folder = FolderOf(stored);
    FixFindData(find->folder, data);
    // The caller gets the Find structure in place of the Win32 search handle; FindClose frees
    // both.
    return reinterpret_cast<HANDLE>(find);
}

BOOL EncryptedFileSystem::FindNextFile(HANDLE handle, WIN32_FIND_DATAW* data)
{
    auto* find = reinterpret_cast<Find*>(handle);
    if (!find || handle == INVALID_HANDLE_VALUE || !::FindNextFileW(find->find, data))
        return FALSE;
    FixFindData(find->folder, data);
    return TRUE;
}

BOOL EncryptedFileSystem::FindClose(HANDLE handle)
{
    auto* find = reinterpret_cast<Find*>(handle);
    if (!find || handle == INVALID_HANDLE_VALUE)
        return FALSE;
    const BOOL closed = ::FindClose(find->find);
    delete find;
    return closed;
}

DWORD EncryptedFileSystem::GetFileAttributes(LPCWSTR path)
{
    const std::wstring stored = MapGuarded(path ? path : L"");
    // RecordOf gives null for folders and for files it cannot open, and those get the answer of
    // Win32 itself.
    if (const Record* record = RecordOf(stored, INVALID_HANDLE_VALUE, true); record && record->encrypted)
        return record->header.plainAttributes;
    return ::GetFileAttributesW(stored.c_str());
}

BOOL EncryptedFileSystem::SetFileAttributes(LPCWSTR path, DWORD attributes)
{
    const std::wstring stored = MapGuarded(path ? path : L"");
    if (Record* record = RecordOf(stored, INVALID_HANDLE_VALUE, true); record && record->encrypted) {
        // Changes the record only; the file's header follows when a handle of this path is closed.
        record->header.plainAttributes = attributes;
        record->modified = true;
        return TRUE;
    }
    return ::SetFileAttributesW(stored.c_str(), attributes);
}

BOOL EncryptedFileSystem::GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, void* data)
{
    const std::wstring stored = MapGuarded(path ? path : L"");
    if (level != GetFileExInfoStandard || !data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Win32 goes first, so a missing file fails here with its own error; the header's values are
    // then laid over the result.
    if (!::GetFileAttributesExW(stored.c_str(), level, data))
        return FALSE;
    if (const Record* record = RecordOf(stored, INVALID_HANDLE_VALUE, true); record && record->encrypted) {
        auto* info = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data);
        info->dwFileAttributes = record->header.plainAttributes;
        info->nFileSizeHigh = 0;
        info->nFileSizeLow = record->header.plainSize;
        info->ftCreationTime = record->header.creationTime;
        info->ftLastAccessTime = record->header.lastAccessTime;
        info->ftLastWriteTime = record->header.lastWriteTime;
    }
    return TRUE;
}

DWORD EncryptedFileSystem::GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    if (!IsHandle(file))
        return INVALID_FILE_SIZE;
    auto* handle = reinterpret_cast<Handle*>(file);
    // Once a read has made the decrypted copy, its size is the plain size.
    if (handle->copy != INVALID_HANDLE_VALUE)
        return ::GetFileSize(handle->copy, sizeHigh);
    if (const Record* record = RecordOf(handle->path, handle->file, true); record && record->encrypted) {
        if (sizeHigh)
            *sizeHigh = 0;
        return record->header.plainSize;
    }
    return ::GetFileSize(handle->file, sizeHigh);
}

BOOL EncryptedFileSystem::SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                      const FILETIME* lastWrite)
{
    if (!IsHandle(file))
        return FALSE;
    auto* handle = reinterpret_cast<Handle*>(file);
    if (Record* record = RecordOf(handle->path, handle->file, true); record && record->encrypted) {
        // A null time leaves that value unchanged, as with the Win32 call.
        if (creation)
            record->header.creationTime = *creation;
        if (lastAccess)
            record->header.lastAccessTime = *lastAccess;
        if (lastWrite)
            record->header.lastWriteTime = *lastWrite;
        record->modified = true;
        return TRUE;
    }
    return ::SetFileTime(handle->file, creation, lastAccess, lastWrite);
}

BOOL EncryptedFileSystem::GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    if (!IsHandle(file))
        return FALSE;
    auto* handle = reinterpret_cast<Handle*>(file);
    if (const Record* record = RecordOf(handle->path, handle->file, true); record && record->encrypted) {
        if (creation)
            *creation = record->header.creationTime;
        if (lastAccess)
            *lastAccess = record->header.lastAccessTime;
        if (lastWrite)
            *lastWrite = record->header.lastWriteTime;
        return TRUE;
    }
    return ::GetFileTime(handle->file, creation, lastAccess, lastWrite);
}

BOOL EncryptedFileSystem::DeleteFile(LPCWSTR path)
{
    const std::wstring stored = MapToEncryptedName(path ? path : L"");
    // Forgotten before the delete, so a new file under this name is not answered for with the old
    // header.
    DropRecord(stored);
    return DeleteFileForce(stored.c_str());
}

BOOL EncryptedFileSystem::CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes)
{
    return ::CreateDirectoryW(path, attributes);
}

HANDLE EncryptedFileSystem::CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                                       SECURITY_ATTRIBUTES* attributes, DWORD creationDisposition,
                                       DWORD flagsAndAttributes, HANDLE templateFile)
{
    const std::wstring stored = MapGuarded(path ? path : L"");
    const HANDLE file = CreateFileForce(stored.c_str(), desiredAccess, shareMode, attributes, creationDisposition,
                                        flagsAndAttributes, templateFile);
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    auto* handle = new Handle;
    handle->file = file;
    // Kept in its stored form, so that later calls on the handle find the same record as calls by
    // path.
    handle->path = stored;
    return reinterpret_cast<HANDLE>(handle);
}

BOOL EncryptedFileSystem::CloseFile(HANDLE file)
{
    auto* handle = reinterpret_cast<Handle*>(file);
    if (!handle || file == INVALID_HANDLE_VALUE)
        return FALSE;
    bool flushed = true;
    DWORD error = 0;
    if (handle->file != INVALID_HANDLE_VALUE) {
        // Must come before the close, as the header is read and written through this very handle.
        flushed = FlushHeader(handle->path, handle->file);
        // Taken at once, since the closing and deleting below may overwrite it; it is set again at
        // the end.
        error = flushed ? 0 : ::GetLastError();
        CloseFileForce(handle->file);
    }
    if (handle->copy != INVALID_HANDLE_VALUE) {
        // The copy holds plain data and lives no longer than the handle. It is closed before it is
        // deleted.
        CloseFileForce(handle->copy);
        DeleteFileForce(handle->copyPath.c_str());
    }
    delete handle;
    if (!flushed)
        ::SetLastError(error);
    return flushed ? TRUE : FALSE;
}

BOOL EncryptedFileSystem::ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                                   OVERLAPPED* overlapped)
{
    if (!IsHandle(file))
        return FALSE;
    auto* handle = reinterpret_cast<Handle*>(file);
    // The first read decrypts the whole file into the temp folder; later ones reuse that copy and
    // its file position. A file that is not encrypted fails here with ERROR_NOT_SUPPORTED.
    if (!OpenDecryptedCopy(*handle))
        return FALSE;
    return ::ReadFile(handle->copy, buffer, bytesToRead, bytesRead, overlapped);
}

BOOL EncryptedFileSystem::WriteFile(HANDLE, const void*, DWORD, DWORD* bytesWritten, OVERLAPPED*)
{
    // Cleared so that a caller who looks at the count alone sees that nothing was written.
    if (bytesWritten)
        *bytesWritten = 0;
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL EncryptedFileSystem::FlushFile(HANDLE)
{
    // Nothing is buffered for writing; changed header values wait for CloseFile.
    return TRUE;
}

BOOL EncryptedFileSystem::MoveFile(LPCWSTR existing, LPCWSTR newName)
{
    const std::wstring from = MapToEncryptedName(existing ? existing : L"");
    const std::wstring to = MapToEncryptedName(newName ? newName : L"");
    // Both records go before the move, so neither name is answered for from what it held earlier.
    // If the move fails, the headers are simply read again.
    DropRecord(from);
    DropRecord(to);
    return ::MoveFileW(from.c_str(), to.c_str());
}

int EncryptedFileSystem::Exists(LPCWSTR path, int mode)
{
    const std::wstring stored = MapGuarded(path ? path : L"");
    return ::_waccess(stored.c_str(), mode) == 0 ? 0 : -1;
}

void EncryptedFileSystem::CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile)
{
    ::CreateDirectoryTree(path, lastIsFile != FALSE);
}

BOOL EncryptedFileSystem::DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders)
{
    const std::wstring path = WithoutTrailingBackslashes(folder);
    // Any record may belong to a file in the tree, so all are dropped rather than searched by
    // folder.
    m_records.clear();
    return ::DeleteDirectoryTree(path.c_str(), dynamic_cast<IProgressDlg*>(progress), reportFolders != FALSE)
               ? TRUE
               : FALSE;
}

HRESULT EncryptedFileSystem::Open(LPCWSTR root, LPCWSTR tempFolder, LPCWSTR password)
{
    if (!root || !*root || !tempFolder || !*tempFolder)
        return E_INVALIDARG;
    // Under a password the device does not name, every file read, decrypted
    // or written here would come out garbled: such a store does not open.
    if (!password || !*password || !m_cipher || !DataPasswordCheck::Accepts(password))
        return CryptResult::kPasswordMismatch;
    // The cipher is keyed before any member changes, so a refused password leaves the folders and
    // the kept password as they were.
    const HRESULT hr = m_cipher->SetPassword(password);
    if (FAILED(hr)) {
        if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
            ::SetLastError(HRESULT_CODE(hr));
        return CryptResult::kPasswordMismatch;
    }
    m_rootFolder = WithoutTrailingBackslashes(root);
    m_tempFolder = WithoutTrailingBackslashes(tempFolder);
    // Kept because ReloadCipherForFile needs it to key a new cipher when a file was encrypted with
    // another algorithm.
    m_password = password;
    // Read once: a later change of the setting does not reach this object until it is opened
    // again.
    m_useExtension = EncFileExtensionSetting::Get();
    return S_OK;
}

void EncryptedFileSystem::SetTempFolder(LPCWSTR path)
{
    m_tempFolder = WithoutTrailingBackslashes(path);
}

void EncryptedFileSystem::Release()
{
    // The object must have been created with new, and nothing may use it after this call.
    delete this;
}
