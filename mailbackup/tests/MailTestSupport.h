#pragma once
// Scratch folders and file counts for the mail backup tests.
#include "core/tests/ScratchFiles.h"

#include <string>
#include <vector>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag);
void RemoveScratch(const std::wstring& folder);
using scratch::Exists;
using scratch::ReadBytes;
using scratch::WriteBytes;
// Files directly in the folder.
unsigned CountFiles(const std::wstring& folder);
// The files of a tree (paths relative to folder) whose first bytes are, or
// are not, the 41-byte header of an encrypted file (size 41, marker "----").
// Runs Wine's reg.exe with the arguments (waits up to a minute); its output
// goes to the file out when given. Its exit code, 99 when it did not run.
unsigned long RunReg(const std::wstring& arguments, const std::wstring& out = L"");
// The file's UTF-16 text (what reg.exe export writes).
std::wstring ReadWideText(const std::wstring& file);
void SplitByHeader(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& encrypted,
                   std::vector<std::wstring>& plain);

} // namespace mailtest
