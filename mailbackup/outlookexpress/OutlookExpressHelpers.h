#pragma once
// Helpers shared by the backup and restore halves of the Outlook Express
// engine; not for other callers.
#include <windows.h>

#include <functional>
#include <string>

namespace oe {

inline std::wstring WithoutTrailingSlashes(std::wstring path)
{
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

inline bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Calls visit for each file signature (type 2) below HKCU\signaturesKey, open
// here with full access: the signature's key and its "file" with every "/"
// made "\", which holds at least one "\" (the name is what follows the last).
// False when the key cannot be opened.
bool ForEachFileSignature(const std::wstring& signaturesKey,
                          const std::function<void(const std::wstring& key, const std::wstring& file)>& visit);

} // namespace oe
