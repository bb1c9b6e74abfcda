// The device-tree and mount-point managers against a small tree made by
// hand: shapes that no described stick has (a volume with no USB device
// above it, a USBSTOR volume path, a lower-case "usb\" id) and the sizes of
// what reaches SetupAPI and the mount manager.
#include "device/adapter/MountPointManager.h"
#include "device/adapter/SetupDeviceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// One device node. A parent of 0 ends the chain, because GetParent fails on it just as it does for
// a number that is not in the map.
struct HandNode {
    std::wstring id;
    DEVINST parent;
    std::wstring interfacePath;  // empty: not in the interface set
};

// One object plays the whole device installer. GetClassDevs and OpenMountManager hand out its own
// address, which gives callers a handle that is neither null nor invalid; the other methods ignore
// that handle. A node's number travels in the Reserved field of the interface data:
// EnumDeviceInterfaces or OpenDeviceInterface writes it there, and the detail call reads it back
// to find the path and to fill in DevInst.
class HandMadeTree final : public IDeviceDiscovery {
public:
    // Node numbers are the map's keys; the interface set lists nodes with a path in key order.
    std::map<DEVINST, HandNode> nodes;
    // Counts failed lookups too, so a value of 0 proves that OpenDeviceInterface was not reached
    // at all.
    int interfaceOpens = 0;
    std::vector<DWORD> queryInputSizes;

