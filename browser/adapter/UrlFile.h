#pragma once
// The Internet Explorer shortcut file (".url") as the favourites read and
// write it: a private-profile text with [InternetShortcut] URL, Modified,
// IconFile, IconIndex and an optional [DEFAULT] BASEURL. Written as UTF-8
// with CR LF; read as UTF-16 with a byte-order mark, as UTF-8 when the bytes
// are valid UTF-8, else in the ANSI code page.
#include <cstdint>
#include <string>

class Bookmark;

struct UrlFileFields {
    std::wstring baseUrl, url, iconFile;
    std::int64_t lastModified = 0;
    std::int32_t iconIndex = -1;
};

// 18 upper-case hex digits: the file time of the low 32 bits of
// lastModified (signed Unix seconds), bytes least significant first, then
// the byte sum modulo 256.
std::wstring FormatModifiedStamp(std::int64_t lastModified);
// 0 unless the stamp has exactly 18 characters with 16 hex digits first.
std::int64_t ParseModifiedStamp(const std::wstring& stamp);

// The file's bytes for a bookmark; control characters of its values are
// left out, so each value stays on its own line.
std::string FormatUrlFile(const Bookmark& bookmark);
// The fields of a file's bytes; keys are matched without regard to case and
// each text value is cut at 4096 characters.
UrlFileFields ParseUrlFile(const std::string& bytes);

// UTF-8 of wide text, and back (invalid UTF-8 gives false).
std::string ToUtf8(const std::wstring& text);
bool FromUtf8(const std::string& bytes, std::wstring& text);
