#include "mailbackup/tests/MailTestSupport.h"

#include "core/FileUtils.h"

#include <windows.h>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    const std::wstring path = std::wstring(temp) + L"zentavo-mail-" + tag + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    DeleteDirectoryTree(path.c_str(), nullptr, false);
    CreateDirectoryTree(path.c_str(), false);
    return path;
}

void RemoveScratch(const std::wstring& folder)
{
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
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

std::string ReadBytes(const std::wstring& path)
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

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned CountFiles(const std::wstring& folder)
{
    unsigned count = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return count;
}

} // namespace mailtest
