// The mail program's stand-in (msimn.exe of the test registry's App Paths):
// holds the mutex "OutlookExpress_InstanceMutex_101897" while it runs and
// shows one top-level window that ends the program on WM_CLOSE. A second
// start while one runs ends at once, as the real program hands over to the
// first. Each start and end is one line in <program>.log beside it:
// "start <pid> <Last User ID> <Store Root of that identity>", "again <pid>",
// "close <pid>".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring LogPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path) + L".log";
}

void Log(const std::wstring& line)
{
    FILE* file = _wfopen(LogPath().c_str(), L"a, ccs=UTF-8");
    if (!file)
        return;
    std::fwprintf(file, L"%ls\n", line.c_str());
    std::fclose(file);
}

std::wstring ReadString(const std::wstring& key, const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                       RRF_NOEXPAND, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"";
    return buffer;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        Log(L"close " + std::to_wstring(::GetCurrentProcessId()));
        ::DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, L"OutlookExpress_InstanceMutex_101897");
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        Log(L"again " + pid);
        if (mutex)
            ::CloseHandle(mutex);
        return 0;
    }
    const std::wstring id = ReadString(L"Identities", L"Last User ID");
    Log(L"start " + pid + L" " + id + L" " +
        ReadString(L"Identities\\" + id + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root"));
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"HostSimMailProgram";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowW(L"HostSimMailProgram", L"Outlook Express", WS_OVERLAPPEDWINDOW, 10, 10, 320,
                                        200, nullptr, nullptr, instance, nullptr);
    ::ShowWindow(window, show);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (mutex) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    return 0;
}
