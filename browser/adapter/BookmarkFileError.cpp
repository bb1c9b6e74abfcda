/*
 * Looks up the system's message for an error code while the exception is built and strips the line
 * break at its end. Without a message the description stays empty.
 */
#include "browser/adapter/BookmarkFileError.h"

BookmarkFileError::BookmarkFileError(std::wstring name, DWORD code) : fileName(std::move(name)), osError(code)
{
    // FormatMessageW allocates this buffer; LocalFree releases it.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length && text)
        description.assign(text, length);
    if (text)
        ::LocalFree(text);
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r'))
        description.pop_back();
}
