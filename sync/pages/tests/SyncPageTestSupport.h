#pragma once
// What the sync page tests share: the host frame the pages live in, the
// English texts, file and .ini reads, waiting, answering the next message
// box and finishing a run in the progress dialog, all as a user would.
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace synctest {

inline std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

inline std::wstring EnvText(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The value of a key of an .ini file, "<none>" when missing.
inline std::wstring Ini(const std::filesystem::path& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(section, key, L"<none>", value, 512, file.c_str());
    return value;
}

inline void LoadEnglish()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

inline bool WaitFor(const std::function<bool()>& done, DWORD ms = 30000)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        ::Sleep(20);
    }
    return done();
}

// Progress dialogs (the kit's and the sync run's) hold their bars.
inline bool IsProgressDialog(HWND window)
{
    return ::GetDlgItem(window, 1144) != nullptr || ::GetDlgItem(window, 1106) != nullptr;
}

// The first visible window of this process besides the given ones and
// besides progress dialogs.
inline HWND WaitForOtherWindow(std::vector<HWND> known, DWORD ms)
{
    struct State {
        std::vector<HWND>* known;
        HWND found;
    } state{&known, nullptr};
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        ::EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<State*>(parameter);
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window) || IsProgressDialog(window))
                    return TRUE;
                for (HWND k : *s->known)
                    if (k == window)
                        return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&state));
        if (state.found)
            return state.found;
        ::Sleep(20);
    }
    return nullptr;
}

// Answers the next message box from a thread of its own with Enter and
// keeps the texts of its controls.
inline std::thread AnswerNextBox(HWND frame, std::wstring& told, std::atomic<bool>& answered, UINT key = VK_RETURN)
{
    return std::thread([frame, &told, &answered, key] {
        HWND window = WaitForOtherWindow({frame}, 20000);
        if (!window)
            return;
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM parameter) -> BOOL {
                *reinterpret_cast<std::wstring*>(parameter) += WindowText(child) + L"|";
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&told));
        answered = true;
        PressKey(window, key);
    });
}

// Waits for the run to end in the progress dialog and closes it.
inline void FinishRun(std::vector<std::string>& failures)
{
    HWND dialog = WaitForOwnWindow(L"Files Synchronization", 20000);
    if (!dialog) {
        failures.push_back("the progress dialog never opened");
        return;
    }
    if (!WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE; }))
        failures.push_back("the run never ended");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

inline void Report(const std::vector<std::string>& failures)
{
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

// A plain top-level window the pages live in, as the main window's page
// area holds them.
struct HostWindow {
    HostWindow()
    {
        hwnd = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 540, 720,
                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~HostWindow() { ::DestroyWindow(hwnd); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND hwnd;
};

} // namespace synctest
