#include "device/facade/SharedNotifier.h"

#include "device/facade/DeviceProgressRelay.h"

#include <atomic>

namespace {
std::atomic<bool> g_useShared{false};
}

void SetUseSharedDeviceNotifier(bool use)
{
    g_useShared = use;
    InstallDeviceProgressRelay();
}

bool UseSharedDeviceNotifier()
{
    return g_useShared;
}