    DWORD GetLogicalDrives() override { return 0; }
    UINT GetDriveType(const wchar_t*) override { return DRIVE_NO_ROOT_DIR; }
    BOOL GetVolumeNameForVolumeMountPoint(const wchar_t*, wchar_t*, DWORD) override { return FALSE; }
    DWORD QueryDosDevice(const wchar_t*, wchar_t*, DWORD) override { return 0; }
    BOOL GetDiskFreeSpaceEx(const wchar_t*, ULARGE_INTEGER*) override { return FALSE; }
    bool GetDeviceNumber(const wchar_t*, STORAGE_DEVICE_NUMBER*) override { return false; }
    bool QueryStorageDescriptor(const wchar_t*, std::vector<BYTE>&) override { return false; }
    HDEVINFO GetClassDevs(const GUID*) override { return reinterpret_cast<HDEVINFO>(this); }
    BOOL DestroyDeviceInfoList(HDEVINFO) override { return TRUE; }
    BOOL EnumDeviceInfo(HDEVINFO, DWORD, SP_DEVINFO_DATA*) override { return FALSE; }
    // The index counts only nodes that have a path: the empty-path test comes first in the
    // condition, so skipped nodes do not use it up. In MakeTree's tree, index 1 passes over nodes
    // 1, 7 and 8, drops to 0 at node 9, passes 11 and stops at node 12.
    BOOL EnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* data) override
    {
        if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        for (const auto& [inst, node] : nodes) {
            if (node.interfacePath.empty() || index-- > 0)
                continue;
            data->Reserved = inst;
            return TRUE;
        }
        // This error is SetupAPI's regular end of an enumeration, as opposed to a failed call.
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                  DWORD size, DWORD* required) override
    {
        return GetDeviceInterfaceDetailAndDevice(set, data, detail, size, required, nullptr);
    }
    // As SetupAPI: the size needed first, the x86-64 structure sizes checked.
    BOOL GetDeviceInterfaceDetailAndDevice(HDEVINFO, SP_DEVICE_INTERFACE_DATA* data,
                                           SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                           SP_DEVINFO_DATA* device) override
    {
        // The lookup throws if Reserved was not filled by one of the two methods that find an
        // interface.
        const std::wstring& path = nodes.at(static_cast<DEVINST>(data->Reserved)).interfacePath;
        // The path starts 4 bytes in, right after cbSize, and its terminator counts. A path of 16
        // characters needs 4 + 17 * 2 = 38 bytes.
        const DWORD need = static_cast<DWORD>(4 + (path.size() + 1) * sizeof(wchar_t));
        if (required)
            *required = need;
        // This test has to precede the cbSize test, since the first call of the usual pair passes
        // no buffer and wants only the required size.
        if (!detail || size < need) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // cbSize is the size of the fixed structure and not of the buffer: 4 bytes plus one
        // wchar_t, padded to 8. A caller who stores the allocated size, such as 38, is refused.
        if (detail->cbSize != 8 || (device && device->cbSize != 32)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        if (device)
            device->DevInst = static_cast<DEVINST>(data->Reserved);
        std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        return TRUE;
    }
    // No node has registry properties, which is why the enumeration test expects an empty physical
    // name for each volume.
    BOOL GetDeviceRegistryProperty(HDEVINFO, SP_DEVINFO_DATA*, DWORD, BYTE*, DWORD, DWORD*) override
    {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // The top of the tree and an unknown node get the same answer, and *parent is then left alone.
    // A walk upwards must stop on the return value.
    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override
    {
        auto it = nodes.find(node);
        if (it == nodes.end() || it->second.parent == 0)
            return CR_NO_SUCH_DEVNODE;
        *parent = it->second.parent;
        return CR_SUCCESS;
    }
    CONFIGRET GetChild(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    CONFIGRET GetSibling(DEVINST*, DEVINST) override { return CR_NO_SUCH_DEVNODE; }
    // The length excludes the terminator, as with CM_Get_Device_ID_Size, while GetDeviceId demands
    // room for it. A caller has to add one character between the two calls or it gets
    // CR_BUFFER_SMALL.
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST node) override
    {
        auto it = nodes.find(node);
        if (it == nodes.end())
            return CR_NO_SUCH_DEVNODE;
        *length = static_cast<ULONG>(it->second.id.size());
        return CR_SUCCESS;
    }
    CONFIGRET GetDeviceId(DEVINST node, wchar_t* buffer, ULONG length) override
    {
        const std::wstring& id = nodes.at(node).id;
        if (length < id.size() + 1)
            return CR_BUFFER_SMALL;
        std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(wchar_t));
        return CR_SUCCESS;
    }
    // The comparison is exact, including case and the leading "\\?\", so a path in another form is
    // found only if the manager converts it first.
    BOOL OpenDeviceInterface(HDEVINFO, const wchar_t* path, SP_DEVICE_INTERFACE_DATA* data) override
    {
        ++interfaceOpens;
        for (const auto& [inst, node] : nodes)
            if (node.interfacePath == path) {
                data->Reserved = inst;
                return TRUE;
            }
        SetLastError(ERROR_NO_SUCH_DEVICE_INTERFACE);
        return FALSE;
    }
    HANDLE OpenMountManager() override { return reinterpret_cast<HANDLE>(this); }
    // Notes the size of the input and then fails, so a drive letter lookup ends in 0. The size is
    // all that the mount manager test needs.
    BOOL QueryMountPoints(HANDLE, void*, DWORD inSize, void*, DWORD, DWORD*) override
    {
        queryInputSizes.push_back(inSize);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    BOOL CloseMountManager(HANDLE) override { return TRUE; }
};

// A 300-character USB id: too long to be taken.
const std::wstring kLongUsbId = L"USB\\VID_1234&PID_0003\\" + std::wstring(277, L'7');

// Parents refer to nodes by map key, so the chains run 9-8-7-1, 12-11-1, 13-1 and 16-15-14-1.
// Interfaces are enumerated in the order 9, 12, 13, 16, and the expected lists depend on that
// order.
HandMadeTree MakeTree()
{
    HandMadeTree tree;
    tree.nodes = {
        {1, {L"ROOT\\0", 0, L""}},
        // A volume on a disk of a PCI controller: no USB device above it.
        {7, {L"PCI\\VEN_8086&DEV_2922\\3", 1, L""}},
        {8, {L"SCSI\\DISK&VEN_ATA\\4", 7, L""}},
        {9, {L"STORAGE\\VOLUME\\1", 8, L"\\\\?\\Storage#Volume#1#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}"}},
        // A USBSTOR volume straight under its USB device.
        {11, {L"USB\\VID_1234&PID_5678\\SER1", 1, L""}},
        {12, {L"USBSTOR\\DISK&VEN_X\\SER1&0", 11, L"\\\\?\\USBSTOR#Disk&Ven_X#SER1&0#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}"}},
        // A CD-ROM interface, which is no storage volume.
        {13, {L"IDE\\CDROM\\5", 1, L"\\\\?\\IDE#CdRom#5#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}"}},
        // A volume whose parent's id is in lower case and whose grandparent's is too long.
        {14, {kLongUsbId, 1, L""}},
        {15, {L"usb\\vid_1234&pid_0002\\2", 14, L""}},
        {16, {L"STORAGE\\VOLUME\\2", 15, L"\\\\?\\STORAGE#Volume#2#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}"}},
    };
    return tree;
}

} // namespace

