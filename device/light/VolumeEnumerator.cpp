/*
 * Builds a snapshot of USB storage as a list of devices holding disks, which hold volumes. Refresh
 * first reads the drive letters into a map keyed by volume name, then scans the interface classes
 * for USB devices, disks, CD-ROMs, floppies and volumes. That order matters, because a disk
 * attaches to a device already listed and a volume to a disk already attached. A scanned interface
 * is filled by FillNodeInfo and handed to the Add method for its kind. PruneDevices then drops
 * devices without storage, and the lookups by letter read what is left.
 */
#include "device/light/VolumeEnumerator.h"

#include <initguid.h>
#include <usbiodef.h>
#include <ntddstor.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace {

// Numbers the placeholder names of drives whose volume name cannot be read, so that two of them do
// not overwrite each other in the map keyed by name.
std::atomic<int> g_unknownVolumeIndex{0};

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring Format(const wchar_t* format, ...)
{
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    // A text that fills the limit gets no terminator from this call, so the last element is zeroed
    // by hand. Longer texts are cut at 1023 characters.
    _vsnwprintf(text, 1023, format, args);
    va_end(args);
    text[1023] = 0;
    return text;
}

// CD-ROM is left out on purpose of the count as storage: a device that shows nothing but a CD-ROM
// drive is pruned.
bool IsStorageType(uint32_t type)
{
    return type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_RAMDISK;
}

} // namespace

// Searches depth first and counts the root itself as contained.
bool DevNodeTree::Contains(DEVINST node) const
{
    if (instance == node)
        return true;
    for (const DevNodeTree& child : children)
        if (child.Contains(node))
            return true;
    return false;
}

VolumeEnumerator::VolumeEnumerator(std::unique_ptr<IDeviceDiscovery> discovery)
    : m_discovery(discovery ? std::move(discovery) : OpenDeviceDiscovery())
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // A failed version call counts as major version 5, which turns off the path comparison in
    // VolumeOnDisk.
    const DWORD major = GetVersionExW(&version) ? version.dwMajorVersion : 5;
#pragma GCC diagnostic pop
    m_newerWindows = major > 5;
}

bool VolumeEnumerator::Refresh()
{
    // This ends the life of the entries that FindByLetter has handed out, so callers must drop
    // those pointers before a refresh.
    m_devices.clear();
    m_discovery->BeginScan();
    ScanLogicalDrives();
    const GUID* classes[] = {&GUID_DEVINTERFACE_USB_DEVICE, &GUID_DEVINTERFACE_DISK, &GUID_DEVINTERFACE_CDROM,
                             &GUID_DEVINTERFACE_FLOPPY, &GUID_DEVINTERFACE_VOLUME};
    bool ok = true;
    // The first class that fails ends the scan. What was gathered until then is still pruned and
    // stays readable, but the answer is false.
    for (const GUID* interfaceClass : classes) {
        if (!ScanInterfaceClass(*interfaceClass)) {
            ok = false;
            break;
        }
    }
    PruneDevices();
    return ok;
}

void VolumeEnumerator::ScanLogicalDrives()
{
    m_volumes.clear();
    const DWORD mask = m_discovery->GetLogicalDrives();
    // Bit 0 stands for A, so a mask of 0x14 (bits 2 and 4) reads drives C and E.
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            ReadLogicalDrive(static_cast<wchar_t>(L'A' + i));
}

