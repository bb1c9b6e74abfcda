#pragma once
// The stand-in for the machine's USB storage devices: answers the discovery
// seam from a described tree file (re-read at the start of every scan).
// Present devices' described letters join the logical drives; whatever the
// file leaves out for a letter (drive type, size), and every letter it does
// not describe, is asked of the fallback (Win32).
#include "device/light/DeviceDiscovery.h"

#include <string>

std::unique_ptr<IDeviceDiscovery> MakeDescribedDeviceTree(const std::wstring& file,
                                                          std::unique_ptr<IDeviceDiscovery> fallback);
