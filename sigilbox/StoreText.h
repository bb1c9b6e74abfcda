#pragma once
// Text as the login database holds it: every value in the ANSI code page of
// the calling thread's locale (files of earlier versions rely on that), the
// database path in UTF-8.
#include <string>

namespace sigilbox {

// Code of the CppSQLite3Exception thrown for a text the code page cannot
// hold unchanged.
inline constexpr int kUnconvertibleText = 1001;

// Throws CppSQLite3Exception (kUnconvertibleText) when a character has no
// exact form in the code page; nothing is ever stored in place of it.
std::string ToStoreText(const std::wstring& text);
std::wstring FromStoreText(const char* text);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace sigilbox
