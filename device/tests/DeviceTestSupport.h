#pragma once
// Shared pieces of the device tests: a described device tree written to a
// scratch file and named by the registry value the discovery reads, a window
// subscriber that records what it hears, and a message pump.
#include "device/facade/DeviceNotification.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class DescribedTreeFile {
public:
    explicit DescribedTreeFile(const std::string& text);
    ~DescribedTreeFile();
    void Rewrite(const std::string& text);
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

class Recorder : public DeviceNotificationEx {
public:
    explicit Recorder(bool subscribe = true) : DeviceNotificationEx(subscribe) {}
    void OnDeviceArrived(DeviceHandle device) override;
    void OnDeviceRemoved(DeviceHandle device) override;
    bool QueryRemoveDevice(DeviceHandle device) override;

    // "+E" arrival, "-E" removal, "?E" query; hasDeviceAtRemoval the
    // adapter's HasDevice when each removal arrived.
    std::vector<std::string> events;
    std::vector<bool> hasDeviceAtRemoval;
    std::function<void(DeviceHandle)> onRemoved;
};

// The folder of this test program (build/bin), with a trailing backslash.
std::wstring ExeFolder();
// This process's device watcher window; other programs of the shared prefix
// on the same display may have their own.
HWND OwnWatcherWindow();
// This process's top-level window of the class and title.
HWND OwnTopLevelWindow(const wchar_t* className, const wchar_t* title);
// Sends WM_DEVICECHANGE with a volume header for the letters ("KL") to the
// watcher window; answers its result.
LRESULT SendVolumeChange(WPARAM event, const char* letters, WORD flags = 0);

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);
std::string Joined(const std::vector<std::string>& parts);
