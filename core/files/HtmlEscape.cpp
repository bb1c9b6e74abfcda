/*
 * Prepares text for HTML by converting UTF-16 to UTF-8 and by writing bytes with markup characters
 * replaced; scanning byte by byte suits UTF-8, whose multi-byte sequences contain no ASCII values.
 */
#include "core/files/HtmlEscape.h"

#include <windows.h>

bool WriteHtmlEscaped(std::FILE* out, std::string_view text)
{
    bool ok = true;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        default: continue;
        }
        // Plain bytes go out in runs: for a<b this writes a, then the entity, and the code after
        // the loop writes b.
        if (i > start)
            ok &= std::fwrite(text.data() + start, 1, i - start, out) == i - start;
        ok &= std::fputs(entity, out) >= 0;
        start = i + 1;
    }
    if (text.size() > start)
        ok &= std::fwrite(text.data() + start, 1, text.size() - start, out) == text.size() - start;
    return ok;
}

std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures. The explicit length keeps a terminator out of the count.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}
