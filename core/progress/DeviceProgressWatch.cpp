/*
 * Keeps one process-wide watcher pointer that can be swapped atomically, and calls it whenever a
 * listener asks for a watch.
 */
#include "core/progress/DeviceProgressWatch.h"

#include <atomic>

namespace {
std::atomic<DeviceProgressWatcher> g_watcher{nullptr};
}

void SetDeviceProgressWatcher(DeviceProgressWatcher watcher)
{
    g_watcher = watcher;
}

std::unique_ptr<IDeviceProgressWatch> WatchDeviceProgress(IDeviceProgressListener& listener)
{
    // Read once, so the test and the call see the same pointer.
    const DeviceProgressWatcher watcher = g_watcher.load();
    return watcher ? watcher(listener) : nullptr;
}
