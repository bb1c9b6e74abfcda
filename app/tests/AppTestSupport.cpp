/*
 * Gives the application tests scratch folders, whole-file reads and writes, the build's folders
 * and a wait that keeps messages moving. Failures come back as plain values, such as an empty
 * string or false, so the calling test has to assert on them.
 */
#include "app/tests/AppTestSupport.h"

#include "core/files/FileUtils.h"
#include "platform/framework/windows/MessageLoop.h"

#include <cstdlib>

namespace {

std::wstring EnvironmentPath(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    // The call returns 0 for an unset variable and the needed size for a value that does not fit.
    // Both end as an empty path.
    std::wstring path(value, length < MAX_PATH ? length : 0);
    // Wine maps drive Z: to the Unix root, so /home/build becomes Z:\home\build.
    if (!path.empty() && path[0] == L'/') {
        for (wchar_t& c : path)
            if (c == L'/')
                c = L'\\';
        path = L"Z:" + path;
    }
    return path;
}

} // namespace

ScratchFolder::ScratchFolder()
{
    // The process id separates test programs running at once, the counter separates the folders
    // within one of them.
    static int counter = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"zentavo-app-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter);
    // A process id can come round again, so leftovers under the same name are removed first.
    DeleteDirectoryTree(m_path.c_str(), nullptr, false);
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    DeleteDirectoryTree(m_path.c_str(), nullptr, false);
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads the same as an empty one.
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path)
{
    // True for folders as well, which the clean-up tests rely on.
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring BuildDir()
{
    return EnvironmentPath(L"ZENTAVO_BUILD_DIR");
}

std::wstring SourceDir()
{
    return EnvironmentPath(L"ZENTAVO_SOURCE_DIR");
}

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

bool PumpWhile(bool (*busy)(void*), void* context, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    while (busy(context)) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (::GetTickCount() - start > timeoutMs)
            return false;
        fw::PumpPendingMessages();
        ::Sleep(10);
    }
    return true;
}
