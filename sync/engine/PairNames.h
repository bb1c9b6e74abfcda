#pragma once
// The names and places of folder pairs on the device: what may name a
// pair's profile file and copy, and whether a path lies inside a folder.
#include <string>

// A name a folder pair may carry on the device, where it names the pair's
// profile file and its copy inside My Folders: one plain file name, neither
// "." nor "..", without the characters \ / : * ? " < > | or control
// characters, not ending in a dot or blank, and not a device name such as
// CON or LPT1 (also not with an extension, as "nul.txt"). Any other name
// could make the copy My Folders itself or a folder outside it.
bool IsPlainIdentifier(const std::wstring& text);

// True when path lies below folder (not the folder itself), after both are
// made full paths: "..", "." and repeated separators cannot lead outside.
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder);

// True when the two are one folder, or one lies inside the other (full
// paths, letters compared ignoring case).
bool FoldersOverlap(const std::wstring& a, const std::wstring& b);
