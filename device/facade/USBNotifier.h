#pragma once
// The full adapter's fan-out to the subscribed notification objects. Its
// broadcasts (null target) may run on the adapter's worker and on the
// calling thread at once; subscribing waits while another thread
// dispatches. A notification addressed to one target touches neither the
// list nor the guard. Callbacks' exceptions pass through untouched.
#include "device/facade/DeviceNotify.h"
#include "device/facade/SubscriberList.h"

class DeviceNotification;

class IoJobNotifier {
public:
    // kind 0 BeginProgress, 1 StepProgress, 2 EndProgress, 3 RequestReplug.
    virtual void NotifyProgress(int kind, int value, IDeviceNotification* target) = 0;
    // The target's answer, or the AND of every subscriber's (all are asked).
    virtual bool NotifyError(int kind, int code, IDeviceNotification* target) = 0;
    virtual void NotifyInfo(int a, int b, int c, IDeviceNotification* target) = 0;
    virtual ~IoJobNotifier() = default;
};

class USBNotifier : public IoJobNotifier {
public:
    void AddSubscriber(DeviceNotification* subscriber);
    void RemoveSubscriber(DeviceNotification* subscriber);
    size_t SubscriberCount() { return m_subscribers.Size(); }

    void NotifyProgress(int kind, int value, IDeviceNotification* target) override;
    bool NotifyError(int kind, int code, IDeviceNotification* target) override;
    void NotifyInfo(int a, int b, int c, IDeviceNotification* target) override;
    // Event numbers of DeviceEvent; false for others. Event 3 stops at the
    // first refusal and answers it; the others answer true.
    bool NotifyDeviceEvent(int event, DeviceHandle device, IDeviceNotification* target);

private:
    SubscriberList<DeviceNotification> m_subscribers;
};
