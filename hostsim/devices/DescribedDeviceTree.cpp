/*
 * Answers device, volume and mount-manager queries from a text description of USB devices. Rebuild
 * parses the text and derives a tree of root, USB, disk and volume nodes, plus maps by letter and
 * path, which the query methods read. Creating a set, opening a device or the mount manager, and
 * querying mount points re-read the file first; other queries use the last read. Drive, volume,
 * storage and mount-manager questions about undescribed names go to a fallback, while sets and
 * tree walks see described nodes alone. Callers hold node numbers, which survive rebuilds. Set
 * calls need a handle from GetClassDevs, and ChangeState also an earlier SetClassInstallParams.
 */
#include "hostsim/devices/DescribedDeviceTree.h"

#include "hostsim/devices/DeviceTreeText.h"

#include "device/light/MountManagerBlocks.h"

#include <cwctype>
#include <dbt.h>
#include <initguid.h>
#include <devguid.h>
#include <usbiodef.h>
#include <ntddstor.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

namespace {

using namespace hostsim;

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Keys of the path maps go through this both when stored and when looked up, which makes those
// lookups ignore case.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Braced lower-case text of a GUID, 38 characters, so the 64-character buffer holds it with its
// terminator.
std::wstring GuidText(const GUID& g)
{
    wchar_t text[64];
    swprintf(text, 64, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned long>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    return text;
}

// One node of the described configuration-manager tree (DEVINST = index +
// 1). A node keeps its number for the tree's life, through re-reads of the
// file; a node whose device is gone is not live.
struct Node {
    bool live = false;
    // Points into m_devices, so it may be followed only while the node is live; null for the root,
    // disk and volume nodes.
    const DeviceDesc* device = nullptr;  // the USB device node's description
    std::wstring id;
    // 0 means no parent, which is the root's case.
    DEVINST parent = 0;
    // In file order; GetChild takes the first and GetSibling steps through the rest.
    std::vector<DEVINST> children;
    GUID deviceClass{};
    GUID interfaceClass{};
    std::wstring interfacePath;  // empty: no interface
    std::wstring description, friendlyName, location, pdoName;
};

// One described letter of a present device.
struct Letter {
    // Both pointers refer to m_devices, so a Letter must not outlive the rebuild that made it.
    const VolumeDesc* volume = nullptr;
    const DiskDesc* disk = nullptr;
    std::wstring volumeName;
    std::wstring interfacePath;  // the volume's, or the disk's for a letter on the disk
};

// What an HDEVINFO of this tree points to. It holds node numbers instead of pointers, so a set
// stays usable across rebuilds.
struct InterfaceSet {
    GUID interfaceClass{};
    // Fixed when the set is made, except that OpenDeviceInterface may append. Numbers are not
    // removed, so the indexes of EnumDeviceInfo do not shift.
    std::vector<DEVINST> nodes;
    // Stored by SetClassInstallParams and looked up by ChangeState, one per node; a later one
    // replaces the earlier.
    std::map<DEVINST, SP_PROPCHANGE_PARAMS> propertyChanges;
};

// One mount point of a mount-manager answer.
struct MountPoint {
    std::wstring link;
    std::string uniqueId;  // bytes
    std::wstring deviceName;
};

// The raw bytes of the text without a terminator: with two-byte wchar_t, 3 characters become 6
// bytes.
std::string Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Owns the fallback, the sets it handed out and the event handles that stand in for a mount
// manager. Queries can rebuild the shared nodes and maps, so calls on one object must not overlap.
class DescribedDeviceTree final : public IDeviceDiscovery {
public:
    // The fallback must not be null, as the query methods call it unchecked. The file is read
    // here, so the tree can answer as soon as it is constructed.
    DescribedDeviceTree(std::wstring file, std::unique_ptr<IDeviceDiscovery> fallback)
        : m_file(std::move(file)), m_fallback(std::move(fallback))
    {
        BeginScan();
    }

    // Frees the sets that callers did not destroy and the event handles they did not close.
    // Handles opened by the fallback are not recorded here.
    ~DescribedDeviceTree() override
    {
        for (InterfaceSet* set : m_sets)
            delete set;
        for (HANDLE manager : m_ownManagers)
            ::CloseHandle(manager);
    }

    // Rebuilds even when the text is unchanged, unlike Refresh.
    void BeginScan() override { Rebuild(ReadTreeFile(m_file)); }

    // Reads the file again and rebuilds when it changed: the queries that
    // follow a device event (mount points, interface and device opens, new
    // sets) see what the event announced.
    void Refresh()
    {
        std::wstring text = ReadTreeFile(m_file);
        // Equal text skips the rebuild, so letters, paths and pointers into m_devices stay as they
        // are.
        if (text != m_text)
            Rebuild(std::move(text));
    }

    // Replaces the descriptions and derives everything else from them again. Whatever points into
    // the old m_devices has to go in the same call: the letter and disk maps are cleared, and old
    // nodes are marked not live until AddNode overwrites them.
    void Rebuild(std::wstring text)
    {
        m_text = std::move(text);
        m_devices = ParseDeviceTree(m_text);
        // Nodes are retired instead of erased so that their numbers stay reserved. This must come
        // before the first AddNode, which takes a live node with the same id for a duplicate and
        // would give it a new number.
        for (Node& node : m_nodes) {
            node.live = false;
            node.children.clear();
        }
        m_order.clear();
        m_letters.clear();
        m_diskPaths.clear();
        m_volumePaths.clear();
        Node root;
        root.id = L"ROOT\\HOSTSIM\\0000";
        // The root goes in first, so it gets number 1 on the first build and finds it again by its
        // id later. The USB nodes below rely on that when they name 1 as their parent.
        AddNode(std::move(root), 0);
        // One counter serves all three node kinds and restarts with each rebuild. A device with
        // one disk and one volume of its own takes USBPDO-1, \Device\2 and silently 3, so the next
        // device is USBPDO-4. These names can therefore change when an earlier device goes away,
        // unlike node numbers.
        int pdo = 1;
        for (const DeviceDesc& device : m_devices) {
            // An absent device adds no nodes, letters or paths; if it had nodes before, they stay
            // not live and keep their numbers for its return.
            if (!device.present)
                continue;
            wchar_t ids[32];
            // The masks keep each id to four hex digits: 0x1234 and 0xAB give VID_1234&PID_00AB,
            // 17 characters.
            swprintf(ids, 32, L"VID_%04X&PID_%04X", device.vendorId & 0xFFFF, device.productId & 0xFFFF);
            Node usb;
            usb.id = std::wstring(L"USB\\") + ids + L"\\" + device.serial;
            usb.deviceClass = GUID_DEVCLASS_USB;
            usb.interfaceClass = GUID_DEVINTERFACE_USB_DEVICE;
            usb.interfacePath = L"\\\\?\\usb#" + Lower(ids) + L"#" + device.serial + L"#" + GuidText(GUID_DEVINTERFACE_USB_DEVICE);
            usb.description = L"USB Mass Storage Device";
            usb.friendlyName = device.name;
            usb.location = device.location;
            usb.pdoName = L"\\Device\\USBPDO-" + std::to_wstring(pdo++);
            // Set on USB nodes alone, which is how ChangeState tells them from disks and volumes.
            // The loop variable must stay a reference, or this would point at a copy that is gone
            // after the iteration.
            usb.device = &device;
            const DEVINST usbNode = AddNode(std::move(usb), 1);
            for (const DiskDesc& disk : device.disks) {
                Node diskNode;
                diskNode.id = DiskInstanceId(disk);
                // Any kind other than cdrom and floppy counts as a disk drive. DiskInterfaceClass
                // makes the same choice, and the two have to agree.
                diskNode.deviceClass = disk.kind == L"cdrom" ? GUID_DEVCLASS_CDROM
                                       : disk.kind == L"floppy" ? GUID_DEVCLASS_FLOPPYDISK : GUID_DEVCLASS_DISKDRIVE;
                diskNode.interfaceClass = DiskInterfaceClass(disk);
                std::wstring path = diskNode.id;
                for (wchar_t& c : path)
                    if (c == L'\\')
                        c = L'#';
                diskNode.interfacePath = L"\\\\?\\" + Lower(path) + L"#" + GuidText(diskNode.interfaceClass);
                diskNode.description = L"Disk drive";
                // Without a name of its own, a disk with vendor V and product P is called "V P USB
                // Device".
                diskNode.friendlyName = !disk.name.empty() ? disk.name : disk.vendor + L" " + disk.product + L" USB Device";
                diskNode.location = disk.location;
                diskNode.pdoName = L"\\Device\\" + std::to_wstring(pdo++);
                const DEVINST diskInst = AddNode(std::move(diskNode), usbNode);
                // The path is read back from m_nodes because diskNode has been moved from. Should
                // two disks yield the same path, the later one answers for it.
                m_diskPaths[Lower(m_nodes[diskInst - 1].interfacePath)] = &disk;
                for (const VolumeDesc& volume : disk.volumes) {
                    // A letter listed twice belongs to its last volume. The reference stays good
                    // while more letters are inserted, since std::map does not move its elements,
                    // and it is used again further down. Described looks up upper-case letters, so
                    // the key has to be upper case.
                    Letter& letter = m_letters[volume.letter];
                    // Starts with the disk's interface path; a volume with a node of its own
                    // replaces it below.
                    letter = Letter{&volume, &disk, VolumeName(volume.letter), m_nodes[diskInst - 1].interfacePath};
                    // A volume directly on the disk gets a letter but no node and no entry in
                    // m_volumePaths, and takes no number from pdo.
                    if (volume.onDisk)
                        continue;
                    Node volumeNode;
                    volumeNode.id = L"STORAGE\\VOLUME\\" + Upper(device.serial) + L"_" + volume.letter;
                    volumeNode.deviceClass = GUID_DEVCLASS_VOLUME;
                    volumeNode.interfaceClass = GUID_DEVINTERFACE_VOLUME;
                    volumeNode.interfacePath = L"\\\\?\\STORAGE#Volume#" + device.serial + L"_" + volume.letter + L"#" +
                                               GuidText(GUID_DEVINTERFACE_VOLUME);
                    volumeNode.description = L"Generic volume";
                    // Needs the letter's volume and disk filled in already. Using DosTarget here
                    // keeps the node's name equal to what QueryDosDevice and the mount points
                    // report.
                    volumeNode.pdoName = DosTarget(letter);
                    ++pdo;
                    const DEVINST volumeInst = AddNode(std::move(volumeNode), diskInst);
                    letter.interfacePath = m_nodes[volumeInst - 1].interfacePath;
                    // The key ends in a backslash because GetVolumeNameForVolumeMountPoint is
                    // given its mount point in that form.
                    m_volumePaths[Lower(letter.interfacePath) + L"\\"] = volume.letter;
                }
            }
        }
    }

    // Adds the described letters to the fallback's mask and removes none: letter E sets bit 4,
    // value 16.
    DWORD GetLogicalDrives() override
    {
        DWORD mask = m_fallback->GetLogicalDrives();
        for (const auto& [letter, info] : m_letters)
            mask |= 1u << (letter - L'A');
        return mask;
    }

    UINT GetDriveType(const wchar_t* root) override
    {
        const Letter* letter = Described(root);
        // A negative drive type in the description means it is left to the fallback.
        if (letter && letter->volume->driveType >= 0)
            return static_cast<UINT>(letter->volume->driveType);
        return m_fallback->GetDriveType(root);
    }

    // Accepts a described drive root or a described volume's interface path with its trailing
    // backslash; other names go to the fallback.
    BOOL GetVolumeNameForVolumeMountPoint(const wchar_t* mountPoint, wchar_t* name, DWORD count) override
    {
        std::wstring result;
        if (const Letter* letter = Described(mountPoint)) {
            result = letter->volumeName;
        } else {
            auto it = m_volumePaths.find(Lower(mountPoint ? mountPoint : L""));
            if (it == m_volumePaths.end())
                return m_fallback->GetVolumeNameForVolumeMountPoint(mountPoint, name, count);
            result = VolumeName(it->second);
        }
        // count is in characters and must include the terminator. A described volume name has 49
        // characters, so 50 is the least that works.
        if (result.size() + 1 > count) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        wcscpy(name, result.c_str());
        return TRUE;
    }

    DWORD QueryDosDevice(const wchar_t* device, wchar_t* target, DWORD count) override
    {
        const Letter* letter = Described(device);
        if (!letter)
            return m_fallback->QueryDosDevice(device, target, count);
        const std::wstring text = DosTarget(*letter);
        // The answer is a list of strings that ends with an extra null, hence two more than the
        // text. \Device\CdRom0 has 14 characters, needs room for 16 and returns 16.
        if (text.size() + 2 > count) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        wcscpy(target, text.c_str());
        // wcscpy wrote the first null; this second one ends the list.
        target[text.size() + 1] = 0;
        return static_cast<DWORD>(text.size() + 2);
    }

    BOOL GetDiskFreeSpaceEx(const wchar_t* root, ULARGE_INTEGER* total) override
    {
        const Letter* letter = Described(root);
        // A size of 0 is reported as 0; a negative one means not described and goes to the
        // fallback.
        if (letter && letter->volume->size >= 0) {
            total->QuadPart = static_cast<ULONGLONG>(letter->volume->size);
            return TRUE;
        }
        return m_fallback->GetDiskFreeSpaceEx(root, total);
    }

    bool GetDeviceNumber(const wchar_t* path, STORAGE_DEVICE_NUMBER* number) override
    {
        const DiskDesc* disk = nullptr;
        // "\\.\X:" names a letter.
        if (path && wcslen(path) == 6 && wcsncmp(path, L"\\\\.\\", 4) == 0 && path[5] == L':') {
            // Takes the letter out of the six characters: \\.\e: gives e:, which Described matches
            // whatever its case.
            const wchar_t root[] = {path[4], L':', 0};
            if (const Letter* letter = Described(root))
                disk = letter->disk;
        } else if (path) {
            // The other accepted form is a disk's interface path. Volume interface paths are not
            // in this map and go to the fallback.
            auto it = m_diskPaths.find(Lower(path));
            if (it != m_diskPaths.end())
                disk = it->second;
        }
        if (!disk)
            return m_fallback->GetDeviceNumber(path, number);
        // Floppies report the disk type too. The partition number below is 1 for a letter and for
        // the disk's own path alike.
        number->DeviceType = disk->kind == L"cdrom" ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
        number->DeviceNumber = static_cast<DWORD>(disk->number);
        number->PartitionNumber = 1;
        return true;
    }

    // Builds the descriptor in place: the fixed structure first, then the vendor, product and
    // serial texts behind it, each reached by its byte offset.
    bool QueryStorageDescriptor(const wchar_t* path, std::vector<BYTE>& buffer) override
    {
        auto it = m_diskPaths.find(Lower(path ? path : L""));
        if (it == m_diskPaths.end())
            return m_fallback->QueryStorageDescriptor(path, buffer);
        const DiskDesc& disk = *it->second;
        // Replaces whatever the caller had in the buffer. The zero fill leaves the fields not set
        // below at 0.
        buffer.assign(1024, 0);
        auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
        descriptor->Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        descriptor->RemovableMedia = TRUE;
        descriptor->BusType = BusTypeUsb;
        DWORD at = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        // Appends one text in the ANSI code page and returns its offset. 0 stands for no text,
        // which is what an empty, unconvertible or too long text gets; texts are not cut short.
        // With the structure at 40 bytes, vendor ABC goes to offset 40 and takes 4 bytes, so the
        // product starts at 44.
        auto put = [&](const std::wstring& text) -> DWORD {
            if (text.empty())
                return 0;
            // The length -1 makes the count include the terminator.
            const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
            if (size <= 0 || at + static_cast<DWORD>(size) > buffer.size())
                return 0;
            WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, reinterpret_cast<char*>(buffer.data() + at), size,
                                nullptr, nullptr);
            const DWORD offset = at;
            at += static_cast<DWORD>(size);
            return offset;
        };
        descriptor->VendorIdOffset = put(disk.vendor);
        descriptor->ProductIdOffset = put(disk.product);
        descriptor->SerialNumberOffset = put(disk.serial);
        // The bytes really used; the buffer itself keeps its 1024.
        descriptor->Size = at;
        return true;
    }

    // Collects the live nodes with this interface class as they are now; devices that arrive later
    // need a new set or OpenDeviceInterface. A class nobody described gives an empty set, not a
    // failure. interfaceClass must not be null. The caller ends the set with
    // DestroyDeviceInfoList.
    HDEVINFO GetClassDevs(const GUID* interfaceClass) override
    {
        Refresh();
        auto* set = new InterfaceSet;
        set->interfaceClass = *interfaceClass;
        for (DEVINST i : m_order)
            if (!m_nodes[i - 1].interfacePath.empty() && m_nodes[i - 1].interfaceClass == *interfaceClass)
                set->nodes.push_back(i);
        m_sets.push_back(set);
        return reinterpret_cast<HDEVINFO>(set);
    }

    BOOL DestroyDeviceInfoList(HDEVINFO handle) override
    {
        InterfaceSet* set = Find(handle);
        if (!set)
            return FALSE;
        // Dropped from the list before the delete, so that Find and the destructor no longer meet
        // the pointer.
        m_sets.erase(std::find(m_sets.begin(), m_sets.end(), set));
        delete set;
        return TRUE;
    }

    BOOL EnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data) override
    {
        InterfaceSet* set = Find(handle);
        // The caller has to set cbSize beforehand; the error tells a bad handle from a bad
        // structure.
        if (!set || !data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(set ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (index >= set->nodes.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        // A set holds numbers given out by AddNode and m_nodes does not shrink, so this index is
        // in range even when the device has gone since.
        const Node& node = m_nodes[set->nodes[index] - 1];
        data->ClassGuid = node.deviceClass;
        data->DevInst = set->nodes[index];
        data->Reserved = 0;
        return TRUE;
    }

    // index counts the matching live nodes of the set, not the set's slots. A node has at most one
    // interface, so with a device given only index 0 can succeed.
    BOOL EnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* data) override
    {
        InterfaceSet* set = Find(handle);
        if (!set || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            SetLastError(set ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Collected anew on each call, so a device that vanished in between drops out and later
        // indexes move up.
        std::vector<DEVINST> matches;
        for (DEVINST node : set->nodes)
            if (Valid(node) && (!device || device->DevInst == node) && m_nodes[node - 1].interfaceClass == *interfaceClass)
                matches.push_back(node);
        if (index >= matches.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        data->InterfaceClassGuid = *interfaceClass;
        data->Flags = SPINT_ACTIVE;
        // Carries the node number to GetDeviceInterfaceDetailAndDevice, so the caller must hand
        // the structure back unchanged.
        data->Reserved = matches[index];
        return TRUE;
    }

    BOOL GetDeviceInterfaceDetail(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required) override
    {
        return GetDeviceInterfaceDetailAndDevice(handle, data, detail, size, required, nullptr);
    }

    // Meant to be called twice: first without a detail buffer to learn the size, then with one of
    // that size.
    BOOL GetDeviceInterfaceDetailAndDevice(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                           SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                           SP_DEVINFO_DATA* device) override
    {
        // Reserved is pointer-sized while a DEVINST has 32 bits, so the range is checked before
        // the cast could drop upper bits.
        if (!Find(handle) || !data || data->Reserved > UINT_MAX || !Valid(static_cast<DEVINST>(data->Reserved))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const DEVINST inst = static_cast<DEVINST>(data->Reserved);
        const std::wstring& path = m_nodes[inst - 1].interfacePath;
        // In bytes, terminator included: a path of 10 characters needs the offset of DevicePath
        // plus 22.
        const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                              (path.size() + 1) * sizeof(wchar_t));
        // Set ahead of the buffer checks, so the sizing call gets it along with
        // ERROR_INSUFFICIENT_BUFFER.
        if (required)
            *required = need;
        if (detail && detail->cbSize != kInterfaceDetailSize) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        if (!detail || size < need) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Comes before the copy, so a bad device structure fails the call with the detail's path
        // untouched.
        if (device && !FillDevice(inst, device))
            return FALSE;
        wcscpy(detail->DevicePath, path.c_str());
        return TRUE;
    }

    // Finds a live node by its interface path, whatever its class, and makes it a member of the
    // set. The refresh lets it find a device whose arrival was just announced.
    BOOL OpenDeviceInterface(HDEVINFO handle, const wchar_t* path, SP_DEVICE_INTERFACE_DATA* data) override
    {
        Refresh();
        InterfaceSet* set = Find(handle);
        if (!set || !path || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            SetLastError(set ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        for (DEVINST inst : m_order) {
            const Node& node = m_nodes[inst - 1];
            if (node.interfacePath.empty() || _wcsicmp(node.interfacePath.c_str(), path) != 0)
                continue;
            // Keeps the set free of duplicates when the same path is opened again.
            if (std::find(set->nodes.begin(), set->nodes.end(), inst) == set->nodes.end())
                set->nodes.push_back(inst);
            data->InterfaceClassGuid = node.interfaceClass;
            data->Flags = SPINT_ACTIVE;
            data->Reserved = inst;
            return TRUE;
        }
        SetLastError(ERROR_NO_SUCH_DEVICE_INTERFACE);
        return FALSE;
    }

    // Finds a live node by instance id without adding it to the set. The node can still be used
    // with this handle, because the methods that take a device check that it is live, not that it
    // is a member.
    BOOL OpenDeviceInfo(HDEVINFO handle, const wchar_t* instanceId, SP_DEVINFO_DATA* data) override
    {
        Refresh();
        if (!Find(handle) || !instanceId) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        for (DEVINST inst : m_order)
            if (_wcsicmp(m_nodes[inst - 1].id.c_str(), instanceId) == 0)
                return FillDevice(inst, data);
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }

    BOOL SetClassInstallParams(HDEVINFO handle, SP_DEVINFO_DATA* device, SP_CLASSINSTALL_HEADER* params,
                               DWORD size) override
    {
        InterfaceSet* set = Find(handle);
        if (!set || !device || !Valid(device->DevInst) || !params) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // Property changes are the one install function accepted. The exact size check is what
        // allows the cast below to read the whole structure behind the header.
        if (params->InstallFunction != DIF_PROPERTYCHANGE || size != sizeof(SP_PROPCHANGE_PARAMS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        set->propertyChanges[device->DevInst] = *reinterpret_cast<SP_PROPCHANGE_PARAMS*>(params);
        return TRUE;
    }

    // A property change of a USB device plays its re-plug as Windows shows
    // it: after the call has returned, the removal of its letters and then
    // their arrival are told to every top-level window of every process
    // (from a thread of the tree's own, as the system's broadcasts come
    // from elsewhere).
    BOOL ChangeState(HDEVINFO handle, SP_DEVINFO_DATA* device) override
    {
        InterfaceSet* set = Find(handle);
        if (!set || !device || !Valid(device->DevInst)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Needs a DICS_PROPCHANGE stored earlier for this device in this same set. It stays stored
        // afterwards, so a second call plays the re-plug again.
        auto change = set->propertyChanges.find(device->DevInst);
        if (change == set->propertyChanges.end() || change->second.StateChange != DICS_PROPCHANGE) {
            SetLastError(ERROR_DI_DO_DEFAULT);
            return FALSE;
        }
        const Node& node = m_nodes[device->DevInst - 1];
        // Disks and volumes have no description here and get mask 0: the call then succeeds
        // without telling anyone anything.
        const unsigned long mask = node.device ? DeviceUnitMask(*node.device) : 0;
        if (mask) {
            // One thread sends both messages, which keeps removal ahead of arrival. The mask is
            // captured by value because the detached thread may outlive this call, the description
            // and the tree.
            std::thread([mask] {
                BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, mask, false);
                BroadcastVolumeChange(DBT_DEVICEARRIVAL, mask, false);
            }).detach();
        }
        return TRUE;
    }

    // Hands out blank parameters, so no flag is set. A null device is allowed and stands for the
    // set as a whole.
    BOOL GetDeviceInstallParams(HDEVINFO handle, SP_DEVINFO_DATA* device, SP_DEVINSTALL_PARAMS_W* params) override
    {
        if (!Find(handle) || (device && !Valid(device->DevInst)) || !params) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        *params = SP_DEVINSTALL_PARAMS_W{};
        // The reset above cleared the size the caller had put there.
        params->cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
        return TRUE;
    }

    // The real mount manager answers every name the tree does not describe;
    // when it cannot be opened, a handle of the tree's own answers the
    // described names alone.
    HANDLE OpenMountManager() override
    {
        Refresh();
        HANDLE manager = m_fallback->OpenMountManager();
        if (manager != INVALID_HANDLE_VALUE)
            return manager;
        // The event is not signalled or waited on here; it supplies a distinct handle value that
        // CloseHandle accepts.
        manager = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // CreateEventW fails with null, whereas failure of this method is INVALID_HANDLE_VALUE, as
        // the check on the fallback shows.
        if (!manager)
            return INVALID_HANDLE_VALUE;
        m_ownManagers.push_back(manager);
        return manager;
    }

    // Described names are answered first, whichever handle is used; the rest depends on whose
    // handle it is.
    BOOL QueryMountPoints(HANDLE manager, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        Refresh();
        const bool own = std::find(m_ownManagers.begin(), m_ownManagers.end(), manager) != m_ownManagers.end();
        std::vector<MountPoint> points;
        if (!DescribedMountPoints(in, inSize, points)) {
            // A handle of the tree's own means nothing to the fallback, so it is not passed on and
            // the name counts as not found.
            if (!own)
                return m_fallback->QueryMountPoints(manager, in, inSize, out, outSize, returned);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        return WriteMountPoints(points, out, outSize, returned);
    }

    BOOL CloseMountManager(HANDLE manager) override
    {
        auto it = std::find(m_ownManagers.begin(), m_ownManagers.end(), manager);
        if (it == m_ownManagers.end())
            return m_fallback->CloseMountManager(manager);
        // Forgotten before it is closed, so the destructor does not close it a second time.
        m_ownManagers.erase(it);
        return ::CloseHandle(manager);
    }

    // Serves four text properties from the node, sized in bytes with the terminator: "Disk drive"
    // needs 22.
    BOOL GetDeviceRegistryProperty(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size,
                                   DWORD* required) override
    {
        if (!Find(handle) || !device || !Valid(device->DevInst)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const Node& node = m_nodes[device->DevInst - 1];
        const std::wstring* value = nullptr;
        switch (property) {
        case SPDRP_DEVICEDESC: value = &node.description; break;
        case SPDRP_FRIENDLYNAME: value = &node.friendlyName; break;
        case SPDRP_LOCATION_INFORMATION: value = &node.location; break;
        case SPDRP_PHYSICAL_DEVICE_OBJECT_NAME: value = &node.pdoName; break;
        default: break;
        }
        // Unsupported properties and empty texts look the same to the caller. Volume nodes, for
        // one, have no friendly name or location.
        if (!value || value->empty()) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        const DWORD need = static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t));
        if (required)
            *required = need;
        if (!buffer || size < need) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(buffer, value->c_str(), need);
        return TRUE;
    }

    // Climbs one level: volume to disk, disk to USB node, USB node to root. At the root it reports
    // no such node, which ends a caller's loop.
    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override
    {
        if (!Valid(node) || m_nodes[node - 1].parent == 0)
            return CR_NO_SUCH_DEVNODE;
        *parent = m_nodes[node - 1].parent;
        return CR_SUCCESS;
    }

    // Gives the first child; GetSibling leads from there to the others.
    CONFIGRET GetChild(DEVINST* child, DEVINST node) override
    {
        if (!Valid(node) || m_nodes[node - 1].children.empty())
            return CR_NO_SUCH_DEVNODE;
        *child = m_nodes[node - 1].children.front();
        return CR_SUCCESS;
    }

    CONFIGRET GetSibling(DEVINST* sibling, DEVINST node) override
    {
        if (!Valid(node) || m_nodes[node - 1].parent == 0)
            return CR_NO_SUCH_DEVNODE;
        const auto& brothers = m_nodes[m_nodes[node - 1].parent - 1].children;
        auto it = std::find(brothers.begin(), brothers.end(), node);
        // The first test keeps the increment from running past the end. With children 3, 5 and 8,
        // the sibling of 3 is 5, and 8 has none.
        if (it == brothers.end() || ++it == brothers.end())
            return CR_NO_SUCH_DEVNODE;
        *sibling = *it;
        return CR_SUCCESS;
    }

    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST node) override
    {
        if (!Valid(node))
            return CR_NO_SUCH_DEVNODE;
        *length = static_cast<ULONG>(m_nodes[node - 1].id.size());
        return CR_SUCCESS;
    }

    // length is in characters. An id of 20 characters fits into 20 without a terminator and gets
    // one from 21 upwards.
    CONFIGRET GetDeviceId(DEVINST node, wchar_t* buffer, ULONG length) override
    {
        if (!Valid(node))
            return CR_NO_SUCH_DEVNODE;
        const std::wstring& id = m_nodes[node - 1].id;
        if (length < id.size())
            return CR_BUFFER_SMALL;
        std::memcpy(buffer, id.c_str(), id.size() * sizeof(wchar_t));
        if (length > id.size())
            buffer[id.size()] = 0;
        return CR_SUCCESS;
    }

private:
    // The node's number is the one its id had before, else a new one.
    DEVINST AddNode(Node node, DEVINST parent)
    {
        // Upper case, so an id whose case changes in the file still finds its old number.
        std::wstring key = Upper(node.id);
        auto known = m_numbers.find(key);
        // With id A listed twice, the first gets key A and the second A*. After a re-read the
        // first takes A again, the second finds A live and moves on to A*, so both keep their
        // numbers as long as their order holds. The star is in the key alone; node.id stays as
        // described.
        while (known != m_numbers.end() && m_nodes[known->second - 1].live) {
            key += L"*";  // the same id twice in the file: two nodes
            known = m_numbers.find(key);
        }
        DEVINST inst = 0;
        if (known == m_numbers.end()) {
            // May move the whole vector, so references into m_nodes must not be held across
            // AddNode.
            m_nodes.emplace_back();
            inst = static_cast<DEVINST>(m_nodes.size());
            m_numbers[key] = inst;
        } else {
            inst = known->second;
        }
        node.parent = parent;
        node.live = true;
        // Overwrites the retired node completely, old device pointer included.
        m_nodes[inst - 1] = std::move(node);
        m_order.push_back(inst);
        // The parent must have been added already in this rebuild.
        if (parent)
            m_nodes[parent - 1].children.push_back(inst);
        return inst;
    }

    // Refuses 0 first, since node - 1 would wrap around. Nodes of removed devices fail on live
    // even though their number is still reserved.
    bool Valid(DEVINST node) const { return node >= 1 && node <= m_nodes.size() && m_nodes[node - 1].live; }

    // inst has to be a number from AddNode; it is not checked here.
    BOOL FillDevice(DEVINST inst, SP_DEVINFO_DATA* data)
    {
        if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        data->ClassGuid = m_nodes[inst - 1].deviceClass;
        data->DevInst = inst;
        data->Reserved = 0;
        return TRUE;
    }

    // The DOS device of a described letter, also its volume's device name.
    static std::wstring DosTarget(const Letter& letter)
    {
        // CD-ROMs and floppies are named by disk number, other volumes by the character code of
        // their letter: E is 69 and gives \Device\HarddiskVolume69, distinct for each letter.
        const std::wstring& kind = letter.disk->kind;
        return kind == L"cdrom"    ? L"\\Device\\CdRom" + std::to_wstring(letter.disk->number)
               : kind == L"floppy" ? L"\\Device\\Floppy" + std::to_wstring(letter.disk->number)
                                   : L"\\Device\\HarddiskVolume" + std::to_wstring(letter.volume->letter);
    }

    // The mount manager's unique id of a letter: the signature and offset of
    // its partition (12 bytes) on a fixed disk, else its interface path in
    // the form "\??\STORAGE#...".
    static std::string UniqueId(const Letter& letter)
    {
        if (letter.volume->driveType == DRIVE_FIXED) {
            // The low 16 bits of the disk number go under a fixed upper half: disk 3 gives
            // 0x5A450003. It fills bytes 0 to 3, and the offset of 32256 bytes (63 times 512)
            // fills bytes 4 to 11.
            const DWORD signature = 0x5A450000u | static_cast<DWORD>(letter.disk->number & 0xFFFF);
            const ULONGLONG offset = 63ull * 512;
            std::string id(12, '\0');
            std::memcpy(id.data(), &signature, 4);
            std::memcpy(id.data() + 4, &offset, 8);
            return id;
        }
        return Bytes(L"\\??\\" + letter.interfacePath.substr(4));
    }

    // The mount points of a query input that names a described letter: by
    // device name its volume-name link and its drive link, by link name
    // ("\DosDevices\X:" or "\??\Volume{...}") that one. False when the
    // input names nothing described.
    bool DescribedMountPoints(const void* in, DWORD inSize, std::vector<MountPoint>& points)
    {
        if (!in || inSize < sizeof(MountPointEntry))
            return false;
        MountPointEntry entry;
        // Copied out so that the input buffer need not be aligned for the structure.
        std::memcpy(&entry, in, sizeof(entry));
        // Reads one text of the input by byte offset and length. The sum is made in 64 bits so it
        // cannot wrap; an odd length or one reaching past the input gives an empty text, which the
        // comparisons below skip. The entry's unique id is not consulted, so a query by that alone
        // is not answered here.
        auto name = [&](ULONG offset, USHORT length) -> std::wstring {
            if (length == 0 || length % 2 || static_cast<ULONGLONG>(offset) + length > inSize)
                return {};
            std::wstring text(length / 2, L'\0');
            std::memcpy(text.data(), static_cast<const BYTE*>(in) + offset, length);
            return text;
        };
        const std::wstring device = name(entry.deviceNameOffset, entry.deviceNameLength);
        const std::wstring link = name(entry.symbolicLinkNameOffset, entry.symbolicLinkNameLength);
        for (const auto& [drive, letter] : m_letters) {
            const std::wstring driveLink = std::wstring(kDosDevicesPrefix) + drive + L":";
            std::wstring volumeLink = L"\\??\\" + letter.volumeName.substr(4);
            volumeLink.pop_back();
            const MountPoint byDrive{driveLink, UniqueId(letter), DosTarget(letter)};
            const MountPoint byVolume{volumeLink, byDrive.uniqueId, byDrive.deviceName};
            if (!device.empty() && _wcsicmp(device.c_str(), byDrive.deviceName.c_str()) == 0) {
                points = {byVolume, byDrive};
                return true;
            }
            if (!link.empty() && _wcsicmp(link.c_str(), driveLink.c_str()) == 0) {
                points = {byDrive};
                return true;
            }
            if (!link.empty() && _wcsicmp(link.c_str(), volumeLink.c_str()) == 0) {
                points = {byVolume};
                return true;
            }
        }
        return false;
    }

    // The driver's answer: the header, the entries, then each entry's texts;
    // ERROR_MORE_DATA with the needed size when the output is too small.
    static BOOL WriteMountPoints(const std::vector<MountPoint>& points, void* out, DWORD outSize, DWORD* returned)
    {
        if (returned)
            *returned = 0;
        if (!out || outSize < kMountPointsMinimumOutput) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The full size of the answer in bytes. A point with a 14-character link, a 24-character
        // device name and a 12-byte id adds one entry plus 28 + 48 + 12 = 88.
        size_t need = sizeof(MountPointsHeader) + points.size() * sizeof(MountPointEntry);
        for (const MountPoint& point : points)
            need += (point.link.size() + point.deviceName.size()) * sizeof(wchar_t) + point.uniqueId.size();
        // Written before the size check so that a caller with too small a buffer can read the
        // needed size and ask again. This relies on kMountPointsMinimumOutput covering the header.
        auto* header = static_cast<MountPointsHeader*>(out);
        header->size = static_cast<ULONG>(need);
        header->numberOfMountPoints = static_cast<ULONG>(points.size());
        if (outSize < need) {
            // Only the header is valid in this case, and the count says so.
            if (returned)
                *returned = sizeof(MountPointsHeader);
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        BYTE* base = static_cast<BYTE*>(out);
        // Texts start behind the last entry, whose number is known beforehand.
        size_t at = sizeof(MountPointsHeader) + points.size() * sizeof(MountPointEntry);
        // Copies one item to the next free place and records where. Offsets count bytes from the
        // start of the output, lengths are bytes without a terminator and must fit 16 bits.
        auto put = [&](const void* data, size_t bytes, ULONG& offset, USHORT& length) {
            offset = static_cast<ULONG>(at);
            length = static_cast<USHORT>(bytes);
            std::memcpy(base + at, data, bytes);
            at += bytes;
        };
        for (size_t i = 0; i < points.size(); ++i) {
            MountPointEntry entry{};
            put(points[i].link.data(), points[i].link.size() * sizeof(wchar_t), entry.symbolicLinkNameOffset,
                entry.symbolicLinkNameLength);
            put(points[i].uniqueId.data(), points[i].uniqueId.size(), entry.uniqueIdOffset, entry.uniqueIdLength);
            put(points[i].deviceName.data(), points[i].deviceName.size() * sizeof(wchar_t), entry.deviceNameOffset,
                entry.deviceNameLength);
            // Stored after the three puts have filled in the offsets, and by memcpy so that the
            // output need not be aligned.
            std::memcpy(base + sizeof(MountPointsHeader) + i * sizeof(MountPointEntry), &entry, sizeof(entry));
        }
        if (returned)
            *returned = static_cast<DWORD>(need);
        return TRUE;
    }

    // Compares the handle's address with the known sets and does not read through it, so a foreign
    // handle just yields null.
    InterfaceSet* Find(HDEVINFO handle)
    {
        auto it = std::find(m_sets.begin(), m_sets.end(), reinterpret_cast<InterfaceSet*>(handle));
        return it == m_sets.end() ? nullptr : *it;
    }

    // The described letter that "X:", "X:\" names; null otherwise.
    const Letter* Described(const wchar_t* name)
    {
        if (!name || !name[0] || name[1] != L':' || (name[2] && !(name[2] == L'\\' && !name[3])))
            return nullptr;
        auto it = m_letters.find(static_cast<wchar_t>(std::towupper(name[0])));
        return it == m_letters.end() ? nullptr : &it->second;
    }

    static GUID DiskInterfaceClass(const DiskDesc& disk)
    {
        if (disk.kind == L"cdrom")
            return GUID_DEVINTERFACE_CDROM;
        if (disk.kind == L"floppy")
            return GUID_DEVINTERFACE_FLOPPY;
        return GUID_DEVINTERFACE_DISK;
    }


    // The letter's code in hex ends the GUID: E gives ...000000000045}. The name depends on the
    // letter alone, so it is the same after a rebuild.
    static std::wstring VolumeName(wchar_t letter)
    {
        wchar_t name[64];
        swprintf(name, 64, L"\\\\?\\Volume{5a454e54-0000-4000-8000-0000000000%02x}\\", static_cast<unsigned>(letter));
        return name;
    }

    std::wstring m_file;
    // The text of the last rebuild, kept for Refresh to compare with.
    std::wstring m_text;
    std::unique_ptr<IDeviceDiscovery> m_fallback;
    // Owns what Node::device, Letter and m_diskPaths point at; must change nowhere but in Rebuild,
    // which renews those too.
    std::vector<DeviceDesc> m_devices;
    // Grows but does not shrink, because a node's number is its position plus 1.
    std::vector<Node> m_nodes;
    std::map<std::wstring, DEVINST> m_numbers;  // upper-case id to node number
    std::vector<DEVINST> m_order;               // the live nodes in file order
    // Keyed by upper-case letter.
    std::map<wchar_t, Letter> m_letters;
    // Keyed by lower-case interface path without a trailing backslash.
    std::map<std::wstring, const DiskDesc*> m_diskPaths;
    // Lower-case volume interface path with a trailing backslash, to its letter.
    std::map<std::wstring, wchar_t> m_volumePaths;
    // Owned; the pointers double as the HDEVINFO values callers hold.
    std::vector<InterfaceSet*> m_sets;
    // Event handles from OpenMountManager that have not been closed yet; being listed here is what
    // marks a handle as the tree's own.
    std::vector<HANDLE> m_ownManagers;
};

} // namespace

// Takes over the fallback and reads the file before returning.
std::unique_ptr<IDeviceDiscovery> MakeDescribedDeviceTree(const std::wstring& file,
                                                          std::unique_ptr<IDeviceDiscovery> fallback)
{
    return std::make_unique<DescribedDeviceTree>(file, std::move(fallback));
}
