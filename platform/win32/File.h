/*
 * Keeps one Win32 file handle and forwards reads, writes, positioning and times to it. Create puts
 * the handle in place, and OpenRead and CreateNew call it with fixed settings; the other
 * operations need that to have succeeded.
 */
#pragma once
// A file opened with CreateFileW. Each method makes one API call, returns
// bool and leaves the cause in GetLastError().
#include "platform/win32/Handle.h"

#include <cstdint>
#include <string>

namespace win32 {

class File {
public:
    File() = default;

    bool Create(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL, SECURITY_ATTRIBUTES* security = nullptr)
    {
        // The new file is opened before the old handle is released. Call Close first when
        // reopening the same path, or the old handle's share mode may block it.
        m_handle.Reset(::CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr));
        return m_handle.IsValid();
    }
    bool OpenRead(const std::wstring& path)
    {
        // Others may read at the same time, but the open fails while someone has the file open for
        // writing.
        return Create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    }
    bool CreateNew(const std::wstring& path, SECURITY_ATTRIBUTES* security = nullptr)
    {
        // An existing file is emptied, not refused. Share mode 0 keeps other opens out until this
        // handle is closed.
        return Create(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, security);
    }

    // Reads up to size bytes; done receives how many came (0 at the end).
    bool Read(void* buffer, DWORD size, DWORD& done)
    {
        return ::ReadFile(m_handle.Get(), buffer, size, &done, nullptr) != FALSE;
    }
    // Writes all size bytes or fails.
    bool Write(const void* buffer, DWORD size)
    {
        DWORD done = 0;
        if (!::WriteFile(m_handle.Get(), buffer, size, &done, nullptr))
            return false;
        // A short write counts as failure and gets an error code of its own, since the API
        // reported success. The bytes already written stay in the file.
        if (done != size) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        return true;
    }
    // A negative offset moves back from FILE_CURRENT or FILE_END. Seek(0, FILE_CURRENT, &position)
    // reports the position without moving.
    bool Seek(std::int64_t offset, DWORD method = FILE_BEGIN, std::int64_t* position = nullptr)
    {
        LARGE_INTEGER distance{}, moved{};
        distance.QuadPart = offset;
        if (!::SetFilePointerEx(m_handle.Get(), distance, &moved, method))
            return false;
        if (position)
            *position = moved.QuadPart;
        return true;
    }
    bool GetSize(std::uint64_t& size) const
    {
        LARGE_INTEGER value{};
        if (!::GetFileSizeEx(m_handle.Get(), &value))
            return false;
        size = static_cast<std::uint64_t>(value.QuadPart);
        return true;
    }
    // Cuts or extends the file at the current position: Seek(100) and then SetEnd makes it 100
    // bytes long.
    bool SetEnd() { return ::SetEndOfFile(m_handle.Get()) != FALSE; }
    bool Flush() { return ::FlushFileBuffers(m_handle.Get()) != FALSE; }
    bool GetTimes(FILETIME* created, FILETIME* accessed, FILETIME* written) const
    {
        return ::GetFileTime(m_handle.Get(), created, accessed, written) != FALSE;
    }
    // A null pointer leaves that time unchanged.
    bool SetTimes(const FILETIME* created, const FILETIME* accessed, const FILETIME* written)
    {
        return ::SetFileTime(m_handle.Get(), created, accessed, written) != FALSE;
    }
    void Close() { m_handle.Reset(); }

    bool IsOpen() const { return m_handle.IsValid(); }
    HANDLE Get() const { return m_handle.Get(); }

private:
    FileHandle m_handle;
};

} // namespace win32
