/*
 * Converts between wide strings and the fixed byte fields of device blocks, in the ANSI code page
 * or as UTF-16 little-endian. Writers cut at the field's end and add no terminator, so a caller
 * that needs zero padding clears the field first.
 */
#include "device/chipsets/ChipText.h"

#include <windows.h>

#include <cstring>

std::string ToDeviceText(const std::wstring& text)
{
    if (text.empty())
        return {};
    // The first call only measures: a character can take more than one byte, so the text's size
    // can't serve as the byte count.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

size_t PutDeviceText(uint8_t* field, size_t size, const std::wstring& text)
{
    std::string bytes = ToDeviceText(text);
    const size_t count = bytes.size() < size ? bytes.size() : size;
    if (count)
        std::memcpy(field, bytes.data(), count);
    // The converted copy may be a password, so it is wiped before its memory is released.
    WipeText(bytes);
    return count;
}

std::wstring FromDeviceText(const uint8_t* field, size_t size, bool cutBlanks)
{
    size_t length = 0;
    while (length < size && field[length])
        ++length;
    // Blanks are cut only after the zero is found: "AB", two blanks and a zero give "AB".
    while (cutBlanks && length > 0 && field[length - 1] == ' ')
        --length;
    if (length == 0)
        return {};
    const char* bytes = reinterpret_cast<const char*>(field);
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, bytes, int(length), nullptr, 0);
    std::wstring out(size_t(chars > 0 ? chars : 0), L'\0');
    if (chars > 0)
        ::MultiByteToWideChar(CP_ACP, 0, bytes, int(length), out.data(), chars);
    return out;
}

std::wstring FromUtf16Field(const uint8_t* field, size_t bytes)
{
    std::wstring text;
    // Needs a full pair, so an odd last byte is ignored: five bytes give at most two characters.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const wchar_t c = wchar_t(field[i] | field[i + 1] << 8);
        if (!c)
            break;
        text += c;
    }
    return text;
}

size_t PutUtf16Field(uint8_t* field, size_t bytes, const std::wstring& text)
{
    size_t written = 0;
    for (size_t i = 0; i < text.size() && written + 2 <= bytes; ++i, written += 2) {
        field[written] = uint8_t(text[i]);
        field[written + 1] = uint8_t(text[i] >> 8);
    }
    return written;
}

void WipeBytes(void* bytes, size_t size)
{
    if (bytes && size)
        ::SecureZeroMemory(bytes, size);
}

void WipeText(std::string& text)
{
    // clear() alone would leave the characters in the string's buffer.
    WipeBytes(text.data(), text.size());
    text.clear();
}

void WipeText(std::wstring& text)
{
    WipeBytes(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}
