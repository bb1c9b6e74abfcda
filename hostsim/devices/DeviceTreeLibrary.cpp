// hostsim_devicetree.dll: the described USB device tree as the device
// layer's light adapter loads it from the system folder, only while the
// registry value HKCU\Software\Vrokmar\Zentavo\HostSim "DeviceTree" names a
// tree file.
#include "hostsim/devices/DescribedDeviceTree.h"

#include <windows.h>

#include <type_traits>

extern "C" IDeviceDiscovery* CreateDescribedDeviceTree(const wchar_t* file, IDeviceDiscovery* fallback)
{
    std::unique_ptr<IDeviceDiscovery> owned(fallback);
    if (!file)
        return nullptr;
    try {
        return MakeDescribedDeviceTree(file, std::move(owned)).release();
    } catch (...) {
        return nullptr;
    }
}

// The exe's check that the export keeps the shape it calls.
static_assert(std::is_same_v<decltype(&CreateDescribedDeviceTree), CreateDescribedDeviceTreeFn>);

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
