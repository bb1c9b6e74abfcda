/*
 * Locates the Firefox program through the registry and the user's profiles through an environment
 * variable or profiles.ini. Refresh rebuilds m_entries from nothing, and GetProfilePath runs it on
 * each call before choosing an entry, so earlier contents never matter. The two halves meet when
 * the chosen folder does not exist: it is then filled from the defaults folder beside the program.
 */
#include "browser/adapter/FirefoxProfileList.h"

#include "core/files/FileUtils.h"
#include "platform/win32/RegKey.h"

#include <windows.h>
#include <shlobj.h>

namespace {

constexpr wchar_t kFirefoxKey[] = L"Software\\Mozilla\\Mozilla Firefox";

// True for a folder as well as a file, since only the attributes are queried.
bool Exists(const std::wstring& path)
{
    return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A value the profile functions read in the system code page, taken back to
// bytes and read as the UTF-8 Firefox writes.
std::wstring AsUtf8(const std::wstring& text)
{
    if (text.empty())
        return text;
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), raw.data(), bytes, nullptr, nullptr);
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, raw.data(), bytes, nullptr, 0);
    // Strict decoding fails on bytes that are not UTF-8, and the text is then kept as read. With
    // code page 1252, bytes C3 A9 arrive as two characters and become one "é", while a lone E9 is
    // left alone.
    if (length <= 0)
        return text;
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, raw.data(), bytes, out.data(), length);
    return out;
}

std::wstring ReadIni(const std::wstring& file, const std::wstring& section, const wchar_t* key)
{
    // Holds 260 characters and the terminator; a longer value is cut, and a missing key gives an
    // empty string.
    wchar_t buffer[261] = {};
    ::GetPrivateProfileStringW(section.c_str(), key, L"", buffer, 261, file.c_str());
    return buffer;
}

bool ReadFirefoxPathFromRegistry(std::wstring& path)
{
    // The machine's key wins over the user's; a root lacking the version or PathToExe just passes
    // the search on.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        win32::RegKey key;
        std::wstring version;
        if (!key.Open(root, kFirefoxKey) || !key.QueryString(L"CurrentVersion", version) || version.empty())
            continue;
        win32::RegKey main;
        if (main.Open(root, std::wstring(kFirefoxKey) + L"\\" + version + L"\\Main") &&
            main.QueryString(L"PathToExe", path) && !path.empty())
            return true;
    }
    return false;
}

} // namespace

std::wstring FindFirefoxExecutable()
{
    std::wstring path;
    if (!ReadFirefoxPathFromRegistry(path)) {
        wchar_t programFiles[MAX_PATH] = {};
        if (!::SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
            return {};
        path = std::wstring(programFiles) + L"\\Mozilla Firefox\\firefox.exe";
    }
    return Exists(path) ? path : std::wstring();
}

void FirefoxProfileList::Refresh()
{
    m_entries.clear();
    std::wstring environment(8192, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"XRE_PROFILE_PATH", environment.data(), 8192);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small,
    // so both end as an empty string and profiles.ini is used.
    environment.resize(length < 8192 ? length : 0);
    if (!environment.empty()) {
        FirefoxProfileEntry entry;
        entry.isDefault = true;
        entry.path = environment;
        // Without a backslash, npos + 1 wraps to 0 and the whole text is taken. A folder
        // "ab12.work" gives the name "work".
        std::wstring last = environment.substr(environment.find_last_of(L'\\') + 1);
        const std::size_t dot = last.find(L'.');
        entry.name = dot == std::wstring::npos ? last : last.substr(dot + 1);
        m_entries.push_back(std::move(entry));
        return;
    }

    wchar_t appData[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE))
        return;
    const std::wstring base = std::wstring(appData) + L"\\Mozilla\\Firefox\\";
    const std::wstring file = base + L"profiles.ini";
    // Sections Profile0, Profile1 ... in decimal, up to the first without a Name.
    for (int n = 0;; ++n) {
        const std::wstring section = L"Profile" + std::to_wstring(n);
        const std::wstring name = ReadIni(file, section, L"Name");
        if (name.empty())
            break;
        // A missing IsRelative counts as 1, so the path is then joined to base.
        const bool relative = ::GetPrivateProfileIntW(section.c_str(), L"IsRelative", 1, file.c_str()) != 0;
        const std::wstring path = ReadIni(file, section, L"Path");
        FirefoxProfileEntry entry;
        entry.index = n;
        entry.name = AsUtf8(name);
        entry.path = AsUtf8(relative ? base + path : path);
        for (wchar_t& c : entry.path)
            if (c == L'/')
                c = L'\\';
        entry.isDefault = ::GetPrivateProfileIntW(section.c_str(), L"Default", 0, file.c_str()) != 0;
        // GetProfilePath looks for the default only at the front, so this order must stay. If
        // several are marked, the last one read comes first.
        if (entry.isDefault)
            m_entries.insert(m_entries.begin(), std::move(entry));
        else
            m_entries.push_back(std::move(entry));
    }
}

bool FirefoxProfileList::GetProfilePath(std::wstring& path)
{
    Refresh();
    if (m_entries.empty())
        return false;
    // With Profile1 of three as default the order is 1, 0, 2 and 1 is chosen; with no default,
    // Profile2 is.
    const FirefoxProfileEntry& chosen = m_entries.front().isDefault ? m_entries.front() : m_entries.back();
    path = chosen.path;
    if (!Exists(path))
        CreateFromDefaults(path);
    return true;
}

bool FirefoxProfileList::CreateFromDefaults(const std::wstring& profileFolder)
{
    const std::wstring program = FindFirefoxExecutable();
    const std::size_t slash = program.find_last_of(L'\\');
    // An empty program path has no backslash either, so this also covers Firefox not being found.
    if (slash == std::wstring::npos)
        return false;
    const std::wstring source = program.substr(0, slash) + L"\\defaults\\profile";
    return CopyDirectoryTree(source.c_str(), profileFolder.c_str(), nullptr, false, false);
}
