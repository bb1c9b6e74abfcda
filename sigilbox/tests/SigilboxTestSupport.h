#pragma once
// Shared by the login library tests.
#include <cstdlib>
#include <string>

namespace sigilbox::test {

// build/bin as a Windows path: ZENTAVO_BUILD_DIR is a Unix path, and Wine
// maps the root as Z:.
inline std::wstring BinDir()
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_BUILD_DIR");
    std::wstring path = dir ? dir : L"";
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path + L"\\bin\\";
}

} // namespace sigilbox::test
