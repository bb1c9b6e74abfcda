/*
 * Feeds the dialogs texts straight from a language library's string table and hands results to a
 * polling script as files that take their final name once they are written out.
 */
#include "security/device/tests/ChooserTestHost.h"

#include "device/tests/DeviceTestSupport.h"

#include <cstdio>

ChooserHost::ChooserHost()
{
    m_language = LoadLibraryExW((ExeFolder() + L"LangENG.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    SetAppUiHost(this);
}

ChooserHost::~ChooserHost()
{
    SetAppUiHost(nullptr);
    if (m_language)
        FreeLibrary(m_language);
}

std::wstring ChooserHost::GetString(UINT id)
{
    const wchar_t* text = nullptr;
    // With a buffer length of 0 LoadStringW stores a pointer to the resource itself, which need
    // not be null-terminated, so the returned length bounds the copy.
    const int length = m_language ? LoadStringW(m_language, id, reinterpret_cast<LPWSTR>(&text), 0) : 0;
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

void WriteScreenFile(const std::wstring& folder, const std::wstring& name, const std::string& bytes)
{
    const std::wstring temp = folder + L"\\" + name + L".tmp";
    FILE* file = _wfopen(temp.c_str(), L"wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    MoveFileExW(temp.c_str(), (folder + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
}
