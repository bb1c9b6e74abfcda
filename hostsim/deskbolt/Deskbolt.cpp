// Deskbolt.dll of our own: hides the desktop icons and the task bar, keeps
// the keys that switch tasks away from other programs and switches the task
// manager and the accessibility hot keys off, putting everything back on
// the calls with 1. What it changed is written down under
// HKCU\Software\Vrokmar\Zentavo\HostSim\Deskbolt with the id of the process
// that changed it, so that a later load puts it back after that process died
// while the PC was locked. Every call is appended to the file that the value
// HKCU\Software\Vrokmar\Zentavo\HostSim DeskboltLog names, when it names one.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim";
const wchar_t kSavedKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Deskbolt";
const wchar_t kPolicyKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

HINSTANCE g_module = nullptr;
HHOOK g_keyboardHook = nullptr;
// Which of the three switching paths are off now; the hook stays while any is.
bool g_altTab1Off = false;
bool g_altTab2Off = false;
bool g_switchingOff = false;

std::wstring ReadString(HKEY root, const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

bool ReadDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& value)
{
    DWORD size = sizeof(value);
    return RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

// When the process began (FILETIME ticks); 0 when it cannot be read.
ULONGLONG StartedAt(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

void WriteDword(const wchar_t* key, const wchar_t* name, DWORD value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegFlushKey(handle);
    RegCloseKey(handle);
}

void DeleteValue(const wchar_t* key, const wchar_t* name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(handle, name);
    RegFlushKey(handle);
    RegCloseKey(handle);
}

void LogCall(const char* name, int a, int b, int argc)
{
    const std::wstring path = ReadString(HKEY_CURRENT_USER, kHostSimKey, L"DeskboltLog");
    if (path.empty())
        return;
    char line[96];
    const int length = argc == 2 ? std::snprintf(line, sizeof(line), "%s %d %d\r\n", name, a, b)
                                 : std::snprintf(line, sizeof(line), "%s %d\r\n", name, a);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// --- desktop and task bar -------------------------------------------------

HWND DesktopListView()
{
    HWND view = FindWindowExW(FindWindowW(L"Progman", nullptr), nullptr, L"SHELLDLL_DefView", nullptr);
    for (HWND worker = nullptr; !view && (worker = FindWindowExW(nullptr, worker, L"WorkerW", nullptr));)
        view = FindWindowExW(worker, nullptr, L"SHELLDLL_DefView", nullptr);
    return view ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
}

void ShowIfPresent(HWND window, int show)
{
    if (window)
        ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
}

// --- task switching keys --------------------------------------------------

bool Down(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        const bool alt = (key->flags & LLKHF_ALTDOWN) != 0;
        const bool control = Down(VK_CONTROL) || Down(VK_LCONTROL) || Down(VK_RCONTROL);
        const bool swallow = (key->vkCode == VK_TAB && alt)          // Alt+Tab
                             || (key->vkCode == VK_ESCAPE && alt)     // Alt+Esc
                             || (key->vkCode == VK_ESCAPE && control) // Ctrl+Esc, Ctrl+Shift+Esc
                             || key->vkCode == VK_LWIN || key->vkCode == VK_RWIN || key->vkCode == VK_APPS;
        if (swallow)
            return 1;
    }
    return CallNextHookEx(g_keyboardHook, code, wParam, lParam);
}

void UpdateHook()
{
    const bool want = g_altTab1Off || g_altTab2Off || g_switchingOff;
    if (want && !g_keyboardHook)
        g_keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardProc, g_module, 0);
    else if (!want && g_keyboardHook) {
        UnhookWindowsHookEx(g_keyboardHook);
        g_keyboardHook = nullptr;
    }
}

// --- task manager policy and accessibility hot keys -----------------------

template <typename T>
bool GetParam(UINT action, T& value)
{
    value = {};
    value.cbSize = sizeof(value);
    return SystemParametersInfoW(action, sizeof(value), &value, 0) != FALSE;
}

template <typename T>
void SetParam(UINT action, T value)
{
    value.cbSize = sizeof(value);
    SystemParametersInfoW(action, sizeof(value), &value, SPIF_SENDCHANGE);
}

// Writes down the values before the first change; a second disabling call
// keeps the first record.
void SaveAndDisableSystemKeys()
{
    HKEY saved = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                        &saved, &disposition) != ERROR_SUCCESS)
        return;
    DWORD owner = 0;
    DWORD size = sizeof(owner);
    const bool recorded = RegQueryValueExW(saved, L"Owner", nullptr, nullptr, reinterpret_cast<BYTE*>(&owner),
                                           &size) == ERROR_SUCCESS;
    auto put = [saved](const wchar_t* name, DWORD value) {
        RegSetValueExW(saved, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    };
    STICKYKEYS sticky;
    FILTERKEYS filter;
    TOGGLEKEYS toggle;
    const bool haveSticky = GetParam(SPI_GETSTICKYKEYS, sticky);
    const bool haveFilter = GetParam(SPI_GETFILTERKEYS, filter);
    const bool haveToggle = GetParam(SPI_GETTOGGLEKEYS, toggle);
    if (!recorded) {
        DWORD policy = 0;
        if (ReadDword(HKEY_CURRENT_USER, kPolicyKey, L"DisableTaskMgr", policy))
            put(L"DisableTaskMgr", policy);
        if (haveSticky)
            put(L"StickyKeys", sticky.dwFlags);
        if (haveFilter)
            put(L"FilterKeys", filter.dwFlags);
        if (haveToggle)
            put(L"ToggleKeys", toggle.dwFlags);
        put(L"Owner", GetCurrentProcessId());
        // Process ids come back soon (Wine hands a killed one's to the next
        // process): the owner is known by its id and its start.
        const ULONGLONG started = StartedAt(GetCurrentProcess());
        RegSetValueExW(saved, L"OwnerStarted", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&started),
                       sizeof(started));
        RegFlushKey(saved);
    }
    RegCloseKey(saved);

    WriteDword(kPolicyKey, L"DisableTaskMgr", 1);
    if (haveSticky && (sticky.dwFlags & SKF_HOTKEYACTIVE)) {
        sticky.dwFlags &= ~SKF_HOTKEYACTIVE;
        SetParam(SPI_SETSTICKYKEYS, sticky);
    }
    if (haveFilter && (filter.dwFlags & FKF_HOTKEYACTIVE)) {
        filter.dwFlags &= ~FKF_HOTKEYACTIVE;
        SetParam(SPI_SETFILTERKEYS, filter);
    }
    if (haveToggle && (toggle.dwFlags & TKF_HOTKEYACTIVE)) {
        toggle.dwFlags &= ~TKF_HOTKEYACTIVE;
        SetParam(SPI_SETTOGGLEKEYS, toggle);
    }
}

