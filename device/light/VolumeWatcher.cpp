/*
 * Turns Windows volume broadcasts into subscriber calls that carry one drive letter at a time.
 * WindowProc hands WM_DEVICECHANGE to OnDeviceChange, which filters it and splits the unit mask
 * into letters. Removal questions go straight to Dispatch because the window procedure's return
 * value is the answer, while arrivals and removals are posted and reach Dispatch in a later
 * message. Nothing is heard until Create has succeeded, and the creating thread must pump
 * messages.
 */
#include "device/light/VolumeWatcher.h"

#include "device/facade/DeviceHelpers.h"
#include "device/facade/NotificationDispatchGuard.h"

#include <dbt.h>

namespace {

const wchar_t kClassName[] = L"WinNotifClass";
// The static window procedure finds its object through this pointer, so the watcher constructed
// last gets the messages.
VolumeWatcher* g_watcher = nullptr;

} // namespace

VolumeWatcher::VolumeWatcher()
{
    g_watcher = this;
}

VolumeWatcher::~VolumeWatcher()
{
    // The window goes first, since Windows refuses to unregister a class that still has windows.
    if (m_window)
        DestroyWindow(m_window);
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    if (g_watcher == this)
        g_watcher = nullptr;
}

bool VolumeWatcher::Create()
{
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The class registration outlives a repeated Create. A failed one unregisters it and clears
    // m_created, so the next call registers again.
    if (!m_created) {
        WNDCLASSW cls{};
        cls.style = CS_HREDRAW | CS_VREDRAW;
        cls.lpfnWndProc = &VolumeWatcher::WindowProc;
        cls.hInstance = instance;
        cls.lpszClassName = kClassName;
        RegisterClassW(&cls);
    }
    // Without a parent this is a top-level window; a message-only window would not receive
    // broadcasts.
    m_window = CreateWindowExW(0, kClassName, L"WinNotif", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!m_window)
        UnregisterClassW(kClassName, instance);
    m_created = m_window != nullptr;
    return m_created;
}

void VolumeWatcher::Subscribe(ISimpleDeviceNotification* subscriber)
{
    NotificationDispatchGuard::Instance().WaitIdle();
    m_subscribers.Add(subscriber);
}

void VolumeWatcher::Unsubscribe(ISimpleDeviceNotification* subscriber)
{
    NotificationDispatchGuard::Instance().WaitIdle();
    m_subscribers.Remove(subscriber);
}

bool VolumeWatcher::Dispatch(UINT event, wchar_t letter)
{
    // Clears the ASCII case bit, so 'e' (0x65) becomes 'E' (0x45).
    const DeviceHandle device = static_cast<DeviceHandle>(letter & ~0x20u);
    bool answer = true;
    NotificationDispatchGuard::Scope scope(NotificationDispatchGuard::Instance());
    SubscriberList<ISimpleDeviceNotification>::Walk walk(m_subscribers);
    while (ISimpleDeviceNotification* subscriber = walk.Next()) {
        if (event == DBT_DEVICEARRIVAL) {
            subscriber->OnDeviceArrived(device);
        } else if (event == DBT_DEVICEQUERYREMOVE) {
            answer = subscriber->QueryRemoveDevice(device);
            if (!answer)
                break;
        } else if (event == DBT_DEVICEREMOVECOMPLETE) {
            subscriber->OnDeviceRemoved(device);
        }
    }
    return answer;
}

LRESULT VolumeWatcher::OnDeviceChange(WPARAM event, LPARAM header)
{
    const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    // Some device events carry no data block, for example DBT_DEVNODES_CHANGED.
    if (!hdr)
        return TRUE;
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEQUERYREMOVE && event != DBT_DEVICEREMOVECOMPLETE)
        return TRUE;
    if (hdr->dbch_devicetype != DBT_DEVTYP_VOLUME)
        return TRUE;
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(hdr);
    if (volume->dbcv_flags & (DBTF_MEDIA | DBTF_NET))
        return TRUE;
    uint32_t mask = volume->dbcv_unitmask;
    // Bit 0 of the mask is drive A, so 0x14 names C and E. One refusal denies the whole broadcast,
    // and the letters after it are not asked.
    while (const wchar_t letter = TakeLowestDriveLetter(mask)) {
        if (event == DBT_DEVICEQUERYREMOVE) {
            if (!Dispatch(DBT_DEVICEQUERYREMOVE, letter))
                return kBroadcastQueryDeny;
        } else {
            PostMessageW(m_window, WM_VOLUME_EVENT, event, letter);
        }
    }
    return TRUE;
}

LRESULT CALLBACK VolumeWatcher::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Exceptions of subscribers end here: they never cross the window procedure.
    try {
        if (msg == WM_DEVICECHANGE)
            return g_watcher ? g_watcher->OnDeviceChange(wParam, lParam) : TRUE;
        if (msg == WM_VOLUME_EVENT && g_watcher)
            g_watcher->Dispatch(static_cast<UINT>(wParam), static_cast<wchar_t>(lParam));
    } catch (...) {
        return msg == WM_DEVICECHANGE ? TRUE : 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}
