#pragma once
// The single chip-manager slot of the full adapter and the factory that
// fills it for a controller type. Worker thread of the adapter.
#include "device/scsi/GenericUSBManager.h"

#include <memory>

using ChipManagerSlot = std::unique_ptr<GenericUSBManager>;

class ChipManagerFactory {
public:
    ChipManagerFactory(IDeviceIoPort& port, ISleeper& sleeper) : m_port(port), m_sleeper(sleeper) {}

    // Destroys the current manager, then creates the type's manager over the
    // holder and keeps it only when it accepts the volume (IsPartitioned).
    // Answers the slot; it is empty for a type no built family has (2, the
    // default type of a device record, among them) or a refused volume.
    ChipManagerSlot& CreateChipManager(int type, HANDLE* holder);
    ChipManagerSlot& Slot() { return m_slot; }

    // Whether a family's manager exists for the type in this build.
    static bool IsBuilt(int type);

private:
    IDeviceIoPort& m_port;
    ISleeper& m_sleeper;
    ChipManagerSlot m_slot;
};
