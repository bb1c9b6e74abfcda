#pragma once
// Fixed-size text fields on the device: single-byte strings in the system's ANSI code
// page; the families fill and read their fixed-size fields with these, and
// report their own result codes (263, 273, 274) the executor's way.
#include "device/facade/USBNotifier.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

// The text in the ANSI code page, cut to size bytes; the rest of the field is
// left as it is.
inline size_t PutAnsiText(uint8_t* field, size_t size, const std::wstring& text)
{
    if (text.empty() || size == 0)
        return 0;
    std::string bytes(text.size() * 2 + 1, '\0');
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(),
                                             int(bytes.size()), nullptr, nullptr);
    const size_t count = length > 0 ? (size_t(length) < size ? size_t(length) : size) : 0;
    std::memcpy(field, bytes.data(), count);
    return count;
}

// A field read up to its first zero byte (or its end), trailing blanks cut.
inline std::wstring GetAnsiText(const uint8_t* field, size_t size)
{
    size_t end = 0;
    while (end < size && field[end] != 0)
        ++end;
    while (end > 0 && field[end - 1] == ' ')
        --end;
    if (end == 0)
        return {};
    const char* text = reinterpret_cast<const char*>(field);
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, int(end), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text, int(end), wide.data(), length);
    return wide;
}

inline void ReportChipError(IoJobNotifier* notifier, uint32_t code)
{
    if (notifier)
        notifier->NotifyError(1, int(code), nullptr);
}
