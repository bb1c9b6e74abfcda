// hostsim_device: plugs and unplugs a device of the described tree and tells
// the running programs, as Windows does, with a WM_DEVICECHANGE broadcast
// carrying a volume header (flags 0) for the device's drive letters.
//
//   hostsim_device plug <tree file> <serial>     present=yes, then arrival
//   hostsim_device query <tree file> <serial>    query-remove; exit 0 allowed, 1 refused
//   hostsim_device unplug <tree file> <serial>   present=no, then remove-complete
#include "hostsim/devices/DeviceTreeText.h"

#include <windows.h>
#include <dbt.h>

#include <cstdio>
#include <cwctype>
#include <string>

namespace {

DWORD UnitMask(const std::wstring& file, const std::wstring& serial, bool& found)
{
    DWORD mask = 0;
    found = false;
    for (const hostsim::DeviceDesc& device : hostsim::ParseDeviceTree(hostsim::ReadTreeFile(file))) {
        if (_wcsicmp(device.serial.c_str(), serial.c_str()) != 0)
            continue;
        found = true;
        mask |= hostsim::DeviceUnitMask(device);
    }
    return mask;
}

// Arrivals and removals go as query-style broadcasts too; their answers are
// not looked at.
long Broadcast(WPARAM event, DWORD mask)
{
    return hostsim::BroadcastVolumeChange(static_cast<unsigned long>(event), mask, true);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        fwprintf(stderr, L"usage: hostsim_device plug|query|unplug <tree file> <serial>\n");
        return 2;
    }
    const std::wstring command = argv[1], file = argv[2], serial = argv[3];
    bool found = false;
    const DWORD mask = UnitMask(file, serial, found);
    if (!found) {
        fwprintf(stderr, L"no device with serial %ls in %ls\n", serial.c_str(), file.c_str());
        return 2;
    }
    if (command == L"plug") {
        if (!hostsim::SetDevicePresent(file, serial, true))
            return 3;
        Broadcast(DBT_DEVICEARRIVAL, mask);
        return 0;
    }
    if (command == L"unplug") {
        if (!hostsim::SetDevicePresent(file, serial, false))
            return 3;
        Broadcast(DBT_DEVICEREMOVECOMPLETE, mask);
        return 0;
    }
    if (command == L"query") {
        const long answer = Broadcast(DBT_DEVICEQUERYREMOVE, mask);
        wprintf(L"%ls\n", answer > 0 ? L"allowed" : L"refused");
        return answer > 0 ? 0 : 1;
    }
    fwprintf(stderr, L"unknown command %ls\n", command.c_str());
    return 2;
}
