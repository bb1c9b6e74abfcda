#pragma once
// The described device tree: a text file naming USB devices, their disks and
// volumes (format in hostsim/README.md). Parsing is tolerant: unknown keys
// and lines are skipped. Shared by the stand-in discovery and the tool that
// plugs and unplugs described devices.
#include <string>
#include <vector>

namespace hostsim {

struct VolumeDesc {
    wchar_t letter = 0;
    int driveType = -1;      // -1: ask Windows
    long long size = -1;     // total bytes; -1: ask Windows
    bool onDisk = false;     // the letter sits on the disk itself (no volume)
};

struct DiskDesc {
    std::wstring kind = L"disk";  // disk, cdrom or floppy
    std::wstring vendor, product, serial, path, name, location;
    int number = 0;
    // A simulated flash device behind the disk (hostsim/flash): its family
    // model, INQUIRY signature and chip id overrides (bytes in hexadecimal),
    // capacity in bytes, image file (empty: kept in memory) and the faults it
    // starts with.
    std::wstring family, signature, chipId, image, inject;
    long long capacity = -1;
    std::vector<VolumeDesc> volumes;
};

struct DeviceDesc {
    std::wstring serial, name, location;
    int vendorId = 0, productId = 0;
    bool present = true;
    std::vector<DiskDesc> disks;
};

// The disk's USBSTOR instance id: its path, else the one Windows would make.
std::wstring DiskInstanceId(const DiskDesc& disk);

std::vector<DeviceDesc> ParseDeviceTree(const std::wstring& text);

// Reads a UTF-8 file; empty when it cannot be read.
std::wstring ReadTreeFile(const std::wstring& path);
// Sets present=yes/no on the device line whose serial matches (any case) and
// writes the file back; false when no such device or the write failed.
bool SetDevicePresent(const std::wstring& path, const std::wstring& serial, bool present);

// The drive letters of a device's volumes as a unit mask (bit 0 = A).
unsigned long DeviceUnitMask(const DeviceDesc& device);
// Tells every top-level window, as Windows does, with WM_DEVICECHANGE and a
// volume header (flags 0) for the letters of mask: sent as a query-style
// broadcast (BSF_QUERY), the only way Wine hands the header to other
// processes; the windows of the calling process hear it unless
// otherProcessesOnly. Answers the broadcast's result.
long BroadcastVolumeChange(unsigned long event, unsigned long mask, bool otherProcessesOnly);

// The key=value fields of one line, values unquoted ("..." may hold blanks).
std::vector<std::pair<std::wstring, std::wstring>> SplitFields(const std::wstring& line);

} // namespace hostsim
