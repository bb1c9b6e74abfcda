#pragma once
// Scratch folders and whole-file reads and writes for the mail backup tests.
#include <string>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag);
void RemoveScratch(const std::wstring& folder);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// "<missing>" when the file cannot be opened.
std::string ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
// Files directly in the folder.
unsigned CountFiles(const std::wstring& folder);

} // namespace mailtest
