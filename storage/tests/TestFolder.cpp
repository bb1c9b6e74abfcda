/*
 * Gives a test its own folder and the helpers to fill it with repeatable bytes, read files back
 * and look for them. The constructor makes the folder, and the destructor uses List to find the
 * files to delete before it removes the folder.
 */
#include "TestFolder.h"

#include "platform/win32/File.h"

#include <gtest/gtest.h>

#include <algorithm>

TestFolder::TestFolder()
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static LONG counter = 0;
    // The process id keeps parallel test programs apart, the counter keeps folders within one
    // program apart.
    m_path = std::wstring(temp) + L"zstorage-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::InterlockedIncrement(&counter));
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    for (const auto& name : List()) {
        // DeleteFileW refuses read-only files, so the attributes are reset first.
        const std::wstring path = Path(name);
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
    ::RemoveDirectoryW(m_path.c_str());
}

std::vector<std::wstring> TestFolder::List() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((m_path + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // The system promises no order of names; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<BYTE> Pattern(std::size_t size, unsigned seed)
{
    std::vector<BYTE> bytes(size);
    unsigned x = seed * 2654435761u + 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345;
        // The byte comes from bits 16 to 23, because the low bits of such a generator repeat after
        // short cycles.
        b = static_cast<BYTE>(x >> 16);
    }
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::vector<BYTE>& bytes)
{
    win32::File file;
    ASSERT_TRUE(file.CreateNew(path)) << ::GetLastError();
    ASSERT_TRUE(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
}

// An empty result stands for an empty file as well as for a failed open, size query or read.
std::vector<BYTE> ReadBytes(const std::wstring& path)
{
    win32::File file;
    std::vector<BYTE> bytes;
    std::uint64_t size = 0;
    if (!file.OpenRead(path) || !file.GetSize(size))
        return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    DWORD done = 0;
    if (size && !file.Read(bytes.data(), static_cast<DWORD>(size), done))
        bytes.clear();
    return bytes;
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
