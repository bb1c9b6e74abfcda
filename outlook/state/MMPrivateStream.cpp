/*
 * Moves integers, strings and counts through a file handle at its current position, building
 * everything on two exact-length transfers. Lengths read from the file are checked against the
 * bytes left before they are used. A failed call does not move the position back, so the stream
 * cannot simply be retried.
 */
#include "outlook/state/MMPrivateStream.h"

#include <algorithm>
#include <limits>
#include <new>

int MMPrivateStream::ReadBytes(void* buffer, DWORD size)
{
    DWORD done = 0;
    // ReadFile succeeds with fewer bytes at the end of the file, so the transferred count must be
    // compared as well.
    if (!::ReadFile(m_file, buffer, size, &done, nullptr) || done != size)
        return -1;
    return 0;
}

int MMPrivateStream::WriteBytes(const void* buffer, DWORD size)
{
    DWORD done = 0;
    if (!::WriteFile(m_file, buffer, size, &done, nullptr) || done != size)
        return -1;
    return 0;
}

int MMPrivateStream::ReadInt32(std::int32_t* out)
{
    // Bytes 04 03 02 01 give 0x01020304. The top byte is widened to unsigned before its shift, so
    // it never shifts into a sign bit.
    BYTE bytes[4];
    if (ReadBytes(bytes, 4) != 0)
        return -1;
    *out = static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
    return 0;
}

int MMPrivateStream::WriteInt32(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                           static_cast<BYTE>(v >> 24)};
    return WriteBytes(bytes, 4);
}

int MMPrivateStream::ReadString(std::wstring& out)
{
    std::int32_t bytes = 0;
    if (ReadInt32(&bytes) != 0)
        return -1;
    if (bytes < 2 || (bytes & 1) != 0 || bytes > BytesLeft())
        return -1;
    try {
        std::wstring text(static_cast<std::size_t>(bytes) / 2, L'\0');
        if (ReadBytes(text.data(), static_cast<DWORD>(bytes)) != 0)
            return -1;
        const std::size_t end = text.find(L'\0');   // a damaged file may lack the zero
        if (end != std::wstring::npos)
            text.resize(end);
        out = std::move(text);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int MMPrivateStream::WriteString(const std::wstring& value)
{
    // Keeps size * 2 + 2 within an int32: the longest text, 1073741822 characters, takes
    // 2147483646 bytes.
    if (value.size() > (std::numeric_limits<std::int32_t>::max() - 2) / 2)
        return -1;
    const auto bytes = static_cast<std::int32_t>(value.size() * 2 + 2);
    if (WriteInt32(bytes) != 0)
        return -1;
    return WriteBytes(value.c_str(), static_cast<DWORD>(bytes));   // with the terminating zero
}

int MMPrivateStream::ReadCount(std::int32_t* out, std::int64_t minRecordBytes)
{
    std::int32_t count = 0;
    if (ReadInt32(&count) != 0)
        return -1;
    // The product is 64-bit and cannot overflow. When BytesLeft gives -1, even a count of 0 fails.
    if (count < 0 || count * std::max<std::int64_t>(minRecordBytes, 1) > BytesLeft())
        return -1;
    *out = count;
    return 0;
}

std::int64_t MMPrivateStream::BytesLeft() const
{
    // Moving by zero from the current position reports the position without changing it.
    LARGE_INTEGER size{}, position{}, zero{};
    if (!::GetFileSizeEx(m_file, &size) || !::SetFilePointerEx(m_file, zero, &position, FILE_CURRENT))
        return -1;
    return size.QuadPart > position.QuadPart ? size.QuadPart - position.QuadPart : 0;
}
