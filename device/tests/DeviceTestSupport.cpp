/*
 * Stages stick arrivals and removals for the device tests without hardware. A described tree goes
 * to a scratch file named in the registry, a volume broadcast is sent to this process's own
 * watcher window, and a recorder logs the callbacks that follow. Those callbacks may come later
 * through the message queue, so a test sends first and then pumps until the log shows what it
 * expects.
 */
#include "device/tests/DeviceTestSupport.h"

#include <cstdio>

#include <dbt.h>

namespace {
const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim";
int g_treeCount = 0;
}

DescribedTreeFile::DescribedTreeFile(const std::string& text)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id separates concurrent test programs, the counter several trees within one
    // program.
    m_path = std::wstring(folder) + L"zentavo-tree-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++g_treeCount) + L".txt";
    Rewrite(text);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kHostSimKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    // REG_SZ data is sized in bytes and includes the terminating null, hence size + 1 characters.
    RegSetValueExW(key, L"DeviceTree", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_path.c_str()),
                   static_cast<DWORD>((m_path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

DescribedTreeFile::~DescribedTreeFile()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostSimKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // Removes the value but leaves the key, so later discovery finds no described tree.
        RegDeleteValueW(key, L"DeviceTree");
        RegCloseKey(key);
    }
    DeleteFileW(m_path.c_str());
}

void DescribedTreeFile::Rewrite(const std::string& text)
{
    FILE* file = _wfopen(m_path.c_str(), L"wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

void Recorder::OnDeviceArrived(DeviceHandle device)
{
    events.push_back(std::string("+") + static_cast<char>(device));
}

void Recorder::OnDeviceRemoved(DeviceHandle device)
{
    events.push_back(std::string("-") + static_cast<char>(device));
    // Taken before onRemoved runs, so the callback cannot alter the recorded answer.
    hasDeviceAtRemoval.push_back(GetAdapter() && GetAdapter()->HasDevice());
    if (onRemoved)
        onRemoved(device);
}

bool Recorder::QueryRemoveDevice(DeviceHandle device)
{
    events.push_back(std::string("?") + static_cast<char>(device));
    return DeviceNotificationEx::QueryRemoveDevice(device);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives the tick counter's wrap: start 0xFFFFFFF0 and now 0x10
        // give 32.
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Wakes on new input, or after 20 ms so that conditions no message announces, such as a
        // process ending, are tested again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    // The extra second keeps the timeout from firing before the condition holds.
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

std::wstring ExeFolder()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder;
}

HWND OwnWatcherWindow()
{
    return OwnTopLevelWindow(L"WinNotifClass", L"WinNotif");
}

HWND OwnTopLevelWindow(const wchar_t* className, const wchar_t* title)
{
    HWND window = nullptr;
    // Passing the last match resumes the search behind it, which skips windows of other processes.
    while ((window = FindWindowExW(nullptr, window, className, title)) != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (processId == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

LRESULT SendVolumeChange(WPARAM event, const char* letters, WORD flags)
{
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    for (const char* c = letters; *c; ++c)
        volume.dbcv_unitmask |= 1u << (*c - 'A');
    volume.dbcv_flags = flags;
    // SendMessageW returns after the window has handled the message, so the header may live on
    // this stack.
    return SendMessageW(OwnWatcherWindow(), WM_DEVICECHANGE, event,
                        reinterpret_cast<LPARAM>(&volume));
}
