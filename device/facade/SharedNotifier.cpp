#include "device/facade/SharedNotifier.h"

#include <atomic>

namespace {
std::atomic<bool> g_useShared{false};
}

void SetUseSharedDeviceNotifier(bool use)
{
    g_useShared = use;
}

bool UseSharedDeviceNotifier()
{
    return g_useShared;
}
