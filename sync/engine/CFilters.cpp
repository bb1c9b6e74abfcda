/*
 * Decides by extension whether a file takes part, lower-casing the stored list and each tested
 * extension the same way so that a plain comparison ignores case.
 */
#include "sync/engine/CFilters.h"

#include <windows.h>

namespace {

// The same on every system language.
std::wstring ToLowerInvariant(const std::wstring& text)
{
    // LCMapStringW rejects a source length of 0, so empty text never reaches it.
    if (text.empty())
        return text;
    std::wstring lower(text.size(), L'\0');
    const int length = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                      lower.data(), static_cast<int>(lower.size()));
    if (length <= 0)
        return text;
    lower.resize(static_cast<std::size_t>(length));
    return lower;
}

} // namespace

void CFilters::SetFilters(const std::wstring& text)
{
    m_filters = ToLowerInvariant(text);
}

bool CFilters::Match(const std::wstring& fileName) const
{
    if (m_filters.empty())
        return true;
    const std::size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos)
        return true;
    const std::wstring extension = ToLowerInvariant(fileName.substr(dot + 1));
    std::size_t start = 1;
    while (start < m_filters.size()) {
        std::size_t end = m_filters.find(L'.', start);
        if (end == std::wstring::npos)
            end = m_filters.size();
        // In ".tmp.bak" the pieces are positions 1 to 3 and 5 to 7; comparing a whole piece keeps
        // "tm" from matching "tmp".
        if (m_filters.compare(start, end - start, extension) == 0)
            return false;
        start = end + 1;
    }
    return true;
}
