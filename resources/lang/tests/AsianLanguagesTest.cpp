// The Russian, Chinese, Japanese, Korean and Thai libraries under Wine: every
// text comes back as its source has it, the skin's fonts draw every
// character of them, and the language combo offers and switches to them.
#include "core/language/CMultilangSupport.h"
#include "core/language/ComboLangManager.h"
#include "core/language/LanguageGroups.h"
#include "core/language/LanguageTable.h"
#include "ui/skin/PlumeFontTable.h"

#include "resources/lang/tests/StringTableSource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Language {
    int index;
    const wchar_t* code;
};

// The index is the language's number in the service and in kLanguages; the code names both its
// library and its source file. A wrong pairing would load one language under another's number.
constexpr Language kLanguagesHere[] = {{6, L"CHT"}, {10, L"RUS"}, {12, L"JAP"}, {13, L"CHS"}, {15, L"KRN"}, {16, L"THA"}};

// Converts to UTF-8 for gtest's messages. The first call measures and the second fills; the length
// is passed explicitly, so no terminator is counted.
std::string Narrow(const std::wstring& wide)
{
    std::string utf8(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                               nullptr, 0, nullptr, nullptr)),
                     '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

// The checkout's folder as a Windows path (ZENTAVO_SOURCE_DIR is a Linux path).
std::wstring SourceDir()
{
    wchar_t value[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"ZENTAVO_SOURCE_DIR", value, MAX_PATH);
    std::wstring path = value;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    // Wine maps drive Z: to the Linux root, so /home/x becomes Z:\home\x. An unset variable, a
    // relative path or one with a drive letter is returned without the prefix.
    return path.empty() || path[0] != L'\\' ? path : L"Z:" + path;
}

std::wstring BinDir()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    // The language libraries are looked for beside the test program, whatever the current folder
    // is.
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

