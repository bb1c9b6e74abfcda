#pragma once
// Shared pieces of the file-system and zip tests: scratch trees that remove
// themselves, whole-file reads and writes, an installed environment and a
// progress dialog that records what it was told.
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "platform/zip/ZipArchive.h"
#include "core/progress/IProgress.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace store_test {

// A fresh folder under the user's temp folder, deleted with everything in
// it at the end of the test.
class ScratchTree {
public:
    ScratchTree()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        static std::atomic<unsigned> counter{0};
        m_path = std::wstring(temp) + L"zstore-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchTree() { DeleteDirectoryTree(m_path.c_str(), nullptr, false); }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const std::wstring& Root() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

inline std::string ReadAll(const std::wstring& path)
{
    std::string data;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        data.append(buffer, got);
    ::CloseHandle(file);
    return data;
}

// Writes the file, creating the folders on its way.
inline bool WriteAll(const std::wstring& path, const std::string& data)
{
    CreateDirectoryTree(path.c_str(), true);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == data.size();
}

// Data that differs at every position and between seeds.
inline std::string Pattern(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

inline bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names in the folder (not "." and ".."), sub-folders with a trailing "\".
inline std::vector<std::wstring> ListHost(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"\\" : L""));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

// The names of an archive's entries, sorted.
inline std::vector<std::wstring> EntryNames(const std::wstring& archive)
{
    std::vector<std::wstring> names;
    zip::ZipArchive reader;
    reader.Open(archive, zip::OpenMode::ReadOnly);
    for (std::size_t i = 0; i < reader.GetCount(); ++i)
        names.push_back(reader.GetEntry(i).name);
    std::sort(names.begin(), names.end());
    return names;
}

// Installs an environment with the device present and the given host temp
// folder for the life of the object.
class InstalledEnvironment {
public:
    explicit InstalledEnvironment(const std::wstring& tempPath, const wchar_t* deviceAvailable = L"true")
    {
        m_map.Set(L"QVX_HOST_TEMP_PATH", tempPath);
        m_map.Set(L"QVX_HOST_APPDATA_PATH", tempPath + L"-appdata");
        m_map.Set(L"QVX_IS_DEVICE_AVAILABLE", deviceAvailable);
        SetAppEnvironment(&m_map);
    }
    ~InstalledEnvironment() { SetAppEnvironment(nullptr); }
    void SetDeviceAvailable(const wchar_t* value) { m_map.Set(L"QVX_IS_DEVICE_AVAILABLE", value); }

private:
    EnvironmentMap m_map;
};

// The folder of the test program (and of the language libraries).
inline std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

class RecordingDialog : public IProgressDlg {
public:
    void BeginProgress(UINT total) override { calls.push_back(L"begin " + std::to_wstring(total)); }
    void EndProgress(BOOL success) override { calls.push_back(L"end " + std::to_wstring(success)); }
    void StepProgress(int delta) override { steps += delta; }
    void ReportSystemError(DWORD) override {}
    void ReportError(int, DWORD, ...) override {}
    void RequestReplug() override {}
    void BeginSubProgress(UINT total) override { calls.push_back(L"sub begin " + std::to_wstring(total)); }
    void EndSubProgress(UINT) override { calls.push_back(L"sub end"); }
    void StepSubProgress(int delta) override { subSteps += delta; }
    void SetLine1Text(LPCWSTR text) override { lines1.push_back(text ? text : L""); }
    void SetLine2Text(LPCWSTR) override {}
    void SetLine3Text(LPCWSTR) override {}
    void SetTitle(LPCWSTR) override {}
    void SetWaitForWindow() override {}
    int RunModal(HANDLE, BOOL) override { return 0; }
    void ClearWaitForWindow() override {}
    bool HasFailed() override { return false; }
    void SetCancelable(BOOL) override {}
    bool IsCancelable() override { return false; }
    bool IsCancelled() override { return false; }
    void SetSubProgressVisible(BOOL visible) override { subVisible = visible != FALSE; }
    bool IsSubProgressVisible() override { return subVisible; }

    bool subVisible = false;
    int steps = 0;
    int subSteps = 0;
    std::vector<std::wstring> calls;
    std::vector<std::wstring> lines1;
};

// A progress dialog whose modal run waits for the worker, as the real one
// does, and that remembers whether the run ended failed and what errors it
// was given.
class ModalDialog : public RecordingDialog {
public:
    void EndProgress(BOOL success) override
    {
        RecordingDialog::EndProgress(success);
        failed = failed || !success;
    }
    void ReportSystemError(DWORD code) override { systemErrors.push_back(code); }
    void ReportError(int ownCode, DWORD, ...) override { ownErrors.push_back(ownCode); }
    int RunModal(HANDLE wait, BOOL) override { return ::WaitForSingleObject(wait, 120000) == WAIT_OBJECT_0 ? 0 : -1; }
    bool HasFailed() override { return failed; }

    bool failed = false;
    std::vector<DWORD> systemErrors;
    std::vector<int> ownErrors;
};

} // namespace store_test
