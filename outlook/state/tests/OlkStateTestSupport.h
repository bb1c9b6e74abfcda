#pragma once
// Small helpers of the Outlook state tests: a file opened on a byte buffer,
// and a sample of pairings with nested children and item pairs.
#include "outlook/state/MProfileFolderMapping.h"
#include "platform/win32/File.h"
#include "storage/tests/TestFolder.h"

#include <memory>
#include <string>
#include <vector>

// The bytes written to a file of the folder and opened again for reading.
win32::File OpenBytes(const TestFolder& folder, const std::vector<BYTE>& bytes, const wchar_t* name = L"bytes");

std::unique_ptr<MEntryID> Id(std::initializer_list<BYTE> bytes);
SyncItemId Item(std::initializer_list<BYTE> bytes, std::uint32_t low = 0, std::uint32_t high = 0,
                std::uint32_t read = 0);
std::unique_ptr<MProfileFolderMappingList> SampleMappings();
