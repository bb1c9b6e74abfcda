/*
 * Helpers shared by the mail backup tests: they make and remove scratch folders, run reg.exe, and
 * read back or sort the files a test produced. Failures are mostly reported through plain return
 * values, so the calling test has to check them.
 */
#include "mailbackup/tests/MailTestSupport.h"

#include "core/files/FileUtils.h"

#include <windows.h>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag)
{
    return scratch::MakeFolder((std::wstring(L"mail-") + tag).c_str());
}

void RemoveScratch(const std::wstring& folder)
{
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
}

unsigned CountFiles(const std::wstring& folder)
{
    // The entries "." and ".." carry the directory attribute, so the test below leaves them out
    // along with real subfolders.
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

unsigned long RunReg(const std::wstring& arguments, const std::wstring& out)
{
    std::wstring command = L"reg.exe " + arguments;
    // The output handle must be inheritable, and CreateProcessW must be told to inherit, or
    // reg.exe could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE file = INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!out.empty()) {
        file = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = file;
    }
    PROCESS_INFORMATION process{};
    // Stays 99 when the process cannot be started. If reg.exe is still running after the minute,
    // the code read is STILL_ACTIVE, 259.
    DWORD code = 99;
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                         &process)) {
        ::WaitForSingleObject(process.hProcess, 60000);
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return code;
}

std::wstring ReadWideText(const std::wstring& file)
{
    const std::string bytes = ReadBytes(file);
    // Two bytes make one character and an odd last byte is dropped. A byte order mark is not
    // stripped.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// relative is empty or ends in a backslash, since it is joined directly to names. Results are
// appended, so the caller passes empty lists for a fresh answer.
void SplitByHeader(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& encrypted,
                   std::vector<std::wstring>& plain)
{
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\" + relative + L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            SplitByHeader(folder, relative + name + L"\\", encrypted, plain);
            continue;
        }
        const std::string bytes = ReadBytes(folder + L"\\" + relative + name);
        // The size is tested first because the later tests read fixed positions; compare would
        // throw if the file were shorter than 36 bytes.
        const bool header = bytes.size() >= 41 && bytes[0] == 41 && bytes[1] == 0 && bytes.compare(36, 4, "----") == 0;
        (header ? encrypted : plain).push_back(relative + name);
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
}

} // namespace mailtest
