#pragma once
// The security that files written by the storage layer get for their path.
// The program points it at the device security once the device's drive
// letters are known (files on the device then carry a NULL DACL and open on
// any PC); until then, and in tools, files get the default security.
#include <windows.h>

// Answers for a path, from any thread; null means the default security.
using FileSecuritySource = SECURITY_ATTRIBUTES* (*)(const wchar_t* path);

// Set once at start-up, before any cipher writes a file; null removes it.
void SetFileSecuritySource(FileSecuritySource source);
SECURITY_ATTRIBUTES* FileSecurityFor(const wchar_t* path);
