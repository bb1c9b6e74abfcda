// zlang-tool: the language service over the language libraries of a folder,
// for the language library check (resources/lang/check_lang.py).
//
//   zlang-tool strings FOLDER INDEX OUT
//       every string number 0 to 65535 that has a text in language INDEX
//       (English where that library has none), one "number<TAB>text" a line
//   zlang-tool error FOLDER INDEX OWNCODE WINDOWSCODE ARGUMENT1 ARGUMENT2 OUT
//       ErrorText::Format in language INDEX with two string arguments, then
//       a line "system<TAB>text" with the system's text for WINDOWSCODE
//
// OUT is UTF-8; a backslash, line break, carriage return or tab in a text is
// written as \\, \n, \r or \t. FOLDER holds Lang<code>.dll; English is always
// loaded beside the language asked for.
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/language/LanguageTable.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Escaped(const std::wstring& text)
{
    std::wstring plain;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': plain += L"\\\\"; break;
        case L'\n': plain += L"\\n"; break;
        case L'\r': plain += L"\\r"; break;
        case L'\t': plain += L"\\t"; break;
        default: plain += c;
        }
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, plain.c_str(), static_cast<int>(plain.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, plain.c_str(), static_cast<int>(plain.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

bool LoadLanguages(CMultilangSupport& service, const wchar_t* folder, int index)
{
    for (int i : {kEnglish, index}) {
        const std::wstring path = std::wstring(folder) + L"\\Lang" + kLanguages[i].code + L".dll";
        service.LoadLanguageLibrary(i, path.c_str());
        if (!service.IsLanguageLoaded(i)) {
            std::fwprintf(stderr, L"cannot load %ls\n", path.c_str());
            return false;
        }
    }
    return service.SelectLanguage(index, true, true);
}

std::wstring FormatError(ErrorText& errors, UINT ownCode, DWORD windowsCode, ...)
{
    va_list arguments;
    va_start(arguments, windowsCode);
    std::wstring text = errors.Format(ownCode, windowsCode, arguments);
    va_end(arguments);
    return text;
}

std::wstring SystemText(DWORD code, LCID language)
{
    wchar_t text[2048] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    language, text, 2048, nullptr);
    if (length == 0)
        length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, 2048, nullptr);
    return std::wstring(text, length);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool strings = argc == 5 && std::wcscmp(argv[1], L"strings") == 0;
    const bool error = argc == 9 && std::wcscmp(argv[1], L"error") == 0;
    if (!strings && !error) {
        std::fwprintf(stderr, L"usage: zlang-tool strings FOLDER INDEX OUT\n"
                              L"       zlang-tool error FOLDER INDEX OWNCODE WINDOWSCODE ARG1 ARG2 OUT\n");
        return 2;
    }
    const int index = _wtoi(argv[3]);
    if (!IsLanguageIndex(index))
        return 2;
    CMultilangSupport service;
    if (!LoadLanguages(service, argv[2], index))
        return 3;
    std::string out;
    if (strings) {
        for (UINT number = 0; number <= 0xFFFF; ++number) {
            const std::wstring text = service.LoadStringIn(index, number);
            if (!text.empty())
                out += std::to_string(number) + "\t" + Escaped(text) + "\n";
        }
    } else {
        ErrorText errors(&service);
        const UINT ownCode = static_cast<UINT>(_wtoi(argv[4]));
        const DWORD windowsCode = static_cast<DWORD>(_wtoi(argv[5]));
        out = Escaped(FormatError(errors, ownCode, windowsCode, argv[6], argv[7])) + "\n";
        out += "system\t" + Escaped(SystemText(windowsCode, errors.LanguageIdForIndex(index))) + "\n";
    }
    FILE* file = _wfopen(argv[argc - 1], L"wb");
    if (!file)
        return 4;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 4;
}