void VolumeEnumerator::ReadLogicalDrive(wchar_t letter)
{
    VolumeInfo info;
    info.letter = letter;
    // The drive type and volume name calls want the trailing backslash, while QueryDosDevice wants
    // the bare letter and colon.
    const wchar_t root[] = {letter, L':', L'\\', 0};
    const wchar_t drive[] = {letter, L':', 0};
    info.driveType = m_discovery->GetDriveType(root);
    if (info.driveType == DRIVE_REMOVABLE || info.driveType == DRIVE_FIXED || info.driveType == DRIVE_CDROM) {
        wchar_t name[55] = {};
        if (m_discovery->GetVolumeNameForVolumeMountPoint(root, name, 55)) {
            info.volumeName = name;
        } else {
            const DWORD error = GetLastError();
            const int index = ++g_unknownVolumeIndex;
            info.volumeName = Format(L"<unknown vol name> uniqueIdx=%d winErr=%d", index, static_cast<int>(error));
        }
    }
    wchar_t dosDevice[260] = {};
    if (m_discovery->QueryDosDevice(drive, dosDevice, 260))
        info.dosDevice = dosDevice;
    // No trailing backslash here: with one, the path would name the root directory instead of the
    // volume device.
    const wchar_t devicePath[] = {L'\\', L'\\', L'.', L'\\', letter, L':', 0};
    STORAGE_DEVICE_NUMBER number{};
    if (m_discovery->GetDeviceNumber(devicePath, &number))
        info.deviceNumber = number.DeviceNumber;
    // The class is later compared with a disk's interface class in AddDisk. The floppy test must
    // come first, since a floppy drive is also of the removable type and would otherwise be taken
    // for a disk.
    if (info.driveType == DRIVE_REMOVABLE && info.dosDevice.find(L"\\Floppy") != std::wstring::npos)
        info.interfaceClass = GUID_DEVINTERFACE_FLOPPY;
    else if (info.driveType == DRIVE_REMOVABLE || info.driveType == DRIVE_FIXED)
        info.interfaceClass = GUID_DEVINTERFACE_DISK;
    else if (info.driveType == DRIVE_CDROM)
        info.interfaceClass = GUID_DEVINTERFACE_CDROM;
    m_volumes[info.volumeName] = info;
}

bool VolumeEnumerator::ScanInterfaceClass(const GUID& interfaceClass)
{
    HDEVINFO set = m_discovery->GetClassDevs(&interfaceClass);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    // From here on errors leave the loops through ok and break, not by a return, so that the set
    // is destroyed at the end.
    bool ok = true;
    std::vector<BYTE> buffer(1024);
    DWORD deviceIndex = 0;
    for (;; ++deviceIndex) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!m_discovery->EnumDeviceInfo(set, deviceIndex, &device)) {
            // Running out of items is the normal end of the enumeration; another error fails the
            // class.
            ok = GetLastError() == ERROR_NO_MORE_ITEMS;
            break;
        }
        for (DWORD index = 0; ok; ++index) {
            SP_DEVICE_INTERFACE_DATA iface{};
            iface.cbSize = sizeof(iface);
            if (!m_discovery->EnumDeviceInterfaces(set, &device, &interfaceClass, index, &iface)) {
                ok = GetLastError() == ERROR_NO_MORE_ITEMS;
                break;
            }
            std::wstring path;
            for (;;) {
                auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
                // The size field is set again on each try, because growing the buffer can move it.
                detail->cbSize = kInterfaceDetailSize;
                DWORD required = 0;
                if (m_discovery->GetDeviceInterfaceDetail(set, &iface, detail, static_cast<DWORD>(buffer.size()),
                                                          &required)) {
                    path = detail->DevicePath;
                    break;
                }
                // Another try is made only when the call asks for more than the buffer holds.
                // Without the second test, a call that kept failing with the same size would loop
                // forever.
                if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= buffer.size()) {
                    ok = false;
                    break;
                }
                buffer.resize(required);
            }
            if (!ok)
                break;
            if (IsEqualGUID(interfaceClass, GUID_DEVINTERFACE_USB_DEVICE)) {
                UsbDeviceEntry entry;
                ok = FillNodeInfo(set, device, iface, path, entry) && AddUsbDevice(std::move(entry));
            } else if (IsEqualGUID(interfaceClass, GUID_DEVINTERFACE_VOLUME)) {
                VolumeEntry entry;
                ok = FillNodeInfo(set, device, iface, path, entry) && AddVolume(std::move(entry));
            } else if (_wcsnicmp(path.c_str(), L"\\\\?\\usbstor#", 12) == 0) {
                DiskEntry entry;
                ok = FillNodeInfo(set, device, iface, path, entry) && AddDisk(std::move(entry));
            }
        }
        if (!ok)
            break;
    }
    m_discovery->DestroyDeviceInfoList(set);
    return ok;
}

