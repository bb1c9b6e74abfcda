#pragma once
// Scratch folders and file counts for the mail backup tests.
#include "core/tests/ScratchFiles.h"

#include <string>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag);
void RemoveScratch(const std::wstring& folder);
using scratch::Exists;
using scratch::ReadBytes;
using scratch::WriteBytes;
// Files directly in the folder.
unsigned CountFiles(const std::wstring& folder);

} // namespace mailtest
