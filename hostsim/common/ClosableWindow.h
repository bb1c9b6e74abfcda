#pragma once
// The one window of the browser and mail program stand-ins: it ends the
// program on WM_CLOSE, as the real programs do when they are asked to
// close, and each stand-in logs its events to "<program>.log" beside
// itself (UTF-8, one line each).
#include <windows.h>

#include <cstdio>
#include <string>

namespace hostsim {

inline std::wstring ProgramLogPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path) + L".log";
}

inline void AppendLog(const std::wstring& line)
{
    FILE* file = _wfopen(ProgramLogPath().c_str(), L"a, ccs=UTF-8");
    if (!file)
        return;
    std::fwprintf(file, L"%ls\n", line.c_str());
    std::fclose(file);
}

// A text value of the current user's registry as stored, empty when missing.
inline std::wstring ReadUserString(const std::wstring& key, const wchar_t* name)
{
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"";
    return buffer;
}

inline LRESULT CALLBACK ClosableWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        AppendLog(L"close " + std::to_wstring(::GetCurrentProcessId()));
        ::DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Shows the window and runs its message loop until it is closed; logs
// "close <pid>" then.
inline void RunClosableWindow(HINSTANCE instance, const wchar_t* className, const wchar_t* title, int show)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ClosableWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowW(className, title, WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                                        instance, nullptr);
    ::ShowWindow(window, show);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

} // namespace hostsim
