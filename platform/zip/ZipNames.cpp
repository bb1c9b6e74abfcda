/*
 * Converts entry names between stored bytes and wide paths, and checks, folds and matches the wide
 * form. DecodeName and EncodeName swap the slash direction as they convert, so the rest of the kit
 * sees backslashes. Lookups pass both sides through FoldName first, since MatchFolded compares
 * characters exactly.
 */
#include "platform/zip/ZipNames.h"

#include <windows.h>

namespace zip {

namespace {

std::wstring ToWide(UINT codePage, const std::string& bytes)
{
    if (bytes.empty())
        return {};
    // The first call only measures. Passing the length explicitly keeps a terminator out of the
    // count and lets embedded NULs through, which IsSafeName then refuses.
    int count = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (count <= 0)
        return std::wstring(bytes.begin(), bytes.end());
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), count);
    return out;
}

std::string FromWide(UINT codePage, const std::wstring& text)
{
    if (text.empty())
        return {};
    int count = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    if (count > 0)
        ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), count,
                              nullptr, nullptr);
    return out;
}

} // namespace

std::wstring DecodeName(const std::string& raw, bool utf8)
{
    std::wstring name = ToWide(utf8 ? CP_UTF8 : 437, raw);
    for (wchar_t& c : name)
        if (c == L'/')
            c = L'\\';
    return name;
}

bool LooksUtf8(const std::string& raw)
{
    bool high = false;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80)
            high = true;
    // Plain ASCII returns false because both decodings agree on it. Without MB_ERR_INVALID_CHARS,
    // malformed bytes would be replaced and the conversion would still succeed.
    return high && ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()),
                                         nullptr, 0) > 0;
}

std::string EncodeName(const std::wstring& name, bool& utf8)
{
    utf8 = false;
    for (wchar_t c : name)
        if (c >= 0x80)
            utf8 = true;
    // The bytes are UTF-8 in either case; for a pure ASCII name they equal the code page 437 form,
    // so utf8 can stay false.
    std::string raw = FromWide(CP_UTF8, name);
    for (char& c : raw)
        if (c == '\\')
            c = '/';
    return raw;
}

bool IsSafeName(const std::wstring& name)
{
    if (name.empty() || name[0] == L'\\' || name[0] == L'/')
        return false;
    std::size_t start = 0;
    // The loop runs one past the end so that the last component is checked too. In "a\.." it stops
    // at i = 4 with start = 2 and refuses the name, while "a..b" is one component and passes.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && (name[i] == L':' || name[i] == L'\0'))
            return false;
        if (i == name.size() || name[i] == L'\\' || name[i] == L'/') {
            if (name.compare(start, i - start, L"..") == 0 && i - start == 2)
                return false;
            start = i + 1;
        }
    }
    return true;
}

std::wstring FoldName(const std::wstring& name)
{
    std::wstring folded = name;
    if (!folded.empty())
        ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    for (wchar_t& c : folded)
        if (c == L'/')
            c = L'\\';
    return folded;
}

bool MatchFolded(const std::wstring& pattern, const std::wstring& name)
{
    // Only the latest star is remembered; on a mismatch it takes one more character and matching
    // resumes behind it. For "*.TXT" and "A.B.TXT" the first dot matches, T fails against B, and
    // the star grows until it covers "A.B".
    std::size_t p = 0, n = 0, starP = std::wstring::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; anything else left in the pattern means no match.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

std::string ToAnsi(const std::wstring& text)
{
    return FromWide(CP_ACP, text);
}

} // namespace zip