// Puts back what the record holds and removes the record.
void RestoreSystemKeys()
{
    DWORD owner = 0;
    if (!ReadDword(HKEY_CURRENT_USER, kSavedKey, L"Owner", owner))
        return;
    DWORD value = 0;
    if (ReadDword(HKEY_CURRENT_USER, kSavedKey, L"DisableTaskMgr", value))
        WriteDword(kPolicyKey, L"DisableTaskMgr", value);
    else
        DeleteValue(kPolicyKey, L"DisableTaskMgr");
    STICKYKEYS sticky;
    FILTERKEYS filter;
    TOGGLEKEYS toggle;
    if (ReadDword(HKEY_CURRENT_USER, kSavedKey, L"StickyKeys", value) && GetParam(SPI_GETSTICKYKEYS, sticky)) {
        sticky.dwFlags = value;
        SetParam(SPI_SETSTICKYKEYS, sticky);
    }
    if (ReadDword(HKEY_CURRENT_USER, kSavedKey, L"FilterKeys", value) && GetParam(SPI_GETFILTERKEYS, filter)) {
        filter.dwFlags = value;
        SetParam(SPI_SETFILTERKEYS, filter);
    }
    if (ReadDword(HKEY_CURRENT_USER, kSavedKey, L"ToggleKeys", value) && GetParam(SPI_GETTOGGLEKEYS, toggle)) {
        toggle.dwFlags = value;
        SetParam(SPI_SETTOGGLEKEYS, toggle);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kSavedKey);
}

// The process of that id runs and is the one that began then (not a later
// process that got the id again).
bool ProcessAlive(DWORD id, ULONGLONG started)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && StartedAt(process) == started;
    CloseHandle(process);
    return alive;
}

// A record whose process is gone was left by a crash or a kill while locked;
// this very process (the library loaded again) is its owner still.
void RestoreAfterCrash()
{
    DWORD owner = 0;
    if (!ReadDword(HKEY_CURRENT_USER, kSavedKey, L"Owner", owner))
        return;
    ULONGLONG started = 0;
    DWORD size = sizeof(started);
    RegGetValueW(HKEY_CURRENT_USER, kSavedKey, L"OwnerStarted", RRF_RT_REG_QWORD, nullptr, &started, &size);
    if (!ProcessAlive(owner, started))
        RestoreSystemKeys();
}

} // namespace

extern "C" {

int Desktop_Show(int show)
{
    LogCall("Desktop_Show", show, 0, 1);
    ShowIfPresent(DesktopListView(), show);
    return 1;
}

// The lock window is top-most over every other window, so other programs'
// dialogs need no handling of their own; the call is recorded only.
int Dialogs_Show(int show)
{
    LogCall("Dialogs_Show", show, 0, 1);
    return 1;
}

int Taskbar_Show(int show)
{
    LogCall("Taskbar_Show", show, 0, 1);
    ShowIfPresent(FindWindowW(L"Shell_TrayWnd", nullptr), show);
    return 1;
}

int AltTab1_Enable(int enable)
{
    LogCall("AltTab1_Enable", enable, 0, 1);
    g_altTab1Off = !enable;
    UpdateHook();
    return 1;
}

int AltTab2_Enable(int reserved, int enable)
{
    LogCall("AltTab2_Enable", reserved, enable, 2);
    g_altTab2Off = !enable;
    UpdateHook();
    return 1;
}

int TaskSwitching_Enable(int enable)
{
    LogCall("TaskSwitching_Enable", enable, 0, 1);
    g_switchingOff = !enable;
    if (enable)
        RestoreSystemKeys();
    else
        SaveAndDisableSystemKeys();
    UpdateHook();
    return 1;
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        RestoreAfterCrash();
    }
    return TRUE;
}
