/*
 * Converts between the program's UTF-16 strings and the bytes kept in the database. Both
 * directions share one helper each, which measures the result and then fills it. ToStoreText is
 * the strict one: it turns a lossy or failed conversion into an exception, while the other three
 * return an empty string when a conversion fails.
 */
#include "sigilbox/StoreText.h"

#include "platform/sqlite/CppSQLite3.h"

#include <windows.h>

#include <cstring>

namespace sigilbox {

namespace {

// The length is passed without a terminator, so none is counted in the result. Empty input returns
// early because the API treats a zero length as an error.
std::string Narrow(UINT codePage, DWORD flags, const std::wstring& text, BOOL* usedDefault)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedDefault);
    if (needed <= 0)
        return {};
    std::string result(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(codePage, flags, text.data(), length, result.data(), needed, nullptr, usedDefault);
    return result;
}

std::wstring Widen(UINT codePage, const char* text, size_t length)
{
    if (length == 0)
        return {};
    const int needed = ::MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring result(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), result.data(), needed);
    return result;
}

} // namespace

std::string ToStoreText(const std::wstring& text)
{
    if (text.empty())
        return {};
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a letter could silently turn into a lookalike, such as an
    // accented letter losing its accent, and usedDefault would stay FALSE.
    std::string result = Narrow(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, text, &usedDefault);
    if (result.empty() && ::GetLastError() == ERROR_INVALID_FLAGS) {
        // Code pages such as UTF-8 take neither the flag nor the default
        // character test; they hold every character.
        result = Narrow(CP_THREAD_ACP, 0, text, nullptr);
        usedDefault = FALSE;
    }
    // The text is not empty here, so an empty result means failure. A Cyrillic letter under code
    // page 1252, for example, sets usedDefault and ends in the exception.
    if (result.empty() || usedDefault)
        throw CppSQLite3Exception(kUnconvertibleText, "text has characters the code page cannot hold");
    return result;
}

std::wstring FromStoreText(const char* text)
{
    return text ? Widen(CP_THREAD_ACP, text, std::strlen(text)) : std::wstring();
}

std::string ToUtf8(const std::wstring& text)
{
    return Narrow(CP_UTF8, 0, text, nullptr);
}

std::wstring FromUtf8(const std::string& text)
{
    return Widen(CP_UTF8, text.data(), text.size());
}

} // namespace sigilbox
