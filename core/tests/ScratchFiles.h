#pragma once
// Scratch folders and whole-file reads and writes for tests of any folder.
#include "core/files/FileUtils.h"

#include <windows.h>

#include <map>
#include <string>

namespace scratch {

// A fresh, empty folder under the temporary folder, unique in this process.
inline std::wstring MakeFolder(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    const std::wstring path = std::wstring(temp) + L"zentavo-" + tag + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    DeleteDirectoryTree(path.c_str(), nullptr, false);
    CreateDirectoryTree(path.c_str(), false);
    return path;
}

// Creates the missing folders of the path first.
inline void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    CreateDirectoryTree(path.substr(0, path.find_last_of(L'\\')).c_str(), false);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (!bytes.empty())
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

// "<missing>" when the file cannot be opened.
inline std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

// Every file below the folder by its path relative to it ("sub\\name"),
// with its bytes; folders themselves are not listed.
inline void ReadTree(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>& tree)
{
    ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ReadTree(path, prefix + data.cFileName + L"\\", tree);
        else
            tree[prefix + data.cFileName] = ReadBytes(path);
    });
}

inline std::map<std::wstring, std::string> ReadTree(const std::wstring& folder)
{
    std::map<std::wstring, std::string> tree;
    ReadTree(folder, L"", tree);
    return tree;
}

inline bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace scratch
