/*
 * Checks names as plain text and places through their full Windows paths. Both place checks
 * resolve their arguments with one helper that returns an empty string on failure, and an empty
 * result ends the check with false. The overlap check is built on the inside check, run in both
 * directions. Nothing here asks whether a folder exists.
 */
#include "sync/engine/PairNames.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string_view>

namespace {

// The full form of a path without trailing separators; empty when it has
// none.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
    // When the buffer is too small the call returns the size it needs, so 520 or more means no
    // path was delivered.
    if (length == 0 || length >= MAX_PATH * 2)
        return L"";
    std::wstring full(buffer, length);
    // Three characters stay, so "C:\" keeps its separator and does not become the drive-relative
    // "C:".
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

} // namespace

bool IsPlainIdentifier(const std::wstring& text)
{
    if (text.empty() || text == L"." || text == L"..")
        return false;
    for (wchar_t c : text)
        if (c < 32 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            return false;
    if (text.back() == L'.' || text.back() == L' ')
        return false;
    // For "nul .txt" the stem is "nul ", which the loop below cuts to "nul" before the device
    // names are compared.
    std::wstring stem = text.substr(0, text.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device)
            return false;
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
        stem[3] >= L'1' && stem[3] <= L'9')
        return false;
    return true;
}

bool IsInsideFolder(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring inner = FullPath(path);
    std::wstring outer = FullPath(folder);
    if (inner.empty() || outer.empty())
        return false;
    // Without the closing separator "C:\Data" would also seem to hold "C:\Database". A drive root
    // already ends in one.
    if (outer.back() != L'\\')
        outer += L'\\';
    return inner.size() > outer.size() && ::_wcsnicmp(inner.c_str(), outer.c_str(), outer.size()) == 0;
}

bool FoldersOverlap(const std::wstring& a, const std::wstring& b)
{
    const std::wstring fullA = FullPath(a);
    const std::wstring fullB = FullPath(b);
    if (fullA.empty() || fullB.empty())
        return false;
    return ::_wcsicmp(fullA.c_str(), fullB.c_str()) == 0 || IsInsideFolder(fullA, fullB) || IsInsideFolder(fullB, fullA);
}
