#pragma once
// Files of a device area for the tests of the security backup and the
// pages that move an area's files: a tree like a user's, written and read
// back whole with contents and attributes.
#include <windows.h>

#include <map>
#include <string>

namespace areafiles {

// A fresh folder under the temporary folder, named for the tag.
std::wstring MakeScratch(const wchar_t* tag);
void WriteFile(const std::wstring& path, const std::string& bytes, DWORD attributes = 0);
std::string ReadFile(const std::wstring& path);
bool Exists(const std::wstring& path);

// Relative path -> content (folders "<dir>") and attributes, of a whole tree.
struct Entry {
    std::string content;
    DWORD attributes;
    bool operator==(const Entry&) const = default;
};
std::map<std::wstring, Entry> Snapshot(const std::wstring& root);

// A tree with what an area holds: nested folders, hidden and system
// entries, a read-only file, names beyond ASCII, an empty and a large file.
void FillArea(const std::wstring& root);

} // namespace areafiles
