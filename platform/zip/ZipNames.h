#pragma once
// Entry names: stored bytes to wide paths and back, the safety rule for
// names read from untrusted archives, case folding and wildcard matching.
#include <cstdint>
#include <string>

namespace zip {

// Stored bytes to a wide name with backslashes; utf8 selects UTF-8, else the
// bytes are code page 437.
std::wstring DecodeName(const std::string& raw, bool utf8);
// True when the bytes hold non-ASCII text that is valid UTF-8 (names that
// Unix tools store without the UTF-8 flag).
bool LooksUtf8(const std::string& raw);
// A wide name to stored bytes with forward slashes; utf8 is set when the name
// needs UTF-8 (any character outside ASCII).
std::string EncodeName(const std::wstring& name, bool& utf8);
// False for names that could leave the target folder or name a device: empty,
// a leading slash or backslash, any ':' (drive letters, streams), a ".."
// component or a NUL character.
bool IsSafeName(const std::wstring& name);
// The name upper-cased for case-insensitive lookups.
std::wstring FoldName(const std::wstring& name);
// Matches '*' (any run, separators included) and '?' (one character) without
// regard to case; both arguments must be folded already.
bool MatchFolded(const std::wstring& pattern, const std::wstring& name);
// The wide text in the system's ANSI code page (passwords).
std::string ToAnsi(const std::wstring& text);

} // namespace zip
