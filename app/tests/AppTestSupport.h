#pragma once
// Helpers of the application tests: a scratch folder that removes itself,
// file bytes and the build's folders.
#include <windows.h>

#include <string>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
// ZENTAVO_BUILD_DIR / ZENTAVO_SOURCE_DIR as Windows paths, and the bin folder.
std::wstring BuildDir();
std::wstring SourceDir();
std::wstring BinFolder();
// Dispatches this thread's messages until done() or timeoutMs; true when done.
bool PumpWhile(bool (*busy)(void*), void* context, DWORD timeoutMs);
