#pragma once
// The "\\?\" form of a path, which the file functions take past MAX_PATH.
#include <string>

namespace win32 {

// A drive or UNC path of MAX_PATH - 12 characters or more in its long-path
// form; shorter paths, paths already in that form and relative paths as
// they are.
inline std::wstring LongPath(const std::wstring& path)
{
    constexpr std::size_t kLimit = 260 - 12;
    if (path.size() < kLimit || path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.size() > 2 && path[1] == L':' && path[2] == L'\\')
        return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

} // namespace win32
