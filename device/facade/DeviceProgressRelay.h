#pragma once
// The device layer's side of core/progress/DeviceProgressWatch.h: every
// progress dialog made once the layer is set up gets a DeviceNotificationEx
// of its own, subscribed while the dialog lives, that hands the layer's
// progress and errors on to it. Like any other subscriber without an answer
// of its own, it refuses a removal query while it lives.
#include "core/progress/DeviceProgressWatch.h"

// Called where the layer is set up (the shared-notifier flag, the full
// adapter's link); any thread, any number of times.
void InstallDeviceProgressRelay();

// One relay for listener (what the installed watcher makes).
std::unique_ptr<IDeviceProgressWatch> MakeDeviceProgressRelay(IDeviceProgressListener& listener);
