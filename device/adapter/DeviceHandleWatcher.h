#pragma once
// The full adapter's hidden window (class "Bones", title "Notify") and the
// one volume handle it watches. The window hears the volume broadcasts of
// WM_DEVICECHANGE and the removal events of the watched handle and calls
// the adapter on the thread that created the window (the thread that asked
// for the device enumeration). Volume handles come from the device I/O
// port; every wait between tries goes through the sleeper. One watcher per
// process: the window procedure reaches the one constructed last.
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

#include <windows.h>
#include <dbt.h>

#include <string>

// The window's handle filter as the 64-bit system sizes it.
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 56, "x86-64 DEV_BROADCAST_HANDLE");

inline constexpr wchar_t kHandleWatcherClass[] = L"Bones";
inline constexpr wchar_t kHandleWatcherTitle[] = L"Notify";

// What the adapter answers to its watcher's window; called from the window
// procedure, so an answer must not throw.
class IVolumeEventTarget {
public:
    virtual int OnVolumeArrived(wchar_t letter) = 0;
    virtual void OnVolumeRemoved(wchar_t letter) = 0;
    // Whether the current device may be removed.
    virtual bool QueryRemoveCurrent() = 0;

protected:
    ~IVolumeEventTarget() = default;
};

class DeviceHandleWatcher {
public:
    DeviceHandleWatcher(IDeviceIoPort& port, ISleeper& sleeper);
    ~DeviceHandleWatcher();
    DeviceHandleWatcher(const DeviceHandleWatcher&) = delete;
    DeviceHandleWatcher& operator=(const DeviceHandleWatcher&) = delete;

    void SetAdapter(IVolumeEventTarget* adapter) { m_adapter = adapter; }
    // Destroys an earlier window and makes the window; false when it could not be made.
    bool CreateNotifyWindow();
    HWND GetWindow() const { return m_window; }

    // Watches the volume at path (an empty path: the one watched before),
    // shared or, when exclusive, unshared: at most 4 opens 500 ms apart,
    // each followed by the registration of its removal events. Answers the
    // holder of the watched handle, null inside when nothing is watched; a
    // chip manager keeps the holder, and a command that finds the device
    // gone clears it.
    HANDLE* WatchVolume(const std::wstring& path, bool exclusive);
    // Closes the watched handle and unregisters its events; false when
    // nothing was registered.
    bool StopWatching();
    // A plain open for identification, at most 4 tries 500 ms apart; null
    // when none succeeded. The caller closes it through the port.
    HANDLE OpenVolume(const std::wstring& path);
    // Stops watching, destroys the window and unregisters the class.
    void Destroy();

    // WM_DEVICECHANGE of the window: its result.
    LRESULT OnDeviceChange(WPARAM event, LPARAM header);

private:
    LRESULT OnVolumeEvent(WPARAM event, const DEV_BROADCAST_VOLUME& volume);
    LRESULT OnHandleEvent(WPARAM event);
    static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    HANDLE m_handle = nullptr;
    HDEVNOTIFY m_notification = nullptr;
    std::wstring m_path;
    IVolumeEventTarget* m_adapter = nullptr;
    bool m_classRegistered = false;
    HWND m_window = nullptr;
    IDeviceIoPort& m_port;
    ISleeper& m_sleeper;
};