bool VolumeEnumerator::FillNodeInfo(HDEVINFO set, SP_DEVINFO_DATA& device, SP_DEVICE_INTERFACE_DATA& iface,
                                    const std::wstring& path, DeviceNodeInfo& info)
{
    info.instance = device.DevInst;
    DEVINST parent = 0;
    if (m_discovery->GetParent(&parent, device.DevInst) == CR_SUCCESS)
        info.parent = parent;
    info.deviceClass = device.ClassGuid;
    info.interfaceClass = iface.InterfaceClassGuid;
    info.interfaceFlags = iface.Flags;
    info.interfacePath = path;
    FillTree(info.tree, device.DevInst);
    std::vector<BYTE> buffer(4000);
    auto property = [&](DWORD id, std::wstring& out) {
        // The buffer is reused for several properties, so it is zeroed first. With the last two
        // bytes held back from the call, the text ends even if it was stored without a terminator.
        std::fill(buffer.begin(), buffer.end(), 0);
        DWORD required = 0;
        if (!m_discovery->GetDeviceRegistryProperty(set, &device, id, buffer.data(),
                                                     static_cast<DWORD>(buffer.size() - sizeof(wchar_t)), &required))
            return false;
        out = reinterpret_cast<const wchar_t*>(buffer.data());
        return true;
    };
    // These three texts are optional and their failures are ignored. Only the physical device
    // object name decides whether the node, and with it the scan, succeeds.
    property(SPDRP_DEVICEDESC, info.description);
    property(SPDRP_FRIENDLYNAME, info.friendlyName);
    property(SPDRP_LOCATION_INFORMATION, info.location);
    return property(SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, info.physicalDeviceObjectName);
}

// Records the node and its id, then goes down to the first child and along that child's siblings,
// calling itself for each. A node without children ends the descent.
void VolumeEnumerator::FillTree(DevNodeTree& tree, DEVINST node)
{
    tree.instance = node;
    ULONG length = 0;
    if (m_discovery->GetDeviceIdSize(&length, node) == CR_SUCCESS) {
        // The reported length leaves out the terminator, hence the extra character here and in the
        // call.
        std::wstring id(length + 1, L'\0');
        if (m_discovery->GetDeviceId(node, id.data(), length + 1) == CR_SUCCESS)
            tree.deviceId = id.c_str();
    }
    DEVINST child = 0;
    if (m_discovery->GetChild(&child, node) != CR_SUCCESS)
        return;
    for (;;) {
        tree.children.emplace_back();
        FillTree(tree.children.back(), child);
        DEVINST next = 0;
        if (m_discovery->GetSibling(&next, child) != CR_SUCCESS)
            break;
        child = next;
    }
}

bool VolumeEnumerator::AddUsbDevice(UsbDeviceEntry entry)
{
    const std::wstring upper = Upper(entry.interfacePath);
    const size_t first = upper.find(L'#');
    if (first == std::wstring::npos)
        return false;
    const size_t second = upper.find(L'#', first + 1);
    const std::wstring hardwareId = upper.substr(first + 1, second == std::wstring::npos ? std::wstring::npos
                                                                                          : second - first - 1);
    auto hexAfter = [&](const wchar_t* prefix) {
        const size_t at = hardwareId.find(prefix);
        if (at == std::wstring::npos)
            return 0;
        const size_t end = hardwareId.find(L'&', at);
        // The digits start after the four characters of the prefix and run to the next & or the
        // end of the id.
        const std::wstring digits = hardwareId.substr(at + 4, end == std::wstring::npos ? std::wstring::npos : end - at - 4);
        return static_cast<int>(wcstol(digits.c_str(), nullptr, 16));
    };
    entry.vendorId = hexAfter(L"VID_");
    entry.productId = hexAfter(L"PID_");
    if (second != std::wstring::npos) {
        const size_t third = upper.find(L'#', second + 1);
        std::wstring serial = upper.substr(second + 1, third == std::wstring::npos ? std::wstring::npos
                                                                                    : third - second - 1);
        // An & in this part marks an instance id made by Windows for a device that reports no
        // serial number, so the serial is left empty.
        entry.serial = serial.find(L'&') == std::wstring::npos ? serial : std::wstring();
    }
    m_devices.push_back(std::move(entry));
    return true;
}

