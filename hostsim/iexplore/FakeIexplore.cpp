// The stand-in for Internet Explorer's program, named by the test
// registry's App Paths\IEXPLORE.EXE (Wine's own needs Wine Gecko). It shows
// one top-level window that ends the program on WM_CLOSE. Beside the
// program, <program>.log (UTF-8) gets "start <pid> <Window Title>|<Start
// Page>|<Favorites folder>" as the browser would read them, and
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

std::wstring ReadString(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                       buffer, &size) != ERROR_SUCCESS)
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
    constexpr const wchar_t* kMain = L"Software\\Microsoft\\Internet Explorer\\Main";
    Log(L"start " + std::to_wstring(::GetCurrentProcessId()) + L" " + ReadString(kMain, L"Window Title") + L"|" +
        ReadString(kMain, L"Start Page") + L"|" +
        ReadString(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", L"Favorites"));
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"HostSimInternetExplorer";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowW(L"HostSimInternetExplorer", L"Internet Explorer", WS_OVERLAPPEDWINDOW, 10, 10,
                                        320, 200, nullptr, nullptr, instance, nullptr);
    ::ShowWindow(window, show);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
