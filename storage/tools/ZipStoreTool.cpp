// zstore-tool: drives the zip wrapper and the zip file system from the
// command line for the check scripts and the benchmark.
//   zstore-tool add <zip> <folder>            the folder with everything below it, under its own name
//   zstore-tool extract <zip> <destination>   every entry at its stored path
//   zstore-tool list <zip> [<folder>]          the direct children, one a line, folders with a "\"
//   zstore-tool read <zip> <entry> <out>       the entry's data through a working copy, into out
//   zstore-tool write <zip> <entry> <in>       replaces the entry's data with in's, through a working copy
//   zstore-tool move <zip> <entry> <new>
//   zstore-tool settime <zip> <entry> <YYYYMMDDhhmmss>   local time
//   zstore-tool fsin <zip> <folder>           the folder's contents, copied in as the sync engine would
//   zstore-tool fsout <zip> <destination>     every entry, copied out as the sync engine would
//   -t <folder> sets the host temp folder (default: the user's temp folder).
// Prints "failed <what>: <Win32 error>" and exits 1 on failure, 2 for bad usage.
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "storage/zip/ZipFileSystem.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

double Seconds(LARGE_INTEGER start)
{
    LARGE_INTEGER now{}, frequency{};
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

int Failed(const wchar_t* what, const std::wstring& name)
{
    const DWORD error = ::GetLastError();
    std::wprintf(L"failed %ls %ls: %lu\n", what, name.c_str(), static_cast<unsigned long>(error));
    return 1;
}

std::wstring ParentOf(const std::wstring& path)
{
    std::wstring trimmed = path;
    while (!trimmed.empty() && trimmed.back() == L'\\')
        trimmed.pop_back();
    return trimmed.substr(0, trimmed.find_last_of(L'\\'));
}

int Add(const std::wstring& archive, const std::wstring& folder)
{
    LARGE_INTEGER start{};
    ::QueryPerformanceCounter(&start);
    ZipWrapper zip;
    zip.SetRootPath(ParentOf(folder));
    if (!zip.Open(archive))
        return Failed(L"open", archive);
    const bool added = zip.AddFolder(folder, nullptr);
    if (!added)
        Failed(L"add", zip.GetFailedPath());
    if (!zip.Close())
        return Failed(L"close", archive);
    std::printf("added in %.3f s\n", Seconds(start));
    return added ? 0 : 1;
}

int Extract(const std::wstring& archive, const std::wstring& destination)
{
    LARGE_INTEGER start{};
    ::QueryPerformanceCounter(&start);
    ZipWrapper zip;
    if (!zip.Open(archive))
        return Failed(L"open", archive);
    const bool extracted = zip.ExtractAll(destination, nullptr);
    if (!extracted)
        Failed(L"extract", destination);
    zip.Close();
    std::printf("extracted in %.3f s\n", Seconds(start));
    return extracted ? 0 : 1;
}

// Copies the host folder's contents into the archive below relative.
bool CopyTreeIn(IFileSystem& fs, const std::wstring& host, const std::wstring& inside)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((host + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool all = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring from = host + L"\\" + name, to = inside + L"\\" + name;
        const bool ok = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                            ? fs.CreateDirectory(to.c_str(), nullptr) && CopyTreeIn(fs, from, to)
                            : fs.CopyFile(from.c_str(), to.c_str(), FALSE, nullptr) != FALSE;
        if (!ok) {
            Failed(L"copy in", from);
            all = false;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return all;
}

// Copies every entry below inside out into the host folder.
bool CopyTreeOut(IFileSystem& fs, const std::wstring& inside, const std::wstring& host)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = fs.FindFirstFile((inside + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool all = true;
    do {
        const std::wstring from = inside + L"\\" + data.cFileName, to = host + L"\\" + data.cFileName;
        const bool ok = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                            ? ::CreateDirectoryW(to.c_str(), nullptr) && CopyTreeOut(fs, from, to)
                            : fs.CopyFile(from.c_str(), to.c_str(), FALSE, nullptr) != FALSE;
        if (!ok) {
            Failed(L"copy out", from);
            all = false;
        }
    } while (fs.FindNextFile(find, &data));
    fs.FindClose(find);
    return all;
}

// One operation of the zip file system on an archive opened as its own root.
int OnFileSystem(const std::wstring& command, const std::wstring& archive, const std::wstring& temp,
                 const std::vector<std::wstring>& args)
{
    ZipFileSystem* fs = new ZipFileSystem;
    if (fs->Open(archive.c_str(), temp.c_str(), nullptr) != S_OK) {
        fs->Release();
        return Failed(L"open", archive);
    }
    const std::wstring base = archive + L"\\";
    int result = 0;
    if (command == L"list") {
        const std::wstring pattern = base + (args.empty() ? L"" : args[0] + L"\\") + L"*";
        WIN32_FIND_DATAW data{};
        HANDLE find = fs->FindFirstFile(pattern.c_str(), &data);
        for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = fs->FindNextFile(find, &data))
            std::wprintf(L"%ls%ls\n", data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"\\" : L"");
        if (find != INVALID_HANDLE_VALUE)
            fs->FindClose(find);
    } else if ((command == L"read" || command == L"write") && args.size() == 2) {
        const bool write = command == L"write";
        HANDLE file = fs->CreateFile((base + args[0]).c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                                     write ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            result = Failed(L"open", args[0]);
        } else {
            HANDLE host = ::CreateFileW(args[1].c_str(), write ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                                        write ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            std::vector<char> buffer(1 << 16);
            for (DWORD got = 1; host != INVALID_HANDLE_VALUE && got > 0 && result == 0;) {
                DWORD put = 0;
                const BOOL ok = write ? ::ReadFile(host, buffer.data(), DWORD(buffer.size()), &got, nullptr) &&
                                            (got == 0 || fs->WriteFile(file, buffer.data(), got, &put, nullptr))
                                      : fs->ReadFile(file, buffer.data(), DWORD(buffer.size()), &got, nullptr) &&
                                            (got == 0 || ::WriteFile(host, buffer.data(), got, &put, nullptr));
                if (!ok)
                    result = Failed(write ? L"write" : L"read", args[0]);
            }
            if (host == INVALID_HANDLE_VALUE)
                result = Failed(L"open", args[1]);
            else
                ::CloseHandle(host);
            if (!fs->CloseFile(file))
                result = Failed(L"close", args[0]);
        }
    } else if (command == L"fsin" && args.size() == 1) {
        result = CopyTreeIn(*fs, args[0], archive) ? 0 : 1;
    } else if (command == L"fsout" && args.size() == 1) {
        ::CreateDirectoryW(args[0].c_str(), nullptr);
        result = CopyTreeOut(*fs, archive, args[0]) ? 0 : 1;
    } else if (command == L"move" && args.size() == 2) {
        if (!fs->MoveFile((base + args[0]).c_str(), (base + args[1]).c_str()))
            result = Failed(L"move", args[0]);
    } else if (command == L"settime" && args.size() == 2 && args[1].size() == 14) {
        SYSTEMTIME local{};
        swscanf(args[1].c_str(), L"%4hu%2hu%2hu%2hu%2hu%2hu", &local.wYear, &local.wMonth, &local.wDay, &local.wHour,
                &local.wMinute, &local.wSecond);
        FILETIME localTime{}, utc{};
        ::SystemTimeToFileTime(&local, &localTime);
        ::LocalFileTimeToFileTime(&localTime, &utc);
        HANDLE file = fs->CreateFile((base + args[0]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE || !fs->SetFileTime(file, nullptr, nullptr, &utc))
            result = Failed(L"settime", args[0]);
        if (file != INVALID_HANDLE_VALUE)
            fs->CloseFile(file);
    } else {
        result = 2;
    }
    if (!static_cast<ZipWrapper*>(fs)->Close() && result == 0)
        result = Failed(L"close", archive);
    fs->Release();
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args;
    wchar_t defaultTemp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, defaultTemp);
    std::wstring temp = defaultTemp;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"-t") == 0 && i + 1 < argc)
            temp = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 2)
        return 2;
    while (!temp.empty() && temp.back() == L'\\')
        temp.pop_back();
    EnvironmentMap environment;
    environment.Set(L"QVX_HOST_TEMP_PATH", temp);
    environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    SetAppEnvironment(&environment);

    const std::wstring command = args[0];
    const std::vector<std::wstring> rest(args.begin() + 2, args.end());
    int result = 2;
    if (command == L"add" && rest.size() == 1)
        result = Add(args[1], rest[0]);
    else if (command == L"extract" && rest.size() == 1)
        result = Extract(args[1], rest[0]);
    else
        result = OnFileSystem(command, args[1], temp, rest);
    SetAppEnvironment(nullptr);
    return result;
}
