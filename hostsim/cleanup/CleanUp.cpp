// CleanUp.exe, the trace cleaner that no-trace browsing for Internet
// Explorer starts from the host working folder. For each of
// CLEANUP_DELETE_IE_COOKIES, _CACHE, _HISTORY and _FAVORITES that is "true"
// in its environment it empties the folder that the current user's
// User Shell Folders value of that kind names: everything inside goes, the
// folder itself stays. Links are removed, never followed; a folder that is
// itself a link, and an empty, relative or root path, are refused.
// Exit code: 0 when every chosen folder was emptied (or refused as unsafe
// to touch), 1 otherwise.
#include "core/files/FileUtils.h"
#include "platform/win32/RegKey.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

struct Kind {
    const wchar_t* variable;
    const wchar_t* shellFolder;
};

constexpr Kind kKinds[] = {
    {L"CLEANUP_DELETE_IE_COOKIES", L"Cookies"},
    {L"CLEANUP_DELETE_IE_CACHE", L"Cache"},
    {L"CLEANUP_DELETE_IE_HISTORY", L"History"},
    {L"CLEANUP_DELETE_IE_FAVORITES", L"Favorites"},
};

bool IsChosen(const wchar_t* variable)
{
    wchar_t value[16] = {};
    const DWORD length = ::GetEnvironmentVariableW(variable, value, 16);
    return length > 0 && length < 16 && ::lstrcmpiW(value, L"true") == 0;
}

std::wstring ShellFolder(const wchar_t* name)
{
    win32::RegKey key;
    std::wstring stored;
    if (!key.Open(HKEY_CURRENT_USER, kUserShellFolders, KEY_READ) || !key.QueryString(name, stored))
        return std::wstring();
    std::vector<wchar_t> expanded(32768, L'\0');
    const DWORD length = ::ExpandEnvironmentStringsW(stored.c_str(), expanded.data(),
                                                     static_cast<DWORD>(expanded.size()));
    return length && length <= expanded.size() ? std::wstring(expanded.data()) : std::wstring();
}

// "X:\something" or "\\server\share\something": absolute and below a root.
bool IsSafeFolder(std::wstring& path)
{
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    if (path.size() > 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\')
        return true;
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\') {
        const size_t share = path.find(L'\\', 2);
        return share != std::wstring::npos && path.find(L'\\', share + 1) != std::wstring::npos;
    }
    return false;
}

bool EmptyFolder(std::wstring folder)
{
    if (!IsSafeFolder(folder))
        return true;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = DeleteDirectoryTree(path.c_str(), nullptr, false) && ok;
        else
            ok = DeleteFileForce(path.c_str()) && ok;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    bool ok = true;
    for (const Kind& kind : kKinds) {
        if (IsChosen(kind.variable))
            ok = EmptyFolder(ShellFolder(kind.shellFolder)) && ok;
    }
    return ok ? 0 : 1;
}
