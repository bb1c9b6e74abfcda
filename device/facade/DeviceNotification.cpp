/*
 * Ties a subscriber object to one of two adapters: the full one, reached through function pointers
 * in an atomic global link, or the light one. Construction takes the adapter reference first and
 * subscribes after it; destruction runs the other way round. Each binding has its own subscribed
 * flag, which makes repeated Subscribe or Unsubscribe calls harmless.
 */
#include "device/facade/DeviceNotification.h"

#include "device/facade/DeviceProgressRelay.h"
#include "device/facade/SharedNotifier.h"
#include "device/facade/USBNotifier.h"
#include "device/light/UsbAdapterLight.h"

#include <atomic>

namespace {

std::atomic<const FullAdapterLink*> g_fullLink{nullptr};

USBNotifier* FullNotifier()
{
    const FullAdapterLink* link = g_fullLink.load();
    return link && link->notifier ? link->notifier() : nullptr;
}

} // namespace

void SetFullAdapterLink(const FullAdapterLink* link)
{
    // Only the pointer is stored, so the struct must outlive its use here.
    g_fullLink = link;
    InstallDeviceProgressRelay();
}

DeviceNotification::DeviceNotification(bool subscribe) : DeviceNotification(subscribe, Binding::Full) {}

DeviceNotification::DeviceNotification(bool subscribe, Binding binding)
{
    if (binding == Binding::Full) {
        const FullAdapterLink* link = g_fullLink.load();
        if (link && link->acquire)
            m_adapter = link->acquire();
    }
    if (subscribe)
        DeviceNotification::Subscribe();
}

DeviceNotification::~DeviceNotification()
{
    if (m_subscribed)
        DeviceNotification::Unsubscribe();
    if (m_adapter)
        m_adapter->Release();
}

void DeviceNotification::Subscribe()
{
    if (m_subscribed)
        return;
    if (USBNotifier* notifier = FullNotifier()) {
        notifier->AddSubscriber(this);
        // Set only once a notifier has taken the object, so a call that found none can be repeated
        // later.
        m_subscribed = true;
    }
}

void DeviceNotification::Unsubscribe()
{
    if (!m_subscribed)
        return;
    if (USBNotifier* notifier = FullNotifier())
        notifier->RemoveSubscriber(this);
    m_subscribed = false;
}

// The base is told not to subscribe because m_light and the light adapter are set only after its
// constructor has finished; subscribing therefore comes last.
DeviceNotificationEx::DeviceNotificationEx(bool subscribe)
    : DeviceNotification(false, UseSharedDeviceNotifier() ? Binding::None : Binding::Full),
      m_light(UseSharedDeviceNotifier())
{
    if (m_light)
        m_adapter = UsbAdapterLight::AcquireInstance();
    if (subscribe)
        DeviceNotificationEx::Subscribe();
}

DeviceNotificationEx::~DeviceNotificationEx()
{
    // Must happen here, before the base destructor releases m_adapter: in light mode the base's
    // own flag stays false, so the base would not remove this subscriber.
    DeviceNotificationEx::Unsubscribe();
}

void DeviceNotificationEx::Subscribe()
{
    if (!m_light) {
        DeviceNotification::Subscribe();
        return;
    }
    if (m_lightSubscribed)
        return;
    // The cast holds because m_light is true only when the constructor took m_adapter from
    // UsbAdapterLight.
    static_cast<UsbAdapterLight*>(m_adapter)->AddSubscriber(this);
    m_lightSubscribed = true;
}

void DeviceNotificationEx::Unsubscribe()
{
    if (!m_light) {
        DeviceNotification::Unsubscribe();
        return;
    }
    if (!m_lightSubscribed)
        return;
    static_cast<UsbAdapterLight*>(m_adapter)->RemoveSubscriber(this);
    m_lightSubscribed = false;
}

bool DeviceNotificationEx::IsSubscribed()
{
    return m_light ? m_lightSubscribed : DeviceNotification::IsSubscribed();
}
