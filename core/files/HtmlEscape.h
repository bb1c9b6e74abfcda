#pragma once
// Writing text into HTML pages that the program leaves on the device (the
// Lost & Found pages, the Netscape bookmark file).
#include <cstdio>
#include <string>
#include <string_view>

// Writes the bytes, with each double quote as "&quot;", each ampersand as
// "&amp;", each less-than sign as "&lt;" and each greater-than sign as "&gt;";
// every other byte (the apostrophe too) is written as it is. False when a
// write failed.
bool WriteHtmlEscaped(std::FILE* out, std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);
