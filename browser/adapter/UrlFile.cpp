/*
 * Converts between a bookmark and the text of a ".url" file. FormatUrlFile builds the sections in
 * memory and returns them as UTF-8 without a byte order mark; ParseUrlFile decodes several
 * encodings, then walks the lines and keeps the known keys of two sections. The modification time
 * passes through FormatModifiedStamp and ParseModifiedStamp, which must agree on byte order and
 * epoch. Malformed lines are skipped, so parsing has no failure result.
 */
#include "browser/adapter/UrlFile.h"

#include "browser/model/Bookmark.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// Seconds from 1601, where Windows file times begin, to 1970. File times count ticks of 100
// nanoseconds, which gives the factor below.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::size_t kMaxValue = 4096;

// The order of attempts matters: the UTF-16 mark is looked for first, then strict UTF-8 is tried,
// and the ANSI code page comes last because it accepts nearly any bytes and would garble UTF-8.
std::wstring Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Low byte first, so the bytes 41 00 give 0x0041. An odd byte at the end is dropped: 5
        // bytes hold the mark and one character.
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return text;
    }
    std::string body = bytes;
    if (body.rfind("\xEF\xBB\xBF", 0) == 0)
        body.erase(0, 3);
    std::wstring text;
    if (FromUtf8(body, text))
        return text;
    const int count = ::MultiByteToWideChar(CP_ACP, 0, body.data(), static_cast<int>(body.size()), nullptr, 0);
    text.assign(count, L'\0');
    if (count)
        ::MultiByteToWideChar(CP_ACP, 0, body.data(), static_cast<int>(body.size()), text.data(), count);
    return text;
}

std::wstring Trim(const std::wstring& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == L' ' || text[begin] == L'\t'))
        ++begin;
    // Lines are split at the line feed, so the carriage return of a Windows line break is still at
    // the end here.
    while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t' || text[end - 1] == L'\r'))
        --end;
    return text.substr(begin, end - begin);
}

// A value as one line: control characters (a line break above all, which
// would start keys of the value's choosing) are left out.
std::wstring OneLine(const std::wstring& value)
{
    std::wstring line;
    line.reserve(value.size());
    for (const wchar_t c : value)
        if (c >= 0x20 && c != 0x7F)
            line += c;
    return line;
}

bool SameKey(const std::wstring& a, const wchar_t* b)
{
    return ::lstrcmpiW(a.c_str(), b) == 0;
}

} // namespace

std::string ToUtf8(const std::wstring& text)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered beforehand.
    if (text.empty())
        return {};
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(count, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), count, nullptr,
                          nullptr);
    return bytes;
}

// On false the text is left empty. MB_ERR_INVALID_CHARS makes bad sequences fail instead of being
// replaced, and Decode relies on that to fall back to the ANSI code page.
bool FromUtf8(const std::string& bytes, std::wstring& text)
{
    text.clear();
    if (bytes.empty())
        return true;
    const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, 0);
    if (count <= 0)
        return false;
    text.assign(count, L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                          count);
    return true;
}

// Writes the file time as 8 bytes in hexadecimal, lowest first, followed by the low byte of their
// sum. For 1 the file time is 0x019DB1DED5D71680, the bytes are 80 16 D7 D5 DE B1 9D 01, their sum
// is 1135 or 0x46F, and the stamp is "8016D7D5DEB19D016F".
std::wstring FormatModifiedStamp(std::int64_t lastModified)
{
    // Only the low 32 bits count, read as signed seconds: 0xFFFFFFFF becomes -1. Even the lowest
    // value stays positive once the epoch is added, so the unsigned conversion keeps it.
    const std::int64_t seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(lastModified));
    const auto fileTime = static_cast<std::uint64_t>((seconds + kUnixEpochSeconds) * kTicksPerSecond);
    std::wstring stamp;
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned byte = static_cast<unsigned>(fileTime >> (8 * i)) & 0xFF;
        sum += byte;
        wchar_t digits[3];
        swprintf(digits, 3, L"%02X", byte);
        stamp += digits;
    }
    wchar_t check[3];
    swprintf(check, 3, L"%02X", sum & 0xFF);
    return stamp + check;
}

