#pragma once
// Where the language libraries of a test run are: beside the test program.
#include <windows.h>

#include <string>

inline std::wstring TestBinDir()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

inline std::wstring TestLibrary(const wchar_t* name)
{
    return TestBinDir() + L"\\" + name;
}
