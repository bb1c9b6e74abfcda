#pragma once
// Texts as the controllers keep them: single-byte strings in the system's
// ANSI code page. Buffers that held a password are wiped with WipeBytes.
#include <cstddef>
#include <cstdint>
#include <string>

// The wide text in the ANSI code page (no terminator).
std::string ToDeviceText(const std::wstring& text);
// The text in the ANSI code page into a fixed field, cut to size bytes; the
// rest of the field is left as it is. Answers the bytes put.
size_t PutDeviceText(uint8_t* field, size_t size, const std::wstring& text);
// At most size bytes of field, up to the first zero, as wide text; with
// cutBlanks, trailing blanks are cut too (fields padded with blanks).
std::wstring FromDeviceText(const uint8_t* field, size_t size, bool cutBlanks = false);
// UTF-16 little-endian text of at most bytes bytes, cut at a zero.
std::wstring FromUtf16Field(const uint8_t* field, size_t bytes);
// The text as UTF-16 little-endian, cut to bytes bytes; the rest of the
// field is left as it is. Answers the bytes written.
size_t PutUtf16Field(uint8_t* field, size_t bytes, const std::wstring& text);
// Zeroes memory the compiler may not drop (password buffers).
void WipeBytes(void* bytes, size_t size);
void WipeText(std::string& text);
void WipeText(std::wstring& text);
