#pragma once
// The string table of a language library's source (`N, "text"` lines, UTF-8),
// read as the resource compiler reads it: "" is one quote, \n \r \t \\ and \"
// their characters. The language tests compare what the language service
// reads from a library with this.
#include <windows.h>

#include <map>
#include <sstream>
#include <string>

inline std::map<UINT, std::wstring> ParseStringTable(const std::string& source)
{
    std::istringstream lines(source);
    std::map<UINT, std::wstring> texts;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        const size_t comma = line.find(", \"");
        if (start == std::string::npos || comma == std::string::npos || line.back() != '"' ||
            line.find_first_not_of("0123456789", start) != comma)
            continue;
        const std::string quoted = line.substr(comma + 3, line.size() - comma - 4);
        std::string text;
        for (size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') {
                text += '"';
                ++i;
            } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
                const char next = quoted[++i];
                text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
            } else {
                text += quoted[i];
            }
        }
        std::wstring wide;
        if (!text.empty()) {
            const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
            wide.resize(size_t(length > 0 ? length : 0));
            if (length > 0)
                ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
        }
        texts[static_cast<UINT>(std::stoul(line.substr(start, comma - start)))] = wide;
    }
    return texts;
}
