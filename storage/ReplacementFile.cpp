#include "storage/ReplacementFile.h"

#include <cwchar>

namespace {

constexpr DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

ReplacementFile::ReplacementFile(std::wstring target) : m_target(std::move(target)) {}

ReplacementFile::~ReplacementFile()
{
    m_file.Close();
    if (!m_committed && !m_working.empty()) {
        ::SetFileAttributesW(m_working.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_working.c_str());
    }
}

bool ReplacementFile::Create()
{
    for (int attempt = 0; attempt < 32; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        wchar_t suffix[40];
        std::swprintf(suffix, 40, L".%04lx%08lx.ztmp", ::GetCurrentThreadId() & 0xFFFF,
                      static_cast<unsigned long>(now.QuadPart + attempt));
        std::wstring candidate = m_target + suffix;
        if (m_file.Create(candidate, GENERIC_WRITE, 0, CREATE_NEW)) {
            m_working = std::move(candidate);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool ReplacementFile::Commit()
{
    if (!m_file.Flush())
        return false;
    m_file.Close();
    const DWORD oldAttributes = ::GetFileAttributesW(m_target.c_str());
    const bool cleared = oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & kBlockingAttributes) &&
                         ::SetFileAttributesW(m_target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(m_working.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (cleared)
            ::SetFileAttributesW(m_target.c_str(), oldAttributes);
        ::SetLastError(error);
        return false;
    }
    m_committed = true;
    return true;
}
