/*
 * Loads a file in fixed-size chunks into a string and saves a string in one write; both report by
 * bool.
 */
#pragma once
// Whole files of the Outlook tools: read as bytes, written as UTF-8 text.
#include "core/files/HtmlEscape.h"

#include <cstdio>
#include <string>

inline bool ReadAll(const wchar_t* path, std::string& out)
{
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return false;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, got);
    std::fclose(file);
    return true;
}

inline bool WriteAll(const wchar_t* path, const std::wstring& text)
{
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const std::string bytes = WideToUtf8(text);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a failure here means a failed write too; it runs even
    // after a short fwrite.
    return std::fclose(file) == 0 && ok;
}
