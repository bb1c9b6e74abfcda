#include "hostsim/devices/DescribedDeviceTree.h"

#include "hostsim/devices/DeviceTreeText.h"

#include <cwctype>
#include <initguid.h>
#include <devguid.h>
#include <usbiodef.h>
#include <ntddstor.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using namespace hostsim;

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring GuidText(const GUID& g)
{
    wchar_t text[64];
    swprintf(text, 64, L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned long>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
    return text;
}

// One node of the described configuration-manager tree (DEVINST = index + 1).
struct Node {
    std::wstring id;
    DEVINST parent = 0;
    std::vector<DEVINST> children;
    GUID deviceClass{};
    GUID interfaceClass{};
    std::wstring interfacePath;  // empty: no interface
    std::wstring description, friendlyName, location, pdoName;
};

// One described letter of a present device.
struct Letter {
    const VolumeDesc* volume = nullptr;
    const DiskDesc* disk = nullptr;
    std::wstring volumeName;
};

struct InterfaceSet {
    GUID interfaceClass{};
    std::vector<DEVINST> nodes;
};

class DescribedDeviceTree final : public IDeviceDiscovery {
public:
    DescribedDeviceTree(std::wstring file, std::unique_ptr<IDeviceDiscovery> fallback)
        : m_file(std::move(file)), m_fallback(std::move(fallback))
    {
        BeginScan();
    }

    ~DescribedDeviceTree() override
    {
        for (InterfaceSet* set : m_sets)
            delete set;
    }

    void BeginScan() override
    {
        m_devices = ParseDeviceTree(ReadTreeFile(m_file));
        m_nodes.clear();
        m_letters.clear();
        m_diskPaths.clear();
        m_volumePaths.clear();
        Node root;
        root.id = L"ROOT\\HOSTSIM\\0000";
        m_nodes.push_back(root);
        int pdo = 1;
        for (const DeviceDesc& device : m_devices) {
            if (!device.present)
                continue;
            wchar_t ids[32];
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
            const DEVINST usbNode = AddNode(std::move(usb), 1);
            for (const DiskDesc& disk : device.disks) {
                Node diskNode;
                diskNode.id = DiskInstanceId(disk);
                diskNode.deviceClass = disk.kind == L"cdrom" ? GUID_DEVCLASS_CDROM
                                       : disk.kind == L"floppy" ? GUID_DEVCLASS_FLOPPYDISK : GUID_DEVCLASS_DISKDRIVE;
                diskNode.interfaceClass = DiskInterfaceClass(disk);
                std::wstring path = diskNode.id;
                for (wchar_t& c : path)
                    if (c == L'\\')
                        c = L'#';
                diskNode.interfacePath = L"\\\\?\\" + Lower(path) + L"#" + GuidText(diskNode.interfaceClass);
                diskNode.description = L"Disk drive";
                diskNode.friendlyName = !disk.name.empty() ? disk.name : disk.vendor + L" " + disk.product + L" USB Device";
                diskNode.location = disk.location;
                diskNode.pdoName = L"\\Device\\" + std::to_wstring(pdo++);
                const DEVINST diskInst = AddNode(std::move(diskNode), usbNode);
                m_diskPaths[Lower(m_nodes[diskInst - 1].interfacePath)] = &disk;
                for (const VolumeDesc& volume : disk.volumes) {
                    Letter letter{&volume, &disk, VolumeName(volume.letter)};
                    m_letters[volume.letter] = letter;
                    if (volume.onDisk)
                        continue;
                    Node volumeNode;
                    volumeNode.id = L"STORAGE\\VOLUME\\" + Upper(device.serial) + L"_" + volume.letter;
                    volumeNode.deviceClass = GUID_DEVCLASS_VOLUME;
                    volumeNode.interfaceClass = GUID_DEVINTERFACE_VOLUME;
                    volumeNode.interfacePath = L"\\\\?\\STORAGE#Volume#" + device.serial + L"_" + volume.letter + L"#" +
                                               GuidText(GUID_DEVINTERFACE_VOLUME);
                    volumeNode.description = L"Generic volume";
                    volumeNode.pdoName = L"\\Device\\HarddiskVolume" + std::to_wstring(pdo++);
                    const DEVINST volumeInst = AddNode(std::move(volumeNode), diskInst);
                    m_volumePaths[Lower(m_nodes[volumeInst - 1].interfacePath) + L"\\"] = volume.letter;
                }
            }
        }
    }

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
        if (letter && letter->volume->driveType >= 0)
            return static_cast<UINT>(letter->volume->driveType);
        return m_fallback->GetDriveType(root);
    }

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
        const std::wstring& kind = letter->disk->kind;
        std::wstring text = kind == L"cdrom"    ? L"\\Device\\CdRom" + std::to_wstring(letter->disk->number)
                            : kind == L"floppy" ? L"\\Device\\Floppy" + std::to_wstring(letter->disk->number)
                                                : L"\\Device\\HarddiskVolume" + std::to_wstring(letter->volume->letter);
        if (text.size() + 2 > count) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        wcscpy(target, text.c_str());
        target[text.size() + 1] = 0;
        return static_cast<DWORD>(text.size() + 2);
    }

    BOOL GetDiskFreeSpaceEx(const wchar_t* root, ULARGE_INTEGER* total) override
    {
        const Letter* letter = Described(root);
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
            const wchar_t root[] = {path[4], L':', 0};
            if (const Letter* letter = Described(root))
                disk = letter->disk;
        } else if (path) {
            auto it = m_diskPaths.find(Lower(path));
            if (it != m_diskPaths.end())
                disk = it->second;
        }
        if (!disk)
            return m_fallback->GetDeviceNumber(path, number);
        number->DeviceType = disk->kind == L"cdrom" ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
        number->DeviceNumber = static_cast<DWORD>(disk->number);
        number->PartitionNumber = 1;
        return true;
    }

    bool QueryStorageDescriptor(const wchar_t* path, std::vector<BYTE>& buffer) override
    {
        auto it = m_diskPaths.find(Lower(path ? path : L""));
        if (it == m_diskPaths.end())
            return m_fallback->QueryStorageDescriptor(path, buffer);
        const DiskDesc& disk = *it->second;
        buffer.assign(1024, 0);
        auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
        descriptor->Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        descriptor->RemovableMedia = TRUE;
        descriptor->BusType = BusTypeUsb;
        DWORD at = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        auto put = [&](const std::wstring& text) -> DWORD {
            if (text.empty())
                return 0;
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
        descriptor->Size = at;
        return true;
    }

    HDEVINFO GetClassDevs(const GUID* interfaceClass) override
    {
        auto* set = new InterfaceSet;
        set->interfaceClass = *interfaceClass;
        for (DEVINST i = 1; i <= m_nodes.size(); ++i)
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
        m_sets.erase(std::find(m_sets.begin(), m_sets.end(), set));
        delete set;
        return TRUE;
    }

    BOOL EnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data) override
    {
        InterfaceSet* set = Find(handle);
        if (!set || !data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(set ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (index >= set->nodes.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        const Node& node = m_nodes[set->nodes[index] - 1];
        data->ClassGuid = node.deviceClass;
        data->DevInst = set->nodes[index];
        data->Reserved = 0;
        return TRUE;
    }

    BOOL EnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* data) override
    {
        InterfaceSet* set = Find(handle);
        if (!set || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            SetLastError(set ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        std::vector<DEVINST> matches;
        for (DEVINST node : set->nodes)
            if ((!device || device->DevInst == node) && m_nodes[node - 1].interfaceClass == *interfaceClass)
                matches.push_back(node);
        if (index >= matches.size()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        data->InterfaceClassGuid = *interfaceClass;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = matches[index];
        return TRUE;
    }

    BOOL GetDeviceInterfaceDetail(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required) override
    {
        if (!Find(handle) || !data || data->Reserved == 0 || data->Reserved > m_nodes.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const std::wstring& path = m_nodes[data->Reserved - 1].interfacePath;
        const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                              (path.size() + 1) * sizeof(wchar_t));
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
        wcscpy(detail->DevicePath, path.c_str());
        return TRUE;
    }

    BOOL GetDeviceRegistryProperty(HDEVINFO handle, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size,
                                   DWORD* required) override
    {
        if (!Find(handle) || !device || device->DevInst == 0 || device->DevInst > m_nodes.size()) {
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

    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override
    {
        if (!Valid(node) || m_nodes[node - 1].parent == 0)
            return CR_NO_SUCH_DEVNODE;
        *parent = m_nodes[node - 1].parent;
        return CR_SUCCESS;
    }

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
    DEVINST AddNode(Node node, DEVINST parent)
    {
        node.parent = parent;
        m_nodes.push_back(std::move(node));
        const DEVINST inst = static_cast<DEVINST>(m_nodes.size());
        m_nodes[parent - 1].children.push_back(inst);
        return inst;
    }

    bool Valid(DEVINST node) const { return node >= 1 && node <= m_nodes.size(); }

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


    static std::wstring VolumeName(wchar_t letter)
    {
        wchar_t name[64];
        swprintf(name, 64, L"\\\\?\\Volume{5a454e54-0000-4000-8000-0000000000%02x}\\", static_cast<unsigned>(letter));
        return name;
    }

    std::wstring m_file;
    std::unique_ptr<IDeviceDiscovery> m_fallback;
    std::vector<DeviceDesc> m_devices;
    std::vector<Node> m_nodes;
    std::map<wchar_t, Letter> m_letters;
    std::map<std::wstring, const DiskDesc*> m_diskPaths;
    std::map<std::wstring, wchar_t> m_volumePaths;
    std::vector<InterfaceSet*> m_sets;
};

} // namespace

std::unique_ptr<IDeviceDiscovery> MakeDescribedDeviceTree(const std::wstring& file,
                                                          std::unique_ptr<IDeviceDiscovery> fallback)
{
    return std::make_unique<DescribedDeviceTree>(file, std::move(fallback));
}
