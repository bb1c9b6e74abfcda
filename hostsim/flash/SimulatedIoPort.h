#pragma once
// The device I/O port of the described tree's simulated flash devices: the
// volume path ("\\.\E:") or disk interface path of a present disk that names
// a family opens a handle of the simulated device; every other path and
// handle goes to the fallback (Win32). A port's sticks live as long as the
// port, so faults injected through the test controls outlast a handle.
#include "device/scsi/IDeviceIoPort.h"

#include <string>

namespace hostsim {

class FlashStick;

std::unique_ptr<IDeviceIoPort> MakeSimulatedIoPort(const std::wstring& treeFile,
                                                   std::unique_ptr<IDeviceIoPort> fallback);
// The stick of a disk or device serial (any case) of a live port that has
// opened it (the newest port's where two have); null otherwise.
FlashStick* FindFlashStick(const std::wstring& serial);

}  // namespace hostsim
