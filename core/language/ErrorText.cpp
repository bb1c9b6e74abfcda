/*
 * Turns error codes into text for display. The program's own codes are mapped to string numbers
 * and looked up through m_language, while Windows codes go to FormatMessageW. FromError and Format
 * both build their result in m_text and return a reference to it, so the next call on the same
 * object overwrites the text and a caller must copy what it wants to keep.
 */
#include "core/language/ErrorText.h"

#include "core/language/LanguageTable.h"

#include <cstdio>
#include <vector>

namespace {

// Returned for a code without a table entry. Callers do not test for it but look it up like any
// other string number.
constexpr UINT kNoString = 0xFFFF;
constexpr LCID kUserDefaultLanguage = 1024;
constexpr size_t kMaxFormatted = 16384;

struct CodeToString {
    UINT code;
    UINT stringId;
};

constexpr CodeToString kErrorStrings[] = {
    {257, 295}, {262, 293}, {263, 203}, {264, 188}, {270, 388}, {273, 177},
    {512, 428}, {513, 429}, {514, 430}, {515, 431}, {516, 432}, {768, 433}, {769, 434},
};

} // namespace

UINT ErrorText::MapErrorToStringId(UINT ownCode)
{
    for (const CodeToString& entry : kErrorStrings)
        if (entry.code == ownCode)
            return entry.stringId;
    return kNoString;
}

LCID ErrorText::LanguageIdForIndex(int languageIndex) const
{
    if (!m_language || !IsLanguageIndex(languageIndex))
        return kUserDefaultLanguage;
    return kLanguages[languageIndex].messageLanguage;
}

std::wstring ErrorText::SystemText(DWORD windowsCode) const
{
    // System messages may contain placeholders such as %1. No arguments are passed, so they must
    // be left unexpanded. The system allocates the buffer, hence LocalFree below.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                        | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    const LCID language = LanguageIdForIndex(m_language ? m_language->GetSecondMember() : -1);
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(flags, nullptr, windowsCode, language,
                                    reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 && language != 0) {
        // Windows in another language has no message table for ours: take
        // the system's own choice rather than no text at all.
        length = ::FormatMessageW(flags, nullptr, windowsCode, 0,
                                  reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    }
    // Copied before the buffer is freed. A line break at the end of the system's text is kept.
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

const std::wstring& ErrorText::FromError(const AppErrorCode* error)
{
    m_text.clear();
    if (!error)
        return m_text;
    if (error->kind != 0) {
        if (m_language)
            m_text = m_language->GetString(MapErrorToStringId(error->code));
    } else {
        m_text = SystemText(error->code);
    }
    return m_text;
}

const std::wstring& ErrorText::Format(UINT ownCode, DWORD windowsCode, va_list arguments)
{
    m_text.clear();
    if (ownCode != 0) {
        if (m_language) {
            // The format comes from the language library, so the placeholders of each translation
            // must match the arguments passed.
            const std::wstring format = m_language->GetString(MapErrorToStringId(ownCode));
            if (!format.empty()) {
                std::vector<wchar_t> buffer(kMaxFormatted + 1, L'\0');
                const int written = _vsnwprintf(buffer.data(), kMaxFormatted, format.c_str(), arguments);
                // A text longer than kMaxFormatted gives a negative result and is dropped whole,
                // not cut. The Windows part below is still added.
                if (written >= 0)
                    m_text.assign(buffer.data(), static_cast<size_t>(written));
            }
        } else {
            wchar_t code[16];
            // Without a language service the bare code stands in for the text: 513 becomes
            // 0x00000201.
            _snwprintf(code, 16, L"0x%08X", ownCode);
            m_text = code;
        }
    }
    if (windowsCode != 0) {
        const std::wstring system = SystemText(windowsCode);
        // The prefix takes 22 characters, as in "Windows (0x00000005): ", so 32 extra leave room
        // for it and the terminator.
        std::vector<wchar_t> line(system.size() + 32, L'\0');
        const int written = _snwprintf(line.data(), line.size() - 1, L"Windows (0x%08X): %s",
                                       static_cast<unsigned>(windowsCode), system.c_str());
        if (!m_text.empty())
            m_text += L"\n";
        if (written > 0)
            m_text.append(line.data(), static_cast<size_t>(written));
    }
    return m_text;
}