bool VolumeEnumerator::AddDisk(DiskEntry entry)
{
    std::vector<BYTE> buffer;
    // A failed descriptor query is not fatal; the disk just keeps its texts unset.
    if (m_discovery->QueryStorageDescriptor(entry.interfacePath.c_str(), buffer) &&
        buffer.size() >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
        auto text = [&](DWORD offset) {
            // Offset 0 means that the device gives no such text. The length is bounded by the
            // buffer's end, so a text without a terminator is not read past it.
            if (offset == 0 || offset >= buffer.size())
                return std::wstring();
            const char* start = reinterpret_cast<const char*>(buffer.data() + offset);
            const size_t length = strnlen(start, buffer.size() - offset);
            const int size = MultiByteToWideChar(CP_ACP, 0, start, static_cast<int>(length), nullptr, 0);
            std::wstring wide(static_cast<size_t>(size), L'\0');
            MultiByteToWideChar(CP_ACP, 0, start, static_cast<int>(length), wide.data(), size);
            return wide;
        };
        entry.vendor = text(descriptor->VendorIdOffset);
        entry.product = text(descriptor->ProductIdOffset);
        entry.serialNumber = text(descriptor->SerialNumberOffset);
    }
    STORAGE_DEVICE_NUMBER number{};
    uint32_t deviceNumber = 0xFFFFFFFF;
    if (m_discovery->GetDeviceNumber(entry.interfacePath.c_str(), &number))
        deviceNumber = number.DeviceNumber;
    else if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    for (const auto& [name, info] : m_volumes) {
        // The class is compared as well because device numbers are counted per device type: disk 1
        // and CD-ROM 1 can both be present.
        if (info.deviceNumber == deviceNumber && IsEqualGUID(info.interfaceClass, entry.interfaceClass)) {
            entry.ownInfo = info;
            break;
        }
    }
    // The disk belongs to the USB device whose tree holds the disk's parent. When none does, the
    // answer is false, which fails the refresh and lets the adapter's retry scan again.
    for (UsbDeviceEntry& device : m_devices) {
        if (device.tree.Contains(entry.parent)) {
            device.disks.push_back(std::move(entry));
            return true;
        }
    }
    return false;
}

bool VolumeEnumerator::AddVolume(VolumeEntry entry)
{
    // The volume name call needs exactly one backslash at the end, whether or not the interface
    // path came with one.
    std::wstring mountPoint = entry.interfacePath;
    while (!mountPoint.empty() && mountPoint.back() == L'\\')
        mountPoint.pop_back();
    mountPoint += L'\\';
    wchar_t name[55] = {};
    if (m_discovery->GetVolumeNameForVolumeMountPoint(mountPoint.c_str(), name, 55)) {
        // The name ties this volume to the drive letter read earlier. A volume that matches no
        // letter, or whose name cannot be read, gets a describing text as its name and is still
        // placed on its disk.
        auto it = m_volumes.find(name);
        if (it != m_volumes.end())
            entry.info = it->second;
        else
            entry.info.volumeName = Format(L"<failed to map VolInfo for VolName=%ls!!!> Mountpoint=%ls\\ winErr=%d",
                                           name, entry.interfacePath.c_str(), static_cast<int>(GetLastError()));
    } else {
        entry.info.volumeName = Format(L"<unknown> winErr=%d Mountpoint=%ls\\", static_cast<int>(GetLastError()),
                                       entry.interfacePath.c_str());
    }
    for (UsbDeviceEntry& device : m_devices) {
        for (DiskEntry& disk : device.disks) {
            if (VolumeOnDisk(disk, entry)) {
                disk.volumes.push_back(std::move(entry));
                return true;
            }
        }
    }
    // A volume on none of the listed disks is dropped without an error, unlike a disk without a
    // device, since the volume class also covers internal drives.
    return true;
}

