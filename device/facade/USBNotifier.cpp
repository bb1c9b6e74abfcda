#include "device/facade/USBNotifier.h"

#include "device/facade/DeviceNotification.h"
#include "device/facade/NotificationDispatchGuard.h"

namespace {

void CallProgress(IDeviceNotification* target, int kind, int value)
{
    switch (kind) {
    case 0: target->BeginProgress(static_cast<UINT>(value)); break;
    case 1: target->StepProgress(value); break;
    case 2: target->EndProgress(value); break;
    case 3: target->RequestReplug(); break;
    default: break;
    }
}

bool CallEvent(IDeviceNotification* target, int event, DeviceHandle device)
{
    switch (event) {
    case kDeviceArrived: target->OnDeviceArrived(device); return true;
    case kCurrentDeviceRemoving: target->OnCurrentDeviceRemoving(device); return true;
    case kDeviceRemoved: target->OnDeviceRemoved(device); return true;
    case kQueryRemoveDevice: return target->QueryRemoveDevice(device);
    case kDeviceEvent4: target->OnDeviceEvent4(device); return true;
    case kDeviceRestartFailed: target->OnDeviceRestartFailed(device); return true;
    default: return false;
    }
}

} // namespace

void USBNotifier::AddSubscriber(DeviceNotification* subscriber)
{
    if (!subscriber)
        return;
    NotificationDispatchGuard::Instance().WaitIdle();
    m_subscribers.Add(subscriber);
}

void USBNotifier::RemoveSubscriber(DeviceNotification* subscriber)
{
    if (!subscriber)
        return;
    NotificationDispatchGuard::Instance().WaitIdle();
    m_subscribers.Remove(subscriber);
}

void USBNotifier::NotifyProgress(int kind, int value, IDeviceNotification* target)
{
    if (target) {
        CallProgress(target, kind, value);
        return;
    }
    NotificationDispatchGuard::Scope scope(NotificationDispatchGuard::Instance());
    SubscriberList<DeviceNotification>::Walk walk(m_subscribers);
    while (DeviceNotification* subscriber = walk.Next())
        CallProgress(subscriber, kind, value);
}

bool USBNotifier::NotifyError(int kind, int code, IDeviceNotification* target)
{
    const AppErrorCode error{static_cast<uint32_t>(kind), static_cast<uint32_t>(code)};
    if (target)
        return target->OnError(error);
    NotificationDispatchGuard::Scope scope(NotificationDispatchGuard::Instance());
    SubscriberList<DeviceNotification>::Walk walk(m_subscribers);
    bool all = true;
    while (DeviceNotification* subscriber = walk.Next())
        all = subscriber->OnError(error) && all;
    return all;
}

void USBNotifier::NotifyInfo(int a, int b, int c, IDeviceNotification* target)
{
    if (target) {
        target->OnInfo(a, b, c);
        return;
    }
    NotificationDispatchGuard::Scope scope(NotificationDispatchGuard::Instance());
    SubscriberList<DeviceNotification>::Walk walk(m_subscribers);
    while (DeviceNotification* subscriber = walk.Next())
        subscriber->OnInfo(a, b, c);
}

bool USBNotifier::NotifyDeviceEvent(int event, DeviceHandle device, IDeviceNotification* target)
{
    if (event < kDeviceArrived || event > kDeviceRestartFailed)
        return false;
    if (target)
        return CallEvent(target, event, device);
    NotificationDispatchGuard::Scope scope(NotificationDispatchGuard::Instance());
    SubscriberList<DeviceNotification>::Walk walk(m_subscribers);
    while (DeviceNotification* subscriber = walk.Next()) {
        if (!CallEvent(subscriber, event, device))
            return false;
    }
    return true;
}
