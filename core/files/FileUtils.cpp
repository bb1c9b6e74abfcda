/*
 * Wraps Win32 file calls so that one refused because of file attributes is tried again after those
 * attributes are cleared. CreateFileForce and WriteIniString share RetryWithNormalAttributes. A
 * handle that CreateFileForce gets from the retry is entered in SavedAttributesMap, and
 * CloseFileForce takes the entry out and puts the attributes back, so the two calls belong
 * together. New folders and ini files ask DeviceSecurity for their security attributes. Several
 * functions hold the error code in a local, because a later clean-up call could replace the
 * thread's last error.
 */
#include "core/files/FileUtils.h"

#include "core/security/DeviceSecurity.h"
#include "platform/win32/Handle.h"
#include "platform/win32/LongPath.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The path is kept in the extended form that opened the file, so the restore can use it as it is.
// Attributes of 0 mean there is nothing to put back.
struct SavedAttributes {
    std::wstring path;
    DWORD attributes = 0;
};

// Handles opened by the retry path of CreateFileForce, with the attributes
// that CloseFileForce puts back. Shared by all threads.
class SavedAttributesMap {
public:
    static SavedAttributesMap& Instance()
    {
        static SavedAttributesMap map;
        return map;
    }
    void Add(HANDLE handle, SavedAttributes saved)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Assignment replaces an entry already stored under this value. Windows reuses handle
        // values, so an old entry can remain when a handle was closed without CloseFileForce.
        m_entries[handle] = std::move(saved);
    }
    // Finds and erases under one lock, so an entry is handed out once. False, with saved
    // untouched, is the normal answer for a handle that opened at the first try.
    bool Take(HANDLE handle, SavedAttributes& saved)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_entries.find(handle);
        if (it == m_entries.end())
            return false;
        saved = std::move(it->second);
        m_entries.erase(it);
        return true;
    }

private:
    std::mutex m_lock;
    std::map<HANDLE, SavedAttributes> m_entries;
};

// Steps 3 and 4 of the forced open: clear the attributes and try again.
HANDLE RetryWithNormalAttributes(const std::wstring& path, DWORD access, DWORD share,
                                 SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile, DWORD& oldAttributes)
{
    oldAttributes = GetFileAttributesW(path.c_str());
    // Nothing has been changed yet at this point. The caller came here after an access-denied
    // failure and gets that code again, not the one from the attribute query.
    if (oldAttributes == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // This drops hidden and system as well as read-only, since CREATE_ALWAYS is also refused on
    // files with those two unless the flags repeat them. The result is not checked: the open below
    // decides.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE handle = CreateFileW(path.c_str(), access, share, security, disposition, flags, templateFile);
    // Without security attributes this would repeat the same call, so it runs only when some were
    // given. The file then gets default security.
    if (handle == INVALID_HANDLE_VALUE && security)
        handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, templateFile);
    // On failure the file gets its old attributes back and the open's error survives. On success
    // they stay cleared, and oldAttributes tells the caller what to restore.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetFileAttributesW(path.c_str(), oldAttributes);
        SetLastError(error);
    }
    return handle;
}

} // namespace

std::wstring ExtendedPath(const std::wstring& path)
{
    return win32::LongPath(path);
}

