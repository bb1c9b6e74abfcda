#pragma once
// How the device layer reaches a progress dialog that knows nothing of it:
// the dialog is an IDeviceProgressListener (the device jobs' progress and
// the device's errors, the loss of its medium among them) and holds one
// watch for as long as it lives. The device layer, once it is set up, hands
// in the watcher that makes those watches; before that, and in a program
// without a device layer, nothing reaches the dialog.
#include "core/progress/IProgress.h"

#include <cstdarg>
#include <memory>

class IDeviceProgressListener : public virtual IProgress {
public:
    // ReportError's text arguments as a list.
    virtual void ReportErrorV(int ownCode, DWORD windowsCode, va_list args) = 0;
    // An error of the device layer (kind, code); true goes on, false gives up.
    virtual bool OnDeviceError(DWORD kind, DWORD code) = 0;
};

// Subscribed to the device layer for one listener from its making to its end.
class IDeviceProgressWatch {
public:
    virtual ~IDeviceProgressWatch() = default;
    virtual bool IsSubscribed() = 0;
};

using DeviceProgressWatcher = std::unique_ptr<IDeviceProgressWatch> (*)(IDeviceProgressListener& listener);

// Any thread; null takes the watcher away again.
void SetDeviceProgressWatcher(DeviceProgressWatcher watcher);
// A watch for listener, or null while no watcher is set.
std::unique_ptr<IDeviceProgressWatch> WatchDeviceProgress(IDeviceProgressListener& listener);
