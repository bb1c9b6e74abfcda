/*
 * Small helpers that read, write, enumerate and delete registry data by root, path and name. The
 * readers open the key through OpenKey, which closes it on every return path, and turn failures
 * into empty text, zero or false. The value writers share WriteValue, which creates the key if
 * needed and flushes it. Whole trees are exported and imported by RegistryKey.
 */
#include "mailbackup/registry/RegistryUtils.h"

#include "mailbackup/registry/RegistrySnapshot.h"

#include <shlwapi.h>

#include <vector>

namespace {

// Owns one open key for the length of a scope. Copying is deleted because two copies would close
// the same handle twice; after a failed open Get() returns null and nothing is closed.
class OpenKey {
public:
    OpenKey(HKEY root, const std::wstring& subKey, REGSAM rights)
    {
        if (::RegOpenKeyExW(root, subKey.c_str(), 0, rights, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Creates the missing keys along the path before setting the value. The size counts bytes, not
// characters, and the result tells whether the value was set.
bool WriteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                DWORD size)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok =
        ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegFlushKey(key);
    ::RegCloseKey(key);
    return ok;
}

std::wstring Expand(const std::wstring& text)
{
    // Called without a buffer, the function returns the needed size in characters, terminator
    // included.
    DWORD size = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    for (int attempt = 0; attempt < 4 && size; ++attempt) {
        std::vector<wchar_t> buffer(size + 1, L'\0');
        const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), buffer.data(), size + 1);
        if (needed && needed <= size + 1)
            return std::wstring(buffer.data());
        // The environment can change between the two calls. If 20 characters were announced but 40
        // are needed now, 40 does not fit the buffer of 21, and the next round allocates 41. A
        // failed call gives 0 and ends the loop with empty text.
        size = needed;
    }
    return std::wstring();
}

} // namespace

std::wstring RegReadString(HKEY root, const std::wstring& subKey, const std::wstring& name)
{
    OpenKey key(root, subKey, KEY_QUERY_VALUE);
    if (!key.Get())
        return std::wstring();
    wchar_t buffer[1024] = {};
    // Leaves the last character out of the size: of 2048 bytes the query may fill 2046, so the
    // zeroed end terminates text that was stored without a terminator. Longer data makes the query
    // fail and gives empty text.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(buffer);
}

std::wstring RegReadExpandedString(HKEY root, const std::wstring& subKey, const std::wstring& name)
{
    OpenKey key(root, subKey, KEY_QUERY_VALUE);
    if (!key.Get())
        return std::wstring();
    return Expand(RegReadString(root, subKey, name));
}

// Returns 0 for a failure as well as for a stored 0, so callers cannot tell them apart. Data
// shorter than four bytes is refused by the size check, longer data by the query itself.
DWORD RegReadDword(HKEY root, const std::wstring& subKey, const std::wstring& name)
{
    OpenKey key(root, subKey, KEY_QUERY_VALUE);
    DWORD value = 0, size = sizeof value;
    if (!key.Get() ||
        ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size != sizeof value)
        return 0;
    return value;
}

bool RegReadBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, void* buffer, DWORD size)
{
    OpenKey key(root, subKey, KEY_QUERY_VALUE);
    if (!key.Get())
        return false;
    // Read into a temporary first, so a failed query cannot disturb the caller's buffer. A stored
    // value of 6 bytes read with size 16 replaces the first 6 bytes and leaves the other 10.
    std::vector<BYTE> data(size);
    DWORD got = size;
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, data.data(), &got) == ERROR_SUCCESS && got)
        std::copy(data.begin(), data.begin() + got, static_cast<BYTE*>(buffer));
    return true;
}

bool RegWriteString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text)
{
    // The byte count includes the terminator, at two bytes per character: "abc" is stored as 8
    // bytes.
    return WriteValue(root, subKey, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

bool RegWriteExpandString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text)
{
    return WriteValue(root, subKey, name, REG_EXPAND_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

bool RegWriteDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value)
{
    return WriteValue(root, subKey, name, REG_DWORD, &value, sizeof value);
}

// Also true when the sub-key already exists, since the create call then opens it.
bool RegCreateSubKey(HKEY root, const std::wstring& parent, const std::wstring& name)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, (parent + L"\\" + name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

void RegDeleteSubTree(HKEY root, const std::wstring& parent, const std::wstring& name)
{
    OpenKey key(root, parent, KEY_ALL_ACCESS);
    // An empty name would address the parent key itself, so it is refused before the delete.
    if (!key.Get() || name.empty())
        return;
    ::SHDeleteKeyW(key.Get(), name.c_str());
    ::RegFlushKey(key.Get());
}

// Empty text marks the end of the list as well as an error, so a caller can count the index up
// until it gets one. Deleting keys during such a loop shifts the indexes.
std::wstring RegEnumSubKeyName(HKEY key, DWORD index)
{
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(name, length);
}

int GetSubKeyCount(HKEY key)
{
    DWORD count = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(count);
}

bool RegExportToFile(HKEY root, const std::wstring& subKey, const std::wstring& file)
{
    return RegistryKey::ExportToFile(root, subKey, file);
}

bool RegImportFromFile(HKEY root, const std::wstring& subKey, const std::wstring& file)
{
    // The file comes first in this call, unlike in the export. A missing file counts as success
    // with nothing to import.
    return RegistryKey::ImportFromFile(file, root, subKey);
}
