#pragma once
// The folder of the running program.
#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

// The folder of the process's executable with its trailing backslash (up to
// 2000 characters of path); empty when the system does not say.
inline std::wstring ProgramFolder()
{
    std::vector<wchar_t> module(2000, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    std::wstring path(module.data(), length);
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace win32
