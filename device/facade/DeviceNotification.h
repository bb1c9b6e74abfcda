#pragma once
// The subscriber part of a window that talks to the device: it holds the
// window's one reference to the device adapter for the object's whole life
// and receives device events, error questions, job progress and sensor
// information on the window's behalf. Construct, subscribe and destroy on
// the windows' thread; callbacks arrive on the adapter's notifying thread.
#include "device/facade/IUSBAdapter.h"

class USBNotifier;

// How the full adapter is reached. It registers itself when it exists; with
// none registered, a notification bound to it holds no adapter and
// subscribing to it does nothing.
struct FullAdapterLink {
    IUSBAdapter* (*acquire)();   // one counted reference, the adapter made on first use
    USBNotifier* (*notifier)();  // the adapter's fan-out
};
void SetFullAdapterLink(const FullAdapterLink* link);

class DeviceNotification : public IDeviceNotification {
public:
    // Takes a reference on the full adapter; subscribes to it when asked.
    explicit DeviceNotification(bool subscribe);
    DeviceNotification(const DeviceNotification&) = delete;
    DeviceNotification& operator=(const DeviceNotification&) = delete;

    void OnDeviceArrived(DeviceHandle) override {}
    void OnDeviceRemoved(DeviceHandle) override {}
    bool QueryRemoveDevice(DeviceHandle) override { return m_accept; }
    void OnDeviceEvent4(DeviceHandle) override {}
    void OnDeviceRestartFailed(DeviceHandle) override {}
    void OnCurrentDeviceRemoving(DeviceHandle) override {}
    bool OnError(AppErrorCode) override { return true; }
    void SetAccept(bool accept) override { m_accept = accept; }
    bool GetAccept() override { return m_accept; }
    void OnInfo(int, int, int) override {}

    ~DeviceNotification() override;
    virtual void Subscribe();
    virtual void Unsubscribe();
    bool IsSubscribed() override { return m_subscribed; }

    void BeginProgress(UINT) override {}
    void EndProgress(BOOL) override {}
    void StepProgress(int) override {}
    void ReportSystemError(DWORD) override {}
    void ReportError(int, DWORD, ...) override {}
    void RequestReplug() override {}

    // The adapter this object holds; null only when no adapter of its kind exists.
    IUSBAdapter* GetAdapter() const { return m_adapter; }

protected:
    enum class Binding { Full, None };
    // For DeviceNotificationEx: None takes no adapter reference at all.
    DeviceNotification(bool subscribe, Binding binding);

    bool m_accept = false;
    IUSBAdapter* m_adapter = nullptr;
    bool m_subscribed = false;
};

// The form every window uses: while the shared-notifier flag is set when it
// is built, it binds to the light adapter (and builds no full adapter);
// otherwise it is a DeviceNotification. The binding chosen at construction
// holds for the object's life.
class DeviceNotificationEx : public DeviceNotification {
public:
    explicit DeviceNotificationEx(bool subscribe = true);
    ~DeviceNotificationEx() override;

    void Subscribe() override;
    void Unsubscribe() override;
    bool IsSubscribed() override;

private:
    bool m_light = false;
    bool m_lightSubscribed = false;
};
