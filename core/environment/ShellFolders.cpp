/*
 * Reads and writes folder paths of the current user in one registry key. GetFavoritesFolder
 * returns a path ready for use, expanded and with the shell as a fallback. The other two functions
 * move four values without expanding them here, so that what was read can be written back. The
 * read has to come before the write that redirects the folders, since nothing here remembers the
 * old values.
 */
#include "core/environment/ShellFolders.h"

#include "platform/win32/RegKey.h"

#include <shlobj.h>

#include <vector>

namespace {
const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::wstring ReadValue(const win32::RegKey& key, const wchar_t* name)
{
    std::wstring value;
    if (!key.QueryString(name, value))
        value.clear();
    return value;
}

void WriteValue(win32::RegKey& key, const wchar_t* name, const wchar_t* value)
{
    // The expandable type lets readers of the key resolve a text such as %USERPROFILE%\Favorites.
    if (value && value[0])
        key.SetString(name, value, REG_EXPAND_SZ);
    else
        key.DeleteValue(name);
}
} // namespace

bool GetFavoritesFolder(std::wstring& out)
{
    win32::RegKey key;
    std::wstring stored;
    if (key.Open(HKEY_CURRENT_USER, kUserShellFolders, KEY_ALL_ACCESS) && key.QueryString(L"Favorites", stored)) {
        std::vector<wchar_t> expanded(4096, L'\0');
        const DWORD length = ExpandEnvironmentStringsW(stored.c_str(), expanded.data(),
                                                       static_cast<DWORD>(expanded.size()));
        // The returned length counts the terminator, so 4096 still fits. Zero or a larger number
        // means failure, and the stored text is used unexpanded.
        out.assign(length && length <= expanded.size() ? expanded.data() : stored.c_str());
        return true;
    }
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_FAVORITES, FALSE))
        return false;
    out.assign(folder);
    return true;
}

bool GetIeShellFolders(std::wstring& favorites, std::wstring& history, std::wstring& cookies, std::wstring& cache)
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kUserShellFolders, KEY_ALL_ACCESS))
        return true;
    favorites = ReadValue(key, L"Favorites");
    history = ReadValue(key, L"History");
    cookies = ReadValue(key, L"Cookies");
    cache = ReadValue(key, L"Cache");
    return true;
}

bool SetIeShellFolders(const wchar_t* favorites, const wchar_t* history, const wchar_t* cookies,
                       const wchar_t* cache)
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kUserShellFolders, KEY_ALL_ACCESS))
        return true;
    WriteValue(key, L"Favorites", favorites);
    WriteValue(key, L"History", history);
    WriteValue(key, L"Cookies", cookies);
    WriteValue(key, L"Cache", cache);
    // Forces the change to disk before returning instead of leaving it to the lazy write.
    RegFlushKey(key.Get());
    return true;
}
