/*
 * Builds a varied file tree for tests and records it as a map from relative path to content and
 * attributes, so that two trees can be compared with one map comparison. FillArea writes through
 * WriteFile, which creates missing parent folders itself, and Snapshot reads everything back.
 * Roots are passed without a trailing backslash.
 */
#include "security/device/tests/AreaFiles.h"

#include "core/files/FileUtils.h"
#include "core/tests/ScratchFiles.h"

#include <gtest/gtest.h>

namespace areafiles {

std::wstring MakeScratch(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Tag, process id and tick count keep test runs and differently tagged folders apart.
    std::wstring path = std::wstring(temp) + L"zentavo-backup-" + tag + L"-" + std::to_wstring(GetCurrentProcessId())
                        + L"-" + std::to_wstring(GetTickCount());
    CreateDirectoryTree(path.c_str(), false);
    return path;
}

void WriteFile(const std::wstring& path, const std::string& bytes, DWORD attributes)
{
    const size_t slash = path.find_last_of(L'\\');
    CreateDirectoryTree(path.substr(0, slash).c_str(), false);
    // CREATE_ALWAYS is denied on an existing read-only, hidden or system file, so the attributes
    // are reset first. For a new file this call simply fails, without harm.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
    DWORD written = 0;
    // The leading :: picks the Windows function instead of this namespace's own WriteFile.
    if (!bytes.empty())
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes)
        SetFileAttributesW(path.c_str(), attributes);
}

std::string ReadFile(const std::wstring& path)
{
    return scratch::ReadBytes(path);
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

void Snapshot(const std::wstring& root, const std::wstring& relative, std::map<std::wstring, Entry>& out)
{
    ForEachFolderEntry(root + relative, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring rel = relative + L"\\" + data.cFileName;
        // Other bits, such as the archive flag, are masked out because they can change in a copy
        // without the files differing.
        const DWORD attributes = data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                                                          | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Folders get an entry of their own, so empty ones count too. Keys start with a
            // backslash, e.g. "\a\b\c\deep.txt"; the root itself is not listed.
            out[rel] = {"<dir>", attributes};
            Snapshot(root, rel, out);
        } else {
            out[rel] = {ReadFile(root + rel), attributes};
        }
    });
}
} // namespace

std::map<std::wstring, Entry> Snapshot(const std::wstring& root)
{
    std::map<std::wstring, Entry> out;
    Snapshot(root, L"", out);
    return out;
}

void FillArea(const std::wstring& root)
{
    WriteFile(root + L"\\notes.txt", "plain notes\r\n");
    WriteFile(root + L"\\empty.bin", "");
    WriteFile(root + L"\\hidden.dat", "hidden bytes", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(root + L"\\system.sys", "system bytes", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    WriteFile(root + L"\\read-only.txt", "do not touch", FILE_ATTRIBUTE_READONLY);
    WriteFile(root + L"\\Fotos \u00e4\u00f6\u00fc\\Gr\u00fc\u00dfe \u65e5\u672c.txt", "gruesse");
    WriteFile(root + L"\\a\\b\\c\\deep.txt", "deep down");
    // 1572864 filler bytes plus a 3-byte tail, so a copy cut short at a round block size shows up.
    WriteFile(root + L"\\a\\big.bin", std::string(1536 * 1024, 'z') + "end");
    CreateDirectoryTree((root + L"\\empty folder").c_str(), false);
    CreateDirectoryTree((root + L"\\secret").c_str(), false);
    SetFileAttributesW((root + L"\\secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteFile(root + L"\\secret\\inside.txt", "inside");
}

} // namespace areafiles
