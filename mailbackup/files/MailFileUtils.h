#pragma once
// Folder and file helpers of the mail backup engines: copies of whole store
// folders between the PC and the device, removal, sizes and their text.
// None throws; failures come back as the result with the cause in
// GetLastError(). The copies run on the backup worker's thread.
#include <windows.h>

#include <cstdint>
#include <string>

class ICopyCallback;

// Replaces dst; every progress notice goes to callback (may be null), the
// copy is never cancelled from here. The copy is flushed to disk.
bool CopyFileWithProgress(const std::wstring& src, const std::wstring& dst, ICopyCallback* callback);
// False when the destination cannot be made, an existing source cannot be
// listed, or a file or sub-folder fails; a missing source copies nothing
// and succeeds. Files whose copy was aborted are skipped.
bool CopyFolderTree(const std::wstring& src, const std::wstring& dst);
// The same with progress; a full device is told to the user (text 163).
bool CopyFolderTreeWithProgress(const std::wstring& src, const std::wstring& dst, ICopyCallback* callback);
bool CreateFolderPath(const std::wstring& path);
// Deletes the files matching pattern in folder and every sub-folder; with
// "*.*" the folders go too. Links and junctions are removed, never entered.
// False on any failure and for an empty or relative path; a missing folder
// has nothing to remove.
bool RemoveFolderTree(const std::wstring& folder, const std::wstring& pattern);
bool GetFileSize64(const std::wstring& file, std::uint64_t& size);
// A missing folder is empty: true and 0.
bool GetFolderSize(const std::wstring& folder, std::uint64_t& total);
// "0 B ", "1023.0 B ", "1.0 KB", "1024.0 MB", "20.0 GB".
std::wstring FormatSize(std::int64_t bytes);
// The system's text of the code with its line end; empty when there is none.
std::wstring FormatSystemError(DWORD code);
