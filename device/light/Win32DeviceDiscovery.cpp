/*
 * Implements the discovery interface by passing its calls to the Win32, SetupAPI, configuration
 * manager and mount manager functions. The object keeps no state: device sets and mount manager
 * handles go to the caller, who has to give them back through the matching destroy or close
 * method. Only the two storage queries open and close a handle of their own. Failures are reported
 * as the system reports them, through the return value and, outside the CM calls, GetLastError.
 */
#include "device/light/DeviceDiscovery.h"

#include "device/light/DescribedTreeLibrary.h"
#include "device/light/MountManagerBlocks.h"

#include <string>

namespace {

class Win32DeviceDiscovery final : public IDeviceDiscovery {
public:
    // The leading :: matters in these wrappers: without it a method named like the API function
    // would call itself.
    DWORD GetLogicalDrives() override { return ::GetLogicalDrives(); }
    UINT GetDriveType(const wchar_t* root) override { return ::GetDriveTypeW(root); }
    // The mount point must end in a backslash, such as "C:\", and count is in characters, not
    // bytes.
    BOOL GetVolumeNameForVolumeMountPoint(const wchar_t* mountPoint, wchar_t* name, DWORD count) override
    {
        return ::GetVolumeNameForVolumeMountPointW(mountPoint, name, count);
    }
    // Here a drive is named without the backslash, as in "C:". The result is the number of
    // characters stored, 0 on failure.
    DWORD QueryDosDevice(const wchar_t* device, wchar_t* target, DWORD count) override
    {
        return ::QueryDosDeviceW(device, target, count);
    }
    BOOL GetDiskFreeSpaceEx(const wchar_t* root, ULARGE_INTEGER* total) override
    {
        // Only the total is requested. Under disk quotas it is the amount available to the calling
        // user, which can be less than the volume's size.
        return ::GetDiskFreeSpaceExW(root, nullptr, total, nullptr);
    }
    bool GetDeviceNumber(const wchar_t* path, STORAGE_DEVICE_NUMBER* number) override
    {
        // Access 0 is enough for a device query and needs no read rights on the medium; sharing
        // read and write lets the open succeed beside other users of the volume. A drive path must
        // have no trailing backslash, or it names the root directory instead of the volume.
        HANDLE file = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD returned = 0;
        const BOOL ok = ::DeviceIoControl(file, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number,
                                          sizeof(*number), &returned, nullptr);
        // Closing the handle may change the last error, so the query's own code is saved and put
        // back for the caller.
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
        return ok != FALSE;
    }
    bool QueryStorageDescriptor(const wchar_t* path, std::vector<BYTE>& buffer) override
    {
        HANDLE file = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        // The buffer is replaced only after a successful open and keeps its 1024 bytes whatever
        // the driver returns. Bytes the driver leaves alone read as zero, which also ends a text
        // that it did not terminate.
        buffer.assign(1024, 0);
        DWORD returned = 0;
        const BOOL ok = ::DeviceIoControl(file, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &returned, nullptr);
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::SetLastError(error);
        return ok != FALSE;
    }
    HDEVINFO GetClassDevs(const GUID* interfaceClass) override
    {
        // Failure is INVALID_HANDLE_VALUE, not null. A set obtained here must be released with
        // DestroyDeviceInfoList.
        return ::SetupDiGetClassDevsW(interfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    }
    BOOL DestroyDeviceInfoList(HDEVINFO set) override { return ::SetupDiDestroyDeviceInfoList(set); }
    // Callers count index up from 0 until the call fails with ERROR_NO_MORE_ITEMS, and must set
    // cbSize in data beforehand.
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) override
    {
        return ::SetupDiEnumDeviceInfo(set, index, data);
    }
    BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* data) override
    {
        return ::SetupDiEnumDeviceInterfaces(set, device, interfaceClass, index, data);
    }
    // Usually called twice: with a null detail and size 0 it fails with ERROR_INSUFFICIENT_BUFFER
    // but stores the needed bytes in required. In the second call detail->cbSize is the size of
    // the fixed structure, not of the buffer.
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                  DWORD size, DWORD* required) override
    {
        return ::SetupDiGetDeviceInterfaceDetailW(set, data, detail, size, required, nullptr);
    }
    BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size,
                                   DWORD* required) override
    {
        // The registry type is not passed back, so the caller has to know from the property
        // whether the bytes are a text, a list or a number.
        return ::SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, buffer, size, required);
    }
    CONFIGRET GetParent(DEVINST* parent, DEVINST node) override { return ::CM_Get_Parent(parent, node, 0); }
    // A node's children are walked by taking the first one here and then calling GetSibling until
    // it no longer answers CR_SUCCESS.
    CONFIGRET GetChild(DEVINST* child, DEVINST node) override { return ::CM_Get_Child(child, node, 0); }
    CONFIGRET GetSibling(DEVINST* sibling, DEVINST node) override { return ::CM_Get_Sibling(sibling, node, 0); }
    // The length leaves out the terminating null, so the buffer for GetDeviceId needs one
    // character more.
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST node) override { return ::CM_Get_Device_ID_Size(length, node, 0); }
    CONFIGRET GetDeviceId(DEVINST node, wchar_t* buffer, ULONG length) override
    {
        return ::CM_Get_Device_IDW(node, buffer, length, 0);
    }
    BOOL GetDeviceInterfaceDetailAndDevice(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                           SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* required,
                                           SP_DEVINFO_DATA* device) override
    {
        return ::SetupDiGetDeviceInterfaceDetailW(set, data, detail, size, required, device);
    }
    BOOL OpenDeviceInterface(HDEVINFO set, const wchar_t* path, SP_DEVICE_INTERFACE_DATA* data) override
    {
        return ::SetupDiOpenDeviceInterfaceW(set, path, 0, data);
    }
    BOOL OpenDeviceInfo(HDEVINFO set, const wchar_t* instanceId, SP_DEVINFO_DATA* data) override
    {
        return ::SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, data);
    }
    // Has to precede ChangeState, which acts on the parameters stored here for the device. The
    // size covers the whole structure that begins with the header.
    BOOL SetClassInstallParams(HDEVINFO set, SP_DEVINFO_DATA* device, SP_CLASSINSTALL_HEADER* params,
                               DWORD size) override
    {
        return ::SetupDiSetClassInstallParamsW(set, device, params, size);
    }
    BOOL ChangeState(HDEVINFO set, SP_DEVINFO_DATA* device) override { return ::SetupDiChangeState(set, device); }
    BOOL GetDeviceInstallParams(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DEVINSTALL_PARAMS_W* params) override
    {
        return ::SetupDiGetDeviceInstallParamsW(set, device, params);
    }
    HANDLE OpenMountManager() override
    {
        return ::CreateFileW(kMountPointManagerPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }
    BOOL QueryMountPoints(HANDLE manager, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        // DeviceIoControl needs a place for the byte count when no OVERLAPPED is given, so a
        // caller's null is replaced by this local.
        DWORD ignored = 0;
        return ::DeviceIoControl(manager, kIoctlMountManagerQueryPoints, in, inSize, out, outSize,
                                 returned ? returned : &ignored, nullptr);
    }
    BOOL CloseMountManager(HANDLE manager) override { return ::CloseHandle(manager); }
};

} // namespace

std::unique_ptr<IDeviceDiscovery> MakeWin32DeviceDiscovery()
{
    return std::make_unique<Win32DeviceDiscovery>();
}

std::unique_ptr<IDeviceDiscovery> OpenDeviceDiscovery()
{
    return OpenDescribedTreeSide<IDeviceDiscovery, CreateDescribedDeviceTreeFn>(kDescribedTreeExport,
                                                                               &MakeWin32DeviceDiscovery);
}
