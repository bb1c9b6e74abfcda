/*
 * Lets a test pass a recording object to code that reports progress, give that code a folder of
 * its own, and check the outcome afterwards. ScratchFolder supplies paths, WriteBytes fills files
 * under them and Exists looks at what is left. RecordingProgress shows no window: it keeps what it
 * is told in public members, and a test steers the code under test through the cancelled flag.
 */
#pragma once
// Shared pieces of the core service tests: a progress sink that records what
// it was told, and scratch folders that remove themselves.
#include "core/files/FileUtils.h"
#include "core/progress/IProgress.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// The counters and the cancel flag are atomic, so a test can watch or cancel while a worker
// reports. The vectors and line3 have no lock; read them once the reporting thread has finished.
class RecordingProgress : public IProgressDlg {
public:
    void BeginProgress(UINT total) override { begun = total; beginCount++; }
    void EndProgress(BOOL success) override
    {
        // Ended() takes the same lock, so a test that sees it return true also finds endSuccess
        // and endedAt already written.
        std::lock_guard<std::mutex> lock(m_lock);
        ended = true;
        endSuccess = success != FALSE;
        endedAt = std::chrono::steady_clock::now();
    }
    void StepProgress(int delta) override { steps += delta; }
    void ReportSystemError(DWORD code) override { errors.push_back(code); }
    void ReportError(int, DWORD windowsCode, ...) override { errors.push_back(windowsCode); }
    void RequestReplug() override {}
    void BeginSubProgress(UINT) override {}
    void EndSubProgress(UINT) override {}
    void StepSubProgress(int delta) override { subSteps += delta; }
    void SetLine1Text(LPCWSTR text) override { lines1.push_back(text ? text : L""); }
    void SetLine2Text(LPCWSTR) override {}
    void SetLine3Text(LPCWSTR text) override { line3 = text ? text : L""; }
    void SetTitle(LPCWSTR) override {}
    void SetWaitForWindow() override {}
    int RunModal(HANDLE, BOOL) override { return 0; }
    void ClearWaitForWindow() override {}
    // True until EndProgress reports success, because endSuccess starts as false.
    bool HasFailed() override { return !endSuccess; }
    void SetCancelable(BOOL) override {}
    bool IsCancelable() override { return true; }
    bool IsCancelled() override { return cancelled; }
    void SetSubProgressVisible(BOOL visible) override { subVisible = visible != FALSE; }
    bool IsSubProgressVisible() override { return subVisible; }

    bool Ended()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return ended;
    }

    std::atomic<UINT> begun{0};
    std::atomic<int> beginCount{0};
    std::atomic<int> steps{0};
    std::atomic<int> subSteps{0};
    std::atomic<bool> cancelled{false};
    bool subVisible = false;
    bool ended = false;
    bool endSuccess = false;
    std::chrono::steady_clock::time_point endedAt;
    std::vector<DWORD> errors;
    std::vector<std::wstring> lines1;
    std::wstring line3;

private:
    std::mutex m_lock;
};

// A fresh folder under the given parent (the user's temp folder by default),
// deleted with everything in it at the end of the test.
class ScratchFolder {
public:
    // The parent must already exist, since CreateDirectoryW makes only the last level.
    explicit ScratchFolder(const std::wstring& parent = std::wstring())
    {
        std::wstring base = parent;
        if (base.empty()) {
            wchar_t temp[MAX_PATH] = {};
            GetTempPathW(MAX_PATH, temp);
            base = temp;
        }
        // "E:\" stays as it is, while "C:\Temp" gains the separator the name needs.
        if (base.back() != L'\\')
            base += L'\\';
        static std::atomic<unsigned> counter{0};
        // The process id keeps test programs running side by side apart, and the counter keeps
        // folders within one process apart: process 1234 gets zcore-1234-1, then zcore-1234-2.
        m_path = base + L"zcore-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() { DeleteDirectoryTree(m_path.c_str(), nullptr, false); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// Replaces an existing file. Size 0 leaves an empty file and still returns true.
inline bool WriteBytes(const std::wstring& path, size_t size, char fill = 'x')
{
    HANDLE file = CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string data(size, fill);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure too.
    return ok && written == size;
}

// True for folders as well as files.
inline bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    // Cuts the program's own path before its last backslash, so C:\out\tests.exe gives C:\out.
    return dir.substr(0, dir.find_last_of(L'\\'));
}