std::string ReadFile(const std::wstring& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads as empty, which the caller cannot tell from a file
    // without content.
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

// Number -> text of the language's source string table.
std::map<UINT, std::wstring> SourceTexts(const wchar_t* code)
{
    return ParseStringTable(ReadFile(SourceDir() + L"\\resources\\lang\\Lang" + code + L".rc"));
}

TEST(AsianLanguages, EveryTextComesBackAsItsSourceHasIt)
{
    const auto english = SourceTexts(L"ENG");
    // Guards the comparisons below: if the sources were read as empty tables, the sets would be
    // equal, the loop over the texts would not run, and the test would pass without comparing
    // anything.
    ASSERT_GT(english.size(), 500u);
    for (const Language& language : kLanguagesHere) {
        SCOPED_TRACE(Narrow(language.code));
        CMultilangSupport service;
        service.LoadLanguageLibrary(kEnglish, (BinDir() + L"\\LangENG.dll").c_str());
        service.LoadLanguageLibrary(language.index, (BinDir() + L"\\Lang" + language.code + L".dll").c_str());
        ASSERT_TRUE(service.IsLanguageLoaded(language.index));
        const auto texts = SourceTexts(language.code);
        std::set<UINT> numbers, englishNumbers;
        for (const auto& [number, text] : texts)
            numbers.insert(number);
        for (const auto& [number, text] : english)
            englishNumbers.insert(number);
        // Both sides must have the same numbers, so a text that is missing from a translation and
        // one that English lacks both show here.
        EXPECT_EQ(numbers, englishNumbers);
        int wrong = 0;
        for (const auto& [number, text] : texts) {
            const std::wstring loaded = service.LoadStringIn(language.index, number);
            // Each mismatch is counted but only the first five are printed, so a library that is
            // wrong throughout does not flood the log.
            if (loaded != text && ++wrong <= 5)
                ADD_FAILURE() << number << ": " << Narrow(loaded) << " instead of " << Narrow(text);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Black text on white in a small 32-bit bitmap.
class Canvas {
public:
    Canvas()
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = ::CreateCompatibleDC(nullptr);
        // The pixels belong to the bitmap and are freed with it. If it cannot be created, m_bits
        // stays null and Ready reports it; Draw must not be called then.
        m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = ::SelectObject(m_dc, m_bitmap);
        ::SetBkMode(m_dc, TRANSPARENT);
        ::SetTextColor(m_dc, RGB(0, 0, 0));
    }
    // The old bitmap goes back first, because GDI does not delete one that is still selected into
    // a device context.
    ~Canvas()
    {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ready() const { return m_bits != nullptr; }

    // The pixels of a character or two drawn with the font, well inside
    // the bitmap (combining marks reach left of their origin).
    std::vector<DWORD> Draw(HFONT font, const std::wstring& text)
    {
        // Starting from white each time keeps earlier drawings out, so two results can be compared
        // as whole pixel arrays.
        std::fill(m_bits, m_bits + kWidth * kHeight, 0x00FFFFFFu);
        const HGDIOBJ old = ::SelectObject(m_dc, font);
        ::TextOutW(m_dc, 24, 12, text.data(), static_cast<int>(text.size()));
        ::GdiFlush();
        ::SelectObject(m_dc, old);
        // GDI may hold drawing calls back in a batch. The GdiFlush above has to come before this
        // direct read, or the copy could lack the text.
        return std::vector<DWORD>(m_bits, m_bits + kWidth * kHeight);
    }

private:
    static constexpr int kWidth = 72;
    static constexpr int kHeight = 48;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    DWORD* m_bits = nullptr;
};

std::wstring Hex(wchar_t c)
{
    wchar_t text[8] = {};
    std::swprintf(text, 8, L"%04X", static_cast<unsigned>(c));
    return text;
}

// Finds undrawable characters by comparing pixels: each character is drawn alone and set against
// the font's missing-glyph box and against a blank. This needs no knowledge of which font Windows
// or Wine substitutes.
TEST(AsianLanguages, EveryCharacterIsDrawnWithEveryFontOfTheSkin)
{
    // The combo's name and long texts of each language: page buttons, the
    // Lost & Found notes, the One Touch Sync and partition texts, the
    // fingerprint notice.
    const UINT numbers[] = {9, 16, 19, 20, 509, 615, 673, 3470};
    Canvas canvas;
    ASSERT_TRUE(canvas.Ready());
    for (int font = 0; font < PlumeFontTable::kFonts; ++font) {
        const HFONT face = GetPlumeFont(font);
        ASSERT_NE(face, nullptr);
        // An unassigned code point shows the font's missing-glyph box; a
        // blank shows what the font draws for nothing (font 4: its underline).
        const std::vector<DWORD> missing = canvas.Draw(face, L"\x0378");
        const std::vector<DWORD> blank = canvas.Draw(face, L" ");
        // If the box looked like a blank, a missing character could not be told from one that
        // draws nothing, so the test stops here.
        ASSERT_NE(missing, blank) << "font " << font << " draws no missing-glyph box to compare with";
        for (const Language& language : kLanguagesHere) {
            CMultilangSupport service;
            service.LoadLanguageLibrary(language.index, (BinDir() + L"\\Lang" + language.code + L".dll").c_str());
            std::wstring text = kLanguages[static_cast<size_t>(language.index)].displayName;
            for (UINT number : numbers)
                text += service.LoadStringIn(language.index, number);
            // The set drops repeats, so each character is drawn once per font and language however
            // often the texts use it.
            std::set<wchar_t> characters(text.begin(), text.end());
            std::wstring boxes, empty;
            for (wchar_t c : characters) {
                // Spaces and control characters rightly draw nothing and would otherwise be listed
                // as empty.
                if (std::iswspace(c) || c < 0x20)
                    continue;
                WORD type = 0;
                ::GetStringTypeW(CT_CTYPE3, &c, 1, &type);
                if (type & C3_NONSPACING) {
                    // A combining mark shows on the letter before it: the
                    // pair must differ from the letter alone and from the
                    // letter followed by the missing-glyph box.
                    const wchar_t base = language.index == 16 ? L'\x0E01' : L'a';
                    const std::vector<DWORD> pair = canvas.Draw(face, std::wstring{base, c});
                    // The box is tested first. A pair that looks like the letter alone means the
                    // mark left no trace, which goes into the other list.
                    if (pair == canvas.Draw(face, std::wstring{base, L'\x0378'}))
                        boxes += Hex(c) + L" ";
                    else if (pair == canvas.Draw(face, std::wstring(1, base)))
                        empty += Hex(c) + L" ";
                    continue;
                }
                const std::vector<DWORD> drawn = canvas.Draw(face, std::wstring(1, c));
                if (drawn == missing)
                    boxes += Hex(c) + L" ";
                else if (drawn == blank)
                    empty += Hex(c) + L" ";
            }
            // The codes are gathered over the whole character set, so one failure names them all,
            // for instance "0E48 0E49 ", in place of one message per character.
            EXPECT_EQ(Narrow(boxes), "") << "font " << font << ", " << Narrow(language.code)
                                  << ": drawn as the missing-glyph box";
            EXPECT_EQ(Narrow(empty), "") << "font " << font << ", " << Narrow(language.code) << ": nothing drawn";
        }
    }
}

std::vector<std::wstring> ComboItems(HWND combo)
{
    std::vector<std::wstring> items;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence the extra
        // character. The resize to the returned length then drops it, as it would make the
        // comparison with the expected names fail.
        std::wstring text(static_cast<size_t>(::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        text.resize(static_cast<size_t>(::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
        items.push_back(text);
    }
    return items;
}

TEST(AsianLanguages, ComboOffersAllSeventeenAndThaiKeepsNumbersWithTheirDot)
{
    CMultilangSupport service;
    service.LoadLanguageLibrary(kEnglish, (BinDir() + L"\\LangENG.dll").c_str());
    service.LoadLanguageLibrary(16, (BinDir() + L"\\LangTHA.dll").c_str());
    std::vector<int> saved;
    service.SetLanguageSaver([&saved](int index) { saved.push_back(index); });
    // A popup without WS_VISIBLE needs no parent and stays off the screen, yet answers the combo
    // messages.
    const HWND combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 300, nullptr,
                                         nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(combo, nullptr);
    {
        // Wine's answers, as the main window asks them.
        ComboLangManager manager(service, combo, [](WORD primary, WORD sub) {
            return IsLanguageGroupInstalled(primary, sub);
        });
        manager.FillLanguageCombo();
        const std::vector<std::wstring> all = {
            L"English", L"繁體中文", L"简体中文", L"Česky", L"Dansk", L"Nederlands", L"Français", L"Deutsch", L"Italiano",
            L"日本語", L"한국어", L"Polski", L"Português", L"Română", L"Русский", L"Español", L"ไทย"};
        EXPECT_EQ(ComboItems(combo), all);

        ::SendMessageW(combo, CB_SETCURSEL, 16, 0);
        // CB_SETCURSEL sends the parent no selection notice, so the handler is called by hand.
        manager.OnLanguageSelected(false);
        // Thai is 16 both as combo position and as language index. The two numberings differ
        // elsewhere: Japanese is at position 9 but has index 12.
        EXPECT_EQ(service.GetSecondMember(), 16);
        EXPECT_EQ(saved, std::vector<int>{16});
        EXPECT_EQ(service.GetString(63), L"ตกลง");
        // Copied into strings at once, because a later setlocale call may overwrite the buffer it
        // returned.
        const std::string all_categories = std::setlocale(LC_ALL, nullptr);
        const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
        EXPECT_NE(ctype.find("Thai"), std::string::npos) << all_categories;
        // Settings and profiles store numbers with printf and read them with
        // strtod: the dot stays whatever the language.
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "C");
        wchar_t stored[32] = {};
        std::swprintf(stored, 32, L"%.2f", 1234.5);
        EXPECT_STREQ(stored, L"1234.50");
        EXPECT_EQ(std::wcstod(L"0.25", nullptr), 0.25);
        EXPECT_EQ(std::string(std::localeconv()->decimal_point), ".");
    }
    ::DestroyWindow(combo);
    // The locale belongs to the whole process, and the selection above changed it; tests that run
    // later in the same program would otherwise inherit Thai character rules.
    std::setlocale(LC_ALL, "C");
}

} // namespace
