#pragma once
// The callbacks through which the device layer reaches a window: the four
// volume-level events (the volume watcher calls them with a drive letter) and
// the full set of device events, error questions and sensor information.
#include "core/language/AppErrorCode.h"
#include "core/progress/IProgress.h"

#include <cstdint>

// Names a device in adapter operations and device events: a record address
// in the full adapter, an upper-case drive letter in the light one; 0 is none.
using DeviceHandle = uint32_t;

class ISimpleDeviceNotification {
public:
    virtual void OnDeviceArrived(DeviceHandle device) = 0;
    virtual void OnDeviceRemoved(DeviceHandle device) = 0;
    // False refuses the removal.
    virtual bool QueryRemoveDevice(DeviceHandle device) = 0;
    virtual void OnDeviceEvent4(DeviceHandle device) = 0;

protected:
    ~ISimpleDeviceNotification() = default;
};

class IDeviceNotification : public ISimpleDeviceNotification, public virtual IProgress {
public:
    virtual void OnDeviceRestartFailed(DeviceHandle device) = 0;
    virtual void OnCurrentDeviceRemoving(DeviceHandle device) = 0;
    // True retries or continues, false gives up.
    virtual bool OnError(AppErrorCode error) = 0;
    virtual void SetAccept(bool accept) = 0;
    virtual bool GetAccept() = 0;
    virtual void OnInfo(int a, int b, int c) = 0;
    virtual bool IsSubscribed() = 0;
};

// The device events by number, as USBNotifier::NotifyDeviceEvent takes them.
enum DeviceEvent : int {
    kDeviceArrived = 0,
    kCurrentDeviceRemoving = 1,
    kDeviceRemoved = 2,
    kQueryRemoveDevice = 3,
    kDeviceEvent4 = 4,
    kDeviceRestartFailed = 5,
};
