#pragma once
// privpmstg.ppi: the profile pairings and folder mappings of one computer.
// Written with the signature "0002QJPPMISTG" (version 2); read in versions
// 2, 1 ("0001QJPPMISTG") and 0 ("QJPPMISTG", data from byte 9, items
// without times and read flags).
#include "outlook/state/MProfileFolderMapping.h"

#include <memory>
#include <string>

inline constexpr wchar_t kMappingsFileName[] = L"privpmstg.ppi";

// 0 with the list; kStateFileMissing when there is no file, kStateFileDamaged
// when its signature is refused, a record is cut or nested too deep, or bytes
// are left over; -1 when it cannot be opened. out is null unless 0.
int ReadMappingsFile(const std::wstring& path, std::unique_ptr<MProfileFolderMappingList>& out);
// 0, -1 when the file cannot be written, or the writer's error; the old
// file stays as it was unless 0.
int WriteMappingsFile(const std::wstring& path, const MProfileFolderMappingList& list);
