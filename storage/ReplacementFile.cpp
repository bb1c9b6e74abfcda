/*
 * Writes new contents to a uniquely named file next to the target and swaps it in by renaming.
 * Create must succeed first, the caller then writes through File(), and Commit finishes the swap.
 * m_working and m_committed tell the destructor whether a file is left to remove.
 */
#include "storage/ReplacementFile.h"

#include "platform/win32/LongPath.h"
#include "storage/FileSecurity.h"

#include <cwchar>
#include <cwctype>

namespace {

constexpr DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

ReplacementFile::ReplacementFile(const std::wstring& target) : m_target(target) {}

ReplacementFile::~ReplacementFile()
{
    // The cause of a failure stays the thread's last error.
    const DWORD error = ::GetLastError();
    // The handle is closed first so that it cannot hold up the deletion. Attributes are then reset
    // because DeleteFileW refuses a read-only file, which Commit may have made of it before
    // failing.
    m_file.Close();
    if (!m_committed && !m_working.empty()) {
        ::SetFileAttributesW(m_working.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_working.c_str());
    }
    ::SetLastError(error);
}

bool ReplacementFile::Create(DWORD attributes)
{
    SECURITY_ATTRIBUTES* security = FileSecurityFor(m_target.c_str());
    // Thread id and counter make a clash unlikely, and CREATE_NEW turns one into an error instead
    // of overwriting. A clash tries the next name; another error ends the loop at once.
    for (int attempt = 0; attempt < 32; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        wchar_t suffix[40];
        std::swprintf(suffix, 40, L".%04lx%08lx.ztmp", ::GetCurrentThreadId() & 0xFFFF,
                      static_cast<unsigned long>(now.QuadPart + attempt));
        std::wstring candidate = win32::LongPath(m_target + suffix);
        if (m_file.Create(candidate, GENERIC_WRITE, 0, CREATE_NEW, attributes, security)) {
            m_working = std::move(candidate);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool ReplacementFile::IsWorkingName(const wchar_t* name)
{
    const std::size_t length = name ? std::wcslen(name) : 0;
    constexpr std::size_t kSuffix = 18; // ".XXXXXXXXXXXX.ztmp"
    // A name of just 18 characters has no target part and is refused. For
    // "a.txt.1a2b0012d687.ztmp" the length is 23, so the dot is expected at index 5 and the hex
    // digits at 6 to 17.
    if (length <= kSuffix || _wcsicmp(name + length - 5, L".ztmp") != 0 || name[length - kSuffix] != L'.')
        return false;
    for (std::size_t i = length - kSuffix + 1; i < length - 5; ++i)
        if (!std::iswxdigit(name[i]))
            return false;
    return true;
}

bool ReplacementFile::IsCopyLeftover(const WIN32_FIND_DATAW& data)
{
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) &&
           IsWorkingName(data.cFileName);
}

bool ReplacementFile::Commit(DWORD finalAttributes)
{
    // The attributes go on through the open handle (no second open by
    // path) and before the flush, which then covers them too.
    if (finalAttributes != 0) {
        // The times stay zero, which tells Windows to leave them unchanged.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = finalAttributes;
        if (!::SetFileInformationByHandle(m_file.Get(), FileBasicInfo, &basic, sizeof(basic)))
            return false;
    }
    if (!m_file.Flush())
        return false;
    // An open handle could block the rename.
    m_file.Close();
    const std::wstring target = win32::LongPath(m_target);
    const DWORD oldAttributes = ::GetFileAttributesW(target.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so a missing target must be ruled out before the
    // mask test. MoveFileExW would fail on a read-only target.
    const bool cleared = oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & kBlockingAttributes) &&
                         ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(m_working.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved because restoring the attributes may overwrite the last error.
        const DWORD error = ::GetLastError();
        if (cleared)
            ::SetFileAttributesW(target.c_str(), oldAttributes);
        ::SetLastError(error);
        return false;
    }
    // Set after the rename, so each earlier return leaves the working file for the destructor to
    // delete.
    m_committed = true;
    return true;
}
