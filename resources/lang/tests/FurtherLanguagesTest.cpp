// The further libraries the payload carries (Persian, Greek, Slovenian,
// Turkish) read through the language service under Wine: every string
// number gives exactly the text its source writes, none falls back to
// English, and no other number has a text.
#include "core/language/CMultilangSupport.h"
#include "core/tests/LanguageTestSupport.h"

#include "resources/lang/tests/StringTableSource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The program has no slot for these libraries; the test lends them one.
constexpr int kLentSlot = 1;

std::wstring Widen(const std::string& utf8)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

// resources/lang/Lang<code>.rc of the checkout (ZENTAVO_SOURCE_DIR is a
// Linux path; Wine maps it under Z:).
std::string ReadSource(const std::string& code)
{
    const char* root = std::getenv("ZENTAVO_SOURCE_DIR");
    if (!root)
        return {};
    std::ifstream file("Z:" + std::string(root) + "/resources/lang/Lang" + code + ".rc", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Number -> text of the language's source string table.
std::map<UINT, std::wstring> SourceTexts(const std::string& code)
{
    return ParseStringTable(ReadSource(code));
}

TEST(FurtherLanguages, EveryNumberReadsAsItsSourceWritesIt)
{
    const auto english = SourceTexts("ENG");
    ASSERT_GT(english.size(), 500u) << "ZENTAVO_SOURCE_DIR must name the checkout";
    for (const char* code : {"FSI", "GRK", "SLV", "TRK"}) {
        SCOPED_TRACE(code);
        const auto texts = SourceTexts(code);
        ASSERT_EQ(texts.size(), english.size());
        CMultilangSupport service;
        service.LoadLanguageLibrary(kEnglish, TestLibrary(L"LangENG.dll").c_str());
        const std::wstring library = TestLibrary((L"Lang" + Widen(code) + L".dll").c_str());
        service.LoadLanguageLibrary(kLentSlot, library.c_str());
        ASSERT_TRUE(service.IsLanguageLoaded(kLentSlot));
        int wrong = 0;
        for (UINT number = 0; number <= 0xFFFF; ++number) {
            const auto source = texts.find(number);
            const std::wstring expected = source == texts.end() ? std::wstring() : source->second;
            const std::wstring loaded = service.LoadStringIn(kLentSlot, number);
            if (loaded != expected && ++wrong <= 5)
                ADD_FAILURE() << number << ": \"" << Narrow(loaded) << "\" instead of \"" << Narrow(expected)
                              << "\"";
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
