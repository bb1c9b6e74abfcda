#pragma once
// What the Device Information page measures and how it writes it: sizes in
// whole clusters of the device, "%.2f MB" texts, and the stored dates of the
// last synchronisation or backup in the locale's long form.
#include <windows.h>

#include <cstdint>
#include <string>

// Bytes per cluster of the drive's root; 4,096 when the drive cannot say
// (the sizes are whole clusters of it, so never 0).
std::uint64_t ClusterSizeOf(wchar_t driveLetter);
// A file's length rounded up to whole clusters (0 for an empty file); a
// missing path or a folder counts 0.
std::uint64_t FileSizeOnDisk(const std::wstring& path, std::uint64_t clusterSize);
// Every file below the folder by FileSizeOnDisk; folders themselves and a
// missing folder count 0.
std::uint64_t FolderSizeOnDisk(const std::wstring& folder, std::uint64_t clusterSize);
// Mebibytes with two decimals: "12.50 MB".
std::wstring MegabytesText(std::int64_t bytes);
// "03-Sep-2004 12:34:56" (exactly 20 characters, English month) or
// "03-09-2004 12:34:56" in the locale's long date and time; anything else,
// and a date or time that does not exist, as stored.
std::wstring FormatStoredDate(const std::wstring& text);
