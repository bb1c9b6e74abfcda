#pragma once
// The hidden top-level window (class "WinNotifClass", title "WinNotif") that
// hears the volume broadcasts of WM_DEVICECHANGE and calls its subscribers,
// one call per drive letter: arrivals and removals after Windows has
// finished the broadcast (posted to itself), removal questions at once.
// One per process; its window and dispatches belong to the thread that
// created it. Subscribing from another thread waits while a dispatch runs;
// subscribers may (un)subscribe from a callback.
#include "device/facade/DeviceNotify.h"
#include "device/facade/SubscriberList.h"

#include <windows.h>

constexpr UINT WM_VOLUME_EVENT = WM_USER + 146;
constexpr LRESULT kBroadcastQueryDeny = 0x424D5144;

class VolumeWatcher {
public:
    VolumeWatcher();
    ~VolumeWatcher();
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    // Creates the window (destroying an earlier one); false when it could not be made.
    bool Create();
    HWND GetWindow() const { return m_window; }

    void Subscribe(ISimpleDeviceNotification* subscriber);
    void Unsubscribe(ISimpleDeviceNotification* subscriber);

    // Calls the subscribers in order for 0x8000 (arrival), 0x8001 (query
    // remove, stops at the first refusal) or 0x8004 (removal) of the letter.
    // Answers the last query answer; true when nothing refused.
    bool Dispatch(UINT event, wchar_t letter);
    LRESULT OnDeviceChange(WPARAM event, LPARAM header);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    bool m_created = false;
    HWND m_window = nullptr;
    SubscriberList<ISimpleDeviceNotification> m_subscribers;
};
