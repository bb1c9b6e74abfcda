/*
 * Ties the tests to their surroundings: environment values, file bytes, libraries beside the
 * running executable and a temporary folder. EnvText and ReadBytes give empty text on failure, not
 * an error. Both language loaders build their path with BinFile and share the one
 * CMultilangSupport instance, loading a library only if it is not loaded yet.
 */
#include "security/lostfound/tests/LostFoundTestSupport.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"

#include <cstdio>

std::wstring EnvText(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
    // For a value that does not fit, the call returns the size needed, so an overlong value comes
    // back empty, like an unset one.
    return length && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    if (std::FILE* file = ::_wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    // The + 1 keeps the trailing separator in front of the name.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

void LoadEnglish()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

bool LoadFixtureLanguage()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kFixtureLanguage))
        language.LoadLanguageLibrary(kFixtureLanguage, BinFile(L"LangLostFoundFixture.dll").c_str());
    return language.IsLanguageLoaded(kFixtureLanguage);
}

ScratchFolder::ScratchFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    // Process ids get reused, so a folder from an earlier run may have this name; it is cleared
    // first.
    DeleteDirectoryTree(m_path.c_str(), nullptr, false);
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    DeleteDirectoryTree(m_path.c_str(), nullptr, false);
}
