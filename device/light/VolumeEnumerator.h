#pragma once
// A snapshot of the present USB storage devices with their disks (USB
// mass-storage disks, CD-ROMs, floppies), the volumes on them and their
// drive letters, taken from the logical drives and the SetupAPI device
// interfaces through the discovery seam. Main thread only; entries and the
// texts taken from them stay valid until the next Refresh.
#include "device/light/DeviceDiscovery.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

struct VolumeInfo {
    wchar_t letter = L'_';
    std::wstring dosDevice;
    std::wstring volumeName;
    uint32_t driveType = 0;
    uint32_t deviceNumber = 0xFFFFFFFF;
    GUID interfaceClass{};
};

struct DevNodeTree {
    DEVINST instance = 0;
    std::wstring deviceId;
    std::list<DevNodeTree> children;
    bool Contains(DEVINST node) const;
};

struct DeviceNodeInfo {
    DEVINST instance = static_cast<DEVINST>(-1);
    DEVINST parent = 0;
    GUID deviceClass{};
    GUID interfaceClass{};
    DWORD interfaceFlags = 0;
    std::wstring interfacePath;
    std::wstring description;
    std::wstring friendlyName;
    std::wstring location;
    std::wstring physicalDeviceObjectName;
    DevNodeTree tree;
};

struct VolumeEntry : DeviceNodeInfo {
    VolumeInfo info;
};

struct DiskEntry : DeviceNodeInfo {
    std::wstring product, vendor, serialNumber;
    VolumeInfo ownInfo;
    std::list<VolumeEntry> volumes;
};

struct UsbDeviceEntry : DeviceNodeInfo {
    int vendorId = 0;
    int productId = 0;
    std::wstring serial;
    std::list<DiskEntry> disks;
};

class VolumeEnumerator {
public:
    // Takes the discovery seam (OpenDeviceDiscovery() when none is given).
    explicit VolumeEnumerator(std::unique_ptr<IDeviceDiscovery> discovery = nullptr);

    // Rebuilds the snapshot; false when a step failed (the snapshot is then partial).
    bool Refresh();
    // The device holding the letter (any case) and its disk and volume
    // (null for a letter on the disk itself); null when none has it.
    UsbDeviceEntry* FindByLetter(wchar_t letter, DiskEntry** disk, VolumeEntry** volume);

    std::list<UsbDeviceEntry>& Devices() { return m_devices; }
    const std::map<std::wstring, VolumeInfo>& VolumeMap() const { return m_volumes; }
    IDeviceDiscovery& Discovery() { return *m_discovery; }

    // Sum of the total bytes of the disk's volumes' letters, or of its own
    // letter without volumes; failed queries count 0.
    uint64_t DiskTotalSize(const DiskEntry& disk);
    // The device's letters, disk by disk, upper case.
    std::wstring DeviceLetters(const UsbDeviceEntry& device) const;

private:
    void ScanLogicalDrives();
    void ReadLogicalDrive(wchar_t letter);
    bool ScanInterfaceClass(const GUID& interfaceClass);
    bool FillNodeInfo(HDEVINFO set, SP_DEVINFO_DATA& device, SP_DEVICE_INTERFACE_DATA& iface,
                      const std::wstring& path, DeviceNodeInfo& info);
    void FillTree(DevNodeTree& tree, DEVINST node);
    bool AddUsbDevice(UsbDeviceEntry entry);
    bool AddDisk(DiskEntry entry);
    bool AddVolume(VolumeEntry entry);
    bool VolumeOnDisk(const DiskEntry& disk, const VolumeEntry& volume) const;
    void PruneDevices();

    std::unique_ptr<IDeviceDiscovery> m_discovery;
    bool m_newerWindows = false;
    std::map<std::wstring, VolumeInfo> m_volumes;
    std::list<UsbDeviceEntry> m_devices;
};
