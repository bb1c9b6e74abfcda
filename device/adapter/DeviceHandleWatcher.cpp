/*
 * Turns WM_DEVICECHANGE messages of a hidden window into calls on the adapter, and keeps one
 * volume handle open whose removal events arrive at the same window. Messages run from WindowProc
 * through g_watcher to OnDeviceChange, which sorts them by device type into volume and handle
 * events. CreateNotifyWindow has to come before WatchVolume, because the removal events are
 * registered for m_window. The watched handle lives in m_handle, which callers see through the
 * pointer WatchVolume returns.
 */
#include "device/adapter/DeviceHandleWatcher.h"

#include "device/facade/DeviceHelpers.h"
#include "device/light/VolumeWatcher.h"

namespace {

DeviceHandleWatcher* g_watcher = nullptr;

constexpr int kOpenTries = 4;
constexpr DWORD kOpenPauseMs = 500;

} // namespace

DeviceHandleWatcher::DeviceHandleWatcher(IDeviceIoPort& port, ISleeper& sleeper) : m_port(port), m_sleeper(sleeper)
{
    g_watcher = this;
}

DeviceHandleWatcher::~DeviceHandleWatcher()
{
    Destroy();
    // A watcher constructed later may have taken the place; its entry must stay.
    if (g_watcher == this)
        g_watcher = nullptr;
}

bool DeviceHandleWatcher::CreateNotifyWindow()
{
    if (m_window) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (!m_classRegistered) {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.style = CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = &DeviceHandleWatcher::WindowProc;
        cls.lpszClassName = kHandleWatcherClass;
        ::RegisterClassExW(&cls);
    }
    m_window = ::CreateWindowExW(0, kHandleWatcherClass, kHandleWatcherTitle, 0, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    // A failed window takes its class down too, so that the next call registers the class again
    // instead of relying on it.
    if (!m_window)
        ::UnregisterClassW(kHandleWatcherClass, nullptr);
    m_classRegistered = m_window != nullptr;
    return m_classRegistered;
}

HANDLE* DeviceHandleWatcher::WatchVolume(const std::wstring& path, bool exclusive)
{
    StopWatching();
    if (!path.empty())
        m_path = path;
    // A share mode of 0 refuses other opens of the volume for as long as this handle stays open.
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        HANDLE handle = m_port.OpenPath(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, 0);
        if (handle == INVALID_HANDLE_VALUE || !handle) {
            // The pause follows the last try too: four failed opens take 4 * 500 = 2000 ms before
            // the null holder is returned.
            m_sleeper.Wait(kOpenPauseMs);
            continue;
        }
        DEV_BROADCAST_HANDLE filter{};
        filter.dbch_size = sizeof(filter);
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = handle;
        m_notification = ::RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_notification) {
            m_handle = handle;
            break;
        }
        // A handle without removal events is not kept. The next try follows at once, without the
        // pause.
        m_port.Close(handle);
    }
    return &m_handle;
}

bool DeviceHandleWatcher::StopWatching()
{
    if (m_handle) {
        m_port.Close(m_handle);
        m_handle = nullptr;
    }
    // Checked apart from the handle: after a completed removal m_handle is already null, but the
    // registration still has to be undone here.
    if (!m_notification)
        return false;
    const bool unregistered = ::UnregisterDeviceNotification(m_notification) != FALSE;
    m_notification = nullptr;
    return unregistered;
}

// Touches neither m_handle nor m_path, so a running watch goes on. Both failure values of the
// port, null and INVALID_HANDLE_VALUE, end up as null for the caller.
HANDLE DeviceHandleWatcher::OpenVolume(const std::wstring& path)
{
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        HANDLE handle = m_port.OpenPath(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
        if (handle != INVALID_HANDLE_VALUE && handle)
            return handle;
        m_sleeper.Wait(kOpenPauseMs);
    }
    return nullptr;
}

// The window goes before its class, as Windows does not unregister a class that still has windows.
// Each step resets its own state, so a second call, such as the destructor's, finds nothing left
// to do.
void DeviceHandleWatcher::Destroy()
{
    StopWatching();
    if (m_window) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_classRegistered) {
        ::UnregisterClassW(kHandleWatcherClass, nullptr);
        m_classRegistered = false;
    }
}

LRESULT DeviceHandleWatcher::OnDeviceChange(WPARAM event, LPARAM header)
{
    const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    // Some events, DBT_DEVNODES_CHANGED for one, carry no header.
    if (!hdr)
        return TRUE;
    if (hdr->dbch_devicetype == DBT_DEVTYP_VOLUME)
        return OnVolumeEvent(event, *reinterpret_cast<const DEV_BROADCAST_VOLUME*>(hdr));
    if (hdr->dbch_devicetype == DBT_DEVTYP_HANDLE)
        return OnHandleEvent(event);
    return TRUE;
}

LRESULT DeviceHandleWatcher::OnVolumeEvent(WPARAM event, const DEV_BROADCAST_VOLUME& volume)
{
    if (!m_adapter || (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE))
        return TRUE;
    // One broadcast can name several drives, one bit each with bit 0 for A: 0x18 means D and E,
    // and the adapter gets a call per letter.
    uint32_t mask = volume.dbcv_unitmask;
    while (const wchar_t letter = TakeLowestDriveLetter(mask)) {
        if (event == DBT_DEVICEARRIVAL)
            m_adapter->OnVolumeArrived(letter);
        else
            m_adapter->OnVolumeRemoved(letter);
    }
    return TRUE;
}

LRESULT DeviceHandleWatcher::OnHandleEvent(WPARAM event)
{
    switch (event) {
    case DBT_DEVICEARRIVAL:
        return FALSE;
    case DBT_DEVICEQUERYREMOVE:
        // Only an adapter that answers false blocks the removal; without an adapter it is allowed.
        return m_adapter && !m_adapter->QueryRemoveCurrent() ? kBroadcastQueryDeny : TRUE;
    case DBT_DEVICEREMOVECOMPLETE:
        // Forgotten, not closed: the chip manager may still hold the holder.
        m_handle = nullptr;
        return TRUE;
    default:
        return TRUE;
    }
}

LRESULT CALLBACK DeviceHandleWatcher::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_DEVICECHANGE)
        return ::DefWindowProcW(window, msg, wParam, lParam);
    // Exceptions of the adapter end here: they never cross the window procedure.
    try {
        return g_watcher ? g_watcher->OnDeviceChange(wParam, lParam) : TRUE;
    } catch (...) {
        return TRUE;
    }
}