// Returns 0, which FormatUrlFile treats as no time, for a wrong length or a digit that is not
// hexadecimal. The last two characters must be present but take no part in the result.
std::int64_t ParseModifiedStamp(const std::wstring& stamp)
{
    if (stamp.size() != 18)
        return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < 16; ++i) {
        const wchar_t c = stamp[i];
        if (!std::iswxdigit(c))
            return 0;
        value = value << 4 | static_cast<std::uint64_t>(c <= L'9' ? c - L'0' : (std::towupper(c) - L'A' + 10));
    }
    // The digits were read highest first although the stamp starts with the lowest byte, so the
    // bytes are turned round: 0x8016D7D5DEB19D01 becomes 0x019DB1DED5D71680, which is 1 second
    // after the epoch.
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i)
        reversed = reversed << 8 | ((value >> (8 * i)) & 0xFF);
    return (static_cast<std::int64_t>(reversed) - kUnixEpochSeconds * kTicksPerSecond) / kTicksPerSecond;
}

// Fields without a value are left out, with 0 for the time and -1 for the icon index meaning none;
// the [InternetShortcut] heading is written regardless. Text values go through OneLine so that
// each stays on its own line.
std::string FormatUrlFile(const Bookmark& bookmark)
{
    std::wstring text;
    auto line = [&text](const std::wstring& value) { text += value + L"\r\n"; };
    if (!bookmark.GetBaseUrl().empty()) {
        line(L"[DEFAULT]");
        line(L"BASEURL=" + OneLine(bookmark.GetBaseUrl()));
    }
    line(L"[InternetShortcut]");
    if (!bookmark.GetUrl().empty())
        line(L"URL=" + OneLine(bookmark.GetUrl()));
    if (bookmark.GetLastModified() != 0)
        line(L"Modified=" + FormatModifiedStamp(bookmark.GetLastModified()));
    if (!bookmark.GetIconFile().empty())
        line(L"IconFile=" + OneLine(bookmark.GetIconFile()));
    if (bookmark.GetIconIndex() != -1)
        line(L"IconIndex=" + std::to_wstring(bookmark.GetIconIndex()));
    return ToUtf8(text);
}

UrlFileFields ParseUrlFile(const std::string& bytes)
{
    UrlFileFields fields;
    // One flag per key for the whole text, so a section that appears twice does not give its keys
    // a second chance.
    bool seen[5] = {};
    const std::wstring text = Decode(bytes);
    std::wstring section;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find(L'\n', position);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = Trim(text.substr(position, end - position));
        // Steps over the line feed; after a last line without one this lies past the end and stops
        // the loop.
        position = end + 1;
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            const std::size_t close = line.find(L']');
            // For "[ABC]" the bracket is at 4, so 3 characters are taken. Without a closing
            // bracket the rest of the line is the name.
            section = Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
            continue;
        }
        // The first equals sign divides the line, so "URL=p?a=b" keeps "p?a=b" as its value.
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring key = Trim(line.substr(0, equals));
        std::wstring value = Trim(line.substr(equals + 1));
        // One matching pair of quotes is removed, and blanks inside it stay because trimming came
        // before. The size test keeps a lone quote from matching itself.
        if (value.size() >= 2 && ((value.front() == L'"' && value.back() == L'"') ||
                                  (value.front() == L'\'' && value.back() == L'\'')))
            value = value.substr(1, value.size() - 2);
        value.resize(std::min(value.size(), kMaxValue));
        // The first occurrence of a key counts, as with the profile functions.
        auto take = [&](int index, const wchar_t* name) {
            if (seen[index] || !SameKey(key, name))
                return false;
            // Marked before the value is looked at, so an empty or malformed first value still
            // blocks later ones.
            seen[index] = true;
            return true;
        };
        if (SameKey(section, L"DEFAULT")) {
            if (take(0, L"BASEURL"))
                fields.baseUrl = value;
        } else if (SameKey(section, L"InternetShortcut")) {
            if (take(1, L"URL"))
                fields.url = value;
            else if (take(2, L"MODIFIED"))
                fields.lastModified = ParseModifiedStamp(value);
            else if (take(3, L"IconFile"))
                fields.iconFile = value;
            else if (take(4, L"IconIndex"))
                fields.iconIndex = static_cast<std::int32_t>(std::wcstol(value.c_str(), nullptr, 10));
        }
    }
    return fields;
}