bool VolumeEnumerator::VolumeOnDisk(const DiskEntry& disk, const VolumeEntry& volume) const
{
    if (volume.parent == disk.instance || disk.tree.Contains(volume.parent))
        return true;
    if (!m_newerWindows || disk.interfacePath.size() < 4)
        return false;
    return volume.interfacePath.find(disk.interfacePath.substr(4)) != std::wstring::npos;
}

void VolumeEnumerator::PruneDevices()
{
    // One storage drive on a disk or volume keeps the whole device, including its CD-ROM parts. A
    // device without disks, such as a mouse, falls through and is removed.
    m_devices.remove_if([](const UsbDeviceEntry& device) {
        for (const DiskEntry& disk : device.disks) {
            if (IsStorageType(disk.ownInfo.driveType))
                return false;
            for (const VolumeEntry& volume : disk.volumes)
                if (IsStorageType(volume.info.driveType))
                    return false;
        }
        return true;
    });
}

UsbDeviceEntry* VolumeEnumerator::FindByLetter(wchar_t letter, DiskEntry** disk, VolumeEntry** volume)
{
    letter = static_cast<wchar_t>(std::towupper(letter));
    for (UsbDeviceEntry& device : m_devices) {
        for (DiskEntry& d : device.disks) {
            // A disk's own letter counts only while it has no volumes, and the volume answered is
            // then null. When nothing matches, both outputs stay untouched, so callers set them
            // beforehand.
            if (d.volumes.empty()) {
                if (d.ownInfo.letter == letter) {
                    if (disk) *disk = &d;
                    if (volume) *volume = nullptr;
                    return &device;
                }
                continue;
            }
            for (VolumeEntry& v : d.volumes) {
                if (v.info.letter == letter) {
                    if (disk) *disk = &d;
                    if (volume) *volume = &v;
                    return &device;
                }
            }
        }
    }
    return nullptr;
}

// Adds up the sizes of the mounted file systems, not the raw capacity of the disk. A letter whose
// size cannot be read adds 0.
uint64_t VolumeEnumerator::DiskTotalSize(const DiskEntry& disk)
{
    auto sizeOf = [&](wchar_t letter) -> uint64_t {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        ULARGE_INTEGER total{};
        return m_discovery->GetDiskFreeSpaceEx(root, &total) ? total.QuadPart : 0;
    };
    if (disk.volumes.empty())
        return sizeOf(disk.ownInfo.letter);
    uint64_t sum = 0;
    for (const VolumeEntry& volume : disk.volumes)
        sum += sizeOf(volume.info.letter);
    return sum;
}

std::wstring VolumeEnumerator::DeviceLetters(const UsbDeviceEntry& device) const
{
    std::wstring letters;
    for (const DiskEntry& disk : device.disks) {
        auto add = [&](wchar_t letter) {
            letter = static_cast<wchar_t>(std::towupper(letter));
            // A volume without a drive letter is skipped here, so the result can be shorter than
            // the number of volumes. Letters keep the order of disks and volumes and are not
            // sorted.
            if (letter >= L'A' && letter <= L'Z')
                letters += letter;
        };
        if (disk.volumes.empty()) {
            add(disk.ownInfo.letter);
            continue;
        }
        for (const VolumeEntry& volume : disk.volumes)
            add(volume.info.letter);
    }
    return letters;
}
