#pragma once
// Texts as the controllers keep them: single-byte strings in the system's
// ANSI code page. Buffers that held a password are wiped with WipeBytes.
#include <cstddef>
#include <cstdint>
#include <string>

// The wide text in the ANSI code page (no terminator).
std::string ToDeviceText(const std::wstring& text);
// At most size bytes of field, up to the first zero, as wide text.
std::wstring FromDeviceText(const uint8_t* field, size_t size);
// Zeroes memory the compiler may not drop (password buffers).
void WipeBytes(void* bytes, size_t size);
void WipeText(std::string& text);
void WipeText(std::wstring& text);