// For C:\a\b the loop tries C: and C:\a, and the final call creates C:\a\b. Results inside the
// loop are ignored, because folders that already exist fail there too. An existing last folder
// also gives FALSE, so FALSE alone does not mean that the folder is missing.
BOOL CreateDirectoryTree(const wchar_t* path, bool lastIsFile)
{
    if (!path || !path[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring full(path);
    auto& security = DeviceSecurity::Instance();
    // Only backslashes separate elements; a forward slash stays part of a name. A leading
    // backslash gives an empty prefix, which is skipped.
    for (size_t pos = full.find(L'\\'); pos != std::wstring::npos; pos = full.find(L'\\', pos + 1)) {
        const std::wstring prefix = full.substr(0, pos);
        if (!prefix.empty())
            CreateDirectoryW(ExtendedPath(prefix).c_str(), security.GetAttributes(prefix.c_str()));
    }
    if (lastIsFile)
        return FALSE;
    return CreateDirectoryW(ExtendedPath(full).c_str(), security.GetAttributes(path));
}

BOOL RemoveDirectoryForce(const wchar_t* path)
{
    const std::wstring target = ExtendedPath(path);
    if (RemoveDirectoryW(target.c_str()))
        return TRUE;
    // A missing folder is a failure here, while DeleteFileForce counts a missing file as success.
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return FALSE;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return FALSE;
    SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return RemoveDirectoryW(target.c_str());
}

BOOL DeleteFileForce(const wchar_t* path)
{
    const std::wstring target = ExtendedPath(path);
    if (DeleteFileW(target.c_str()))
        return TRUE;
    const DWORD error = GetLastError();
    // Only this code counts as already deleted. A missing parent folder gives ERROR_PATH_NOT_FOUND
    // and ends in FALSE below.
    if (error == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if (error != ERROR_ACCESS_DENIED)
        return FALSE;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
        // Brings back the deletion's own error, which the attribute query may have replaced.
        SetLastError(error);
        return FALSE;
    }
    // Only the read-only bit goes: 0x21 (archive and read-only) becomes 0x20.
    SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(target.c_str());
}

HANDLE CreateFileForce(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const std::wstring target = ExtendedPath(path ? path : L"");
    HANDLE handle = CreateFileW(target.c_str(), access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    const DWORD error = GetLastError();
    const bool writes = (access & FILE_ALL_ACCESS) == FILE_ALL_ACCESS
                        || (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    // Clearing attributes cannot cure other errors, such as a sharing violation, so those are
    // returned at once.
    if (error != ERROR_ACCESS_DENIED || (disposition == OPEN_EXISTING && !writes)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    DWORD oldAttributes = 0;
    handle = RetryWithNormalAttributes(target, access, share, security, disposition, flags, templateFile,
                                       oldAttributes);
    // Only handles from the retry are entered. One that opened at the first try has no entry, and
    // CloseFileForce then just closes it.
    if (handle != INVALID_HANDLE_VALUE)
        SavedAttributesMap::Instance().Add(handle, {target, oldAttributes});
    return handle;
}

BOOL CloseFileForce(HANDLE handle)
{
    // Taken out before the handle goes: once closed, its value may come back
    // at once from another thread's forced open, with that file's attributes.
    SavedAttributes saved;
    const bool restore = SavedAttributesMap::Instance().Take(handle, saved) && saved.attributes != 0;
    const BOOL closed = CloseHandle(handle);
    // Keeps the error of CloseHandle, which restoring the attributes could overwrite.
    const DWORD error = GetLastError();
    if (restore)
        SetFileAttributesW(saved.path.c_str(), saved.attributes);
    SetLastError(error);
    return closed;
}

BOOL WriteIniString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* iniPath)
{
    if (GetFileAttributesW(iniPath) == INVALID_FILE_ATTRIBUTES) {
        SECURITY_ATTRIBUTES* security = DeviceSecurity::Instance().GetAttributes(iniPath);
        HANDLE handle = CreateFileW(iniPath, GENERIC_WRITE, 0, security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
            DWORD oldAttributes = 0;
            handle = RetryWithNormalAttributes(iniPath, GENERIC_WRITE, 0, security, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr, oldAttributes);
        }
        // A failed creation does not end the function: the profile write below is still tried, and
        // its result is what the caller gets.
        if (handle != INVALID_HANDLE_VALUE) {
            // The profile functions keep the encoding a file has: with this
            // mark it is UTF-16LE, and names outside the ANSI code page survive.
            static constexpr BYTE kUtf16Mark[] = {0xFF, 0xFE};
            DWORD written = 0;
            WriteFile(handle, kUtf16Mark, sizeof(kUtf16Mark), &written, nullptr);
            // The handle was opened with share mode 0, so it must be closed before the profile
            // function can open the same file.
            CloseHandle(handle);
        }
    }
    const BOOL written = WritePrivateProfileStringW(section, key, value, iniPath);
    const DWORD error = GetLastError();
    // Wine's profile writer re-creates the file with default security.
    if (written)
        DeviceSecurity::Instance().ApplyNullDacl(iniPath);
    SetLastError(error);
    return written;
}

void GetFileVersionString(std::wstring& out, const wchar_t* path)
{
    std::wstring file = path ? path : L"";
    // An empty or null path means the running program's own executable. The buffer holds 32768
    // characters, the limit for extended paths, so a long install path is not cut.
    if (file.empty()) {
        std::vector<wchar_t> module(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        file.assign(module.data(), length);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return;
    // Will point into block, so it is valid only as long as block lives.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || !info
        || infoSize < sizeof(VS_FIXEDFILEINFO))
        return;
    out = std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS))
          + L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"."
          + std::to_wstring(LOWORD(info->dwFileVersionLS));
}
