/*
 * Passes reads and writes on to one process-wide environment map, loading its pointer once per
 * call so that the null check and the use see the same map.
 */
#include "core/environment/AppEnvironment.h"

#include "core/environment/EnvironmentMap.h"

#include <atomic>

namespace {
std::atomic<EnvironmentMap*> g_environment{nullptr};
}

void SetAppEnvironment(EnvironmentMap* map)
{
    g_environment.store(map);
}

std::wstring GetAppEnvVariable(const wchar_t* name)
{
    std::wstring value;
    if (EnvironmentMap* map = g_environment.load())
        map->Get(value, name);
    return value;
}

void SetAppEnvVariable(const wchar_t* name, const wchar_t* value)
{
    if (EnvironmentMap* map = g_environment.load())
        map->Set(name, value);
}
