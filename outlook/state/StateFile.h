#pragma once
// Writing and opening the Outlook state files on the device. A state file
// is written beside its target and takes the target's place only once the
// whole body is written and flushed; it then gets the device's security. A
// failure or a kill leaves the old file byte for byte; working files a kill
// left beside the target go at its next write.
#include "outlook/state/MMPrivateStream.h"
#include "platform/win32/File.h"

#include <functional>
#include <string>

using StateFileBody = std::function<int(MMPrivateStream& stream)>;

// The body's result when it fails, -1 when the file cannot be created or
// put in place, else 0.
int WriteStateFile(const std::wstring& path, const StateFileBody& body);

// Results of the state file readers besides 0 and -1 (the file exists but
// cannot be opened): no file at all, and a file whose bytes are not a whole
// state file (cut, changed or nested beyond reason).
inline constexpr int kStateFileMissing = 1;
inline constexpr int kStateFileDamaged = -7;

// True when the last error says the file or its folder does not exist.
bool IsMissingFileError(DWORD error);

// Opens a state file for reading (shared for reading); false when it cannot
// be opened, the cause in GetLastError().
bool OpenStateFile(const std::wstring& path, win32::File& file);

// True when the file begins with the size bytes of the signature.
bool BeginsWith(win32::File& file, const char* signature, DWORD size);

// Reads up to size bytes from the start of a file into a buffer of that size
// that is zero where the file ended; the number of bytes read.
DWORD ReadSignature(win32::File& file, BYTE* buffer, DWORD size);
