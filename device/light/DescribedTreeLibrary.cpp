/*
 * Reads the per-user registry value that names a tree file and resolves exports from a library in
 * the system folder, answering empty or null when a step fails.
 */
#include "device/light/DescribedTreeLibrary.h"

std::wstring DescribedTreeFileName()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vrokmar\\Zentavo\\HostSim", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    wchar_t path[MAX_PATH] = {};
    // One character is held back from the size, so a value stored without its terminator still
    // ends at the zeroed last element.
    DWORD size = sizeof(path) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status =
        ::RegQueryValueExW(key, L"DeviceTree", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return path;
}

FARPROC DescribedTreeExport(const char* name)
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const std::wstring path = std::wstring(system) + L"\\" + kDescribedTreeLibrary;
    HMODULE library = ::LoadLibraryW(path.c_str());
    if (!library)
        return nullptr;
    return ::GetProcAddress(library, name);
}
