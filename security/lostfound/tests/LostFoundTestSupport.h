#pragma once
// Shared pieces of the Lost & Found tests: the table of member values (the
// outside check has the same table), scratch folders, file bytes, English.
#include <windows.h>

#include <string>

struct ValueCase {
    const wchar_t* name;
    const wchar_t* value;
    bool noteOnly;              // line breaks and tab pairs go into the note only
    const wchar_t* noteReadBack;
};

inline const ValueCase kValueCases[] = {
    {L"markup", L"a<b>&\"c\"", false, L"a<b>&\"c\""},
    {L"apostrophe", L"O'Brien's", false, L"O'Brien's"},
    {L"nonascii", L"Z\u00fcrich \u6771\u4eac \u03a9 \u2713", false, L"Z\u00fcrich \u6771\u4eac \u03a9 \u2713"},
    {L"twolines", L"line one\r\nline <two>", true, L"line one\r\nline <two>"},
    {L"tabs", L"tab\t\tinside", true, L"tab\r\ninside"},
};

// A folder name outside every ANSI code page's reach at once.
inline const wchar_t kNonAnsiFolder[] = L"Fundb\u00fcro \u0391\u03b2\u03b3 \u6771\u4eac";

std::wstring EnvText(const wchar_t* name);
// A file beside the test program.
std::wstring BinFile(const wchar_t* name);
std::string ReadBytes(const std::wstring& path);
void LoadEnglish();
// A library holding only the default note, loaded as language 1.
constexpr int kFixtureLanguage = 1;
bool LoadFixtureLanguage();

class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* name);
    ~ScratchFolder();
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};
