#pragma once
// Writes the payload archive (resource FILE 498, language 1033) of the
// program into a folder as dependencies.zip and unpacks it there.
#include <windows.h>

#include <string>

class PayloadDeployer {
public:
    // False when the archive could not be written in full; nothing is
    // unpacked then, and a short archive is removed again.
    bool Deploy(const std::wstring& folder);
    // Writes one resource of type "FILE" and language 1033 of the program
    // to the path. False when it is missing, the file cannot be created or
    // not every byte was written.
    bool WriteResource(UINT resourceId, const std::wstring& path);
};
