#pragma once
// A fresh folder under the user's temporary folder for one test, removed
// with everything in it afterwards; and small file helpers.
#include <windows.h>

#include <string>
#include <vector>

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::wstring Path(const std::wstring& name) const { return m_path + L"\\" + name; }
    const std::wstring& Root() const { return m_path; }
    // Names of the files in the folder, sorted.
    std::vector<std::wstring> List() const;

private:
    std::wstring m_path;
};

std::vector<BYTE> Pattern(std::size_t size, unsigned seed = 1);
void WriteBytes(const std::wstring& path, const std::vector<BYTE>& bytes);
std::vector<BYTE> ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
