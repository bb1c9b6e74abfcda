/*
 * Keeps one process-wide flag in an atomic, false until Set first stores a value.
 */
#include "storage/filesystem/EncFileExtensionSetting.h"

#include <atomic>

namespace {
std::atomic<bool> g_useExtension{false};
}

namespace EncFileExtensionSetting {

void Set(bool useExtension)
{
    g_useExtension = useExtension;
}

bool Get()
{
    return g_useExtension;
}

} // namespace EncFileExtensionSetting
