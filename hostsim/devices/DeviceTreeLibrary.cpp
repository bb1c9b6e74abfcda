// hostsim_devicetree.dll: the described USB device tree and its simulated
// flash devices as the device layer loads them from the system folder, only
// while the registry value HKCU\Software\Vrokmar\Zentavo\HostSim "DeviceTree"
// names a tree file.
#include "hostsim/devices/DescribedDeviceTree.h"
#include "hostsim/flash/FlashStick.h"
#include "hostsim/flash/SimulatedIoPort.h"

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

extern "C" IDeviceIoPort* CreateSimulatedDeviceIoPort(const wchar_t* file, IDeviceIoPort* fallback)
{
    std::unique_ptr<IDeviceIoPort> owned(fallback);
    if (!file)
        return nullptr;
    try {
        return hostsim::MakeSimulatedIoPort(file, std::move(owned)).release();
    } catch (...) {
        return nullptr;
    }
}

// The test controls of a simulated stick (by disk or device serial) that a
// port of this process has opened: one control line, its answer copied
// into out (cut to chars). FALSE when no such stick or the line is refused.
extern "C" BOOL HostSimFlash_Control(const wchar_t* serial, const wchar_t* line, wchar_t* out, DWORD chars)
{
    try {
        hostsim::FlashStick* stick = serial && line ? hostsim::FindFlashStick(serial) : nullptr;
        if (!stick)
            return FALSE;
        const std::wstring answer = stick->Control(line);
        if (out && chars) {
            const size_t length = answer.size() < chars ? answer.size() : chars - 1;
            answer.copy(out, length);
            out[length] = 0;
        }
        return answer.compare(0, 6, L"error ") != 0;
    } catch (...) {
        return FALSE;
    }
}

// The exe's check that the export keeps the shape it calls.
static_assert(std::is_same_v<decltype(&CreateDescribedDeviceTree), CreateDescribedDeviceTreeFn>);
static_assert(std::is_same_v<decltype(&CreateSimulatedDeviceIoPort), CreateSimulatedDeviceIoPortFn>);

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
