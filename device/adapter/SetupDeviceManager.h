#pragma once
// The full adapter's view of the device tree: the volume interfaces of USB
// storage devices, the USB device above a volume, and the restart of a USB
// device. Every SetupAPI and configuration-manager call goes through the
// discovery seam, so a described device tree answers for described sticks.
// Used on the thread that calls the adapter; a restart may run on its
// worker. Not thread-safe.
#include "device/light/DeviceDiscovery.h"

#include <optional>
#include <string>
#include <vector>

class SetupDeviceManager {
public:
    // Builds the set of present interfaces of the class (volumes unless
    // another class is given) and keeps the thread's error of that call.
    explicit SetupDeviceManager(IDeviceDiscovery& discovery, const GUID* interfaceClass = nullptr);
    virtual ~SetupDeviceManager();
    SetupDeviceManager(const SetupDeviceManager&) = delete;
    SetupDeviceManager& operator=(const SetupDeviceManager&) = delete;

    // The next volume interface whose path begins "\\?\Storage" or
    // "\\?\Usbstor" (any case), with the USB device above it (or the
    // volume's node number in decimal when there is none) and the volume's
    // physical device object name (empty when it has none). False at the end.
    bool NextStorageVolume(std::wstring& usbId, std::wstring& interfacePath, std::wstring& physicalName);
    void ResetEnumeration() { m_index = 0; }

    // The USB device above a volume interface path; none for a path shorter
    // than 16 characters (the device installer is not asked). The path is
    // taken in either "\\?\" or "\??\" form; the caller's text stays as it is.
    std::optional<std::wstring> GetUsbIdOfVolume(const std::wstring& volumeInterfacePath);
    // The parent's USB id, else the grandparent's.
    std::optional<std::wstring> GetUsbParentId(DEVINST node);
    // The node's id when it begins "USB\" and has at most 259 characters.
    std::optional<std::wstring> GetUsbDeviceId(DEVINST node);
    // The physical device object name of the current device, below 260 characters.
    std::optional<std::wstring> GetPhysicalDeviceName();

    // Asks the device to restart (a property change): true only when it was
    // asked and needs no reboot. The device's removal and arrival reach the
    // handle watcher's window later, on the thread that owns it.
    bool RestartDevice(const std::wstring& instanceId);
    bool RestartSelected();
    // True also when the device's install parameters cannot be read.
    bool NeedsReboot();

    // The error of building the set (0 when it was built).
    DWORD GetLastError() const { return m_error; }

private:
    // Reads the detail of m_interface into m_detail, growing it once; fills m_device.
    bool ReadDetail();
    bool DeviceNeedsReboot(SP_DEVINFO_DATA& device);

    IDeviceDiscovery& m_discovery;
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    DWORD m_index = 0;
    DWORD m_error = 0;
    SP_DEVICE_INTERFACE_DATA m_interface{};
    SP_DEVINFO_DATA m_device{};
    std::vector<BYTE> m_detail;
    GUID m_class{};
};
