#pragma once
// The one seam through which the volume enumerator sees the machine: the
// per-letter calls, the storage IOCTLs, SetupAPI and the configuration
// manager's tree, each with the form and error behaviour of the Win32 call
// it stands for (failures leave the cause in GetLastError). The real side is
// Win32; a described device tree stands in for it where the registry value
// HKCU\Software\Vrokmar\Zentavo\HostSim "DeviceTree" names a file and the
// system folder holds the tree's library (hostsim/devices, never linked into
// the program). One thread at a time. Beside the volume enumerator, the full
// adapter's device-tree and mount-point managers ask it (interface and
// device opens, restarts, the mount manager).
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <winioctl.h>

#include <memory>
#include <vector>

// SetupAPI's structures as the 64-bit system sizes them.
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "x86-64 SP_DEVINFO_DATA");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32, "x86-64 SP_DEVICE_INTERFACE_DATA");
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4, "path after cbSize");
// The cbSize of a detail buffer: the structure's own size, 8 on x86-64.
constexpr DWORD kInterfaceDetailSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
static_assert(kInterfaceDetailSize == 8, "x86-64 SP_DEVICE_INTERFACE_DETAIL_DATA_W");
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584, "x86-64 SP_DEVINSTALL_PARAMS_W");
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8 && sizeof(SP_PROPCHANGE_PARAMS) == 20, "class-install parameters");

class IDeviceDiscovery {
public:
    virtual ~IDeviceDiscovery() = default;

    // Called at the start of every snapshot.
    virtual void BeginScan() {}

    virtual DWORD GetLogicalDrives() = 0;
    virtual UINT GetDriveType(const wchar_t* root) = 0;
    virtual BOOL GetVolumeNameForVolumeMountPoint(const wchar_t* mountPoint, wchar_t* name, DWORD count) = 0;
    virtual DWORD QueryDosDevice(const wchar_t* device, wchar_t* target, DWORD count) = 0;
    virtual BOOL GetDiskFreeSpaceEx(const wchar_t* root, ULARGE_INTEGER* total) = 0;
    // Opens path with no access rights (sharing read and write) and sends
    // IOCTL_STORAGE_GET_DEVICE_NUMBER; false with the open's or the call's error.
    virtual bool GetDeviceNumber(const wchar_t* path, STORAGE_DEVICE_NUMBER* number) = 0;
    // IOCTL_STORAGE_QUERY_PROPERTY (StorageDeviceProperty, standard query)
    // into buffer, a STORAGE_DEVICE_DESCRIPTOR with its strings.
    virtual bool QueryStorageDescriptor(const wchar_t* path, std::vector<BYTE>& buffer) = 0;

    virtual HDEVINFO GetClassDevs(const GUID* interfaceClass) = 0;
    virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) = 0;
    virtual BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass,
                                      DWORD index, SP_DEVICE_INTERFACE_DATA* data) = 0;
    virtual BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size,
                                          DWORD* required) = 0;
    virtual BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                                           BYTE* buffer, DWORD size, DWORD* required) = 0;

    virtual CONFIGRET GetParent(DEVINST* parent, DEVINST node) = 0;
    virtual CONFIGRET GetChild(DEVINST* child, DEVINST node) = 0;
    virtual CONFIGRET GetSibling(DEVINST* sibling, DEVINST node) = 0;
    virtual CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST node) = 0;
    virtual CONFIGRET GetDeviceId(DEVINST node, wchar_t* buffer, ULONG length) = 0;

    // What the full adapter's device-tree and mount-point managers ask
    // besides; a side that does not answer them fails with
    // ERROR_CALL_NOT_IMPLEMENTED.
    // SetupDiGetDeviceInterfaceDetailW that also fills the interface's device.
    virtual BOOL GetDeviceInterfaceDetailAndDevice(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                                   SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size,
                                                   DWORD* required, SP_DEVINFO_DATA* device);
    // SetupDiOpenDeviceInterfaceW (set, path, no flags, data).
    virtual BOOL OpenDeviceInterface(HDEVINFO set, const wchar_t* path, SP_DEVICE_INTERFACE_DATA* data);
    // SetupDiOpenDeviceInfoW (set, instance id, no window, no flags, data).
    virtual BOOL OpenDeviceInfo(HDEVINFO set, const wchar_t* instanceId, SP_DEVINFO_DATA* data);
    virtual BOOL SetClassInstallParams(HDEVINFO set, SP_DEVINFO_DATA* device, SP_CLASSINSTALL_HEADER* params,
                                       DWORD size);
    // SetupDiChangeState: carries out the class-install parameters set for the device.
    virtual BOOL ChangeState(HDEVINFO set, SP_DEVINFO_DATA* device);
    virtual BOOL GetDeviceInstallParams(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DEVINSTALL_PARAMS_W* params);
    // "\\.\MountPointManager" opened for read and write with read and write
    // sharing; INVALID_HANDLE_VALUE on failure.
    virtual HANDLE OpenMountManager();
    // IOCTL_MOUNTMGR_QUERY_POINTS on a handle of OpenMountManager
    // (MountManagerBlocks.h); fails with ERROR_MORE_DATA and the needed size
    // in the output's Size when the output is too small.
    virtual BOOL QueryMountPoints(HANDLE manager, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    virtual BOOL CloseMountManager(HANDLE manager);
};

inline BOOL IDeviceDiscovery::GetDeviceInterfaceDetailAndDevice(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                                                SP_DEVICE_INTERFACE_DETAIL_DATA_W*, DWORD, DWORD*,
                                                                SP_DEVINFO_DATA*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::OpenDeviceInterface(HDEVINFO, const wchar_t*, SP_DEVICE_INTERFACE_DATA*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::OpenDeviceInfo(HDEVINFO, const wchar_t*, SP_DEVINFO_DATA*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::SetClassInstallParams(HDEVINFO, SP_DEVINFO_DATA*, SP_CLASSINSTALL_HEADER*, DWORD)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::ChangeState(HDEVINFO, SP_DEVINFO_DATA*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::GetDeviceInstallParams(HDEVINFO, SP_DEVINFO_DATA*, SP_DEVINSTALL_PARAMS_W*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline HANDLE IDeviceDiscovery::OpenMountManager()
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}
inline BOOL IDeviceDiscovery::QueryMountPoints(HANDLE, void*, DWORD, void*, DWORD, DWORD*)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
inline BOOL IDeviceDiscovery::CloseMountManager(HANDLE)
{
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// The Win32 side.
std::unique_ptr<IDeviceDiscovery> MakeWin32DeviceDiscovery();
// The described tree when the registry value names a file and its library
// loads from the system folder, else Win32.
std::unique_ptr<IDeviceDiscovery> OpenDeviceDiscovery();

// The described tree library's export (DescribedTreeLibrary.h): the tree
// read from file, asking fallback what it does not describe. It takes
// fallback over in every case and answers null only when it could not make
// the tree. The library stays loaded for the process's life.
inline constexpr char kDescribedTreeExport[] = "CreateDescribedDeviceTree";
using CreateDescribedDeviceTreeFn = IDeviceDiscovery* (*)(const wchar_t* file, IDeviceDiscovery* fallback);