// Node 9 finds no USB id among 8, 7 and 1 and answers "9". Node 12 takes the id of its parent 11.
// Node 13 is left out although its path ends in the same GUID. Node 16 answers "16", because
// neither the lower-case id of 15 nor the long id of 14 is accepted.
TEST(HandMadeTree, StorageVolumesWithoutAUsbDeviceAboveAnswerTheirNodeNumber)
{
    HandMadeTree tree = MakeTree();
    SetupDeviceManager setup(tree);
    std::vector<std::pair<std::wstring, std::wstring>> volumes;
    // The old text shows that a volume without a physical name clears the output instead of
    // leaving what was there.
    std::wstring usbId, path, physicalName = L"stale";
    while (setup.NextStorageVolume(usbId, path, physicalName)) {
        volumes.emplace_back(usbId, path.substr(0, 12));
        EXPECT_EQ(physicalName, L"");
    }
    EXPECT_EQ(volumes, (std::vector<std::pair<std::wstring, std::wstring>>{
                           {L"9", L"\\\\?\\Storage#"},
                           {L"USB\\VID_1234&PID_5678\\SER1", L"\\\\?\\USBSTOR#"},
                           {L"16", L"\\\\?\\STORAGE#"}}));
}

// The two nodes differ by one character, 15 against 16, and both exist under a USB device. The
// refusal of the shorter one can therefore come only from its length.
TEST(HandMadeTree, AVolumePathOfFifteenCharactersIsAnsweredWithoutTheDeviceInstaller)
{
    HandMadeTree tree = MakeTree();
    tree.nodes[17] = {L"STORAGE\\VOLUME\\3", 11, L"\\\\?\\STORAGE#Vol"};
    tree.nodes[18] = {L"STORAGE\\VOLUME\\4", 11, L"\\\\?\\STORAGE#Volu"};
    SetupDeviceManager setup(tree);
    EXPECT_FALSE(setup.GetUsbIdOfVolume(L"\\??\\STORAGE#Vol").has_value());
    EXPECT_EQ(tree.interfaceOpens, 0);
    EXPECT_EQ(setup.GetUsbIdOfVolume(L"\\??\\STORAGE#Volu").value_or(L"none"), L"USB\\VID_1234&PID_5678\\SER1");
    EXPECT_EQ(tree.interfaceOpens, 1);
}

// A name of 32760 characters takes 65520 bytes, which fits a 16-bit length, but with the 22 bytes
// before it the input is 65542 bytes. Kept in 16 bits, that sum would become 6. A name of 40000
// characters takes 80000 bytes, which no 16-bit length can hold, so it must not be sent.
TEST(HandMadeTree, MountManagerQueriesCarryLongNamesWholeOrNotAtAll)
{
    HandMadeTree tree;
    MountPointManager mounts(tree);
    EXPECT_EQ(mounts.GetDriveLetter(std::wstring(32760, L'x')), 0);
    ASSERT_EQ(tree.queryInputSizes.size(), 1u);
    EXPECT_EQ(tree.queryInputSizes[0], 22u + 65520u) << "no 16-bit wrap of the input size";
    EXPECT_EQ(mounts.GetDriveLetter(std::wstring(40000, L'x')), 0);
    EXPECT_EQ(tree.queryInputSizes.size(), 1u) << "a name whose length does not fit 16 bits is not sent";
}
