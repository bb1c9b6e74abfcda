#pragma once
// The one path of device I/O of the controller layer: opening volume and
// interface paths, DeviceIoControl (SCSI pass-through, FSCTL_LOCK_VOLUME,
// storage queries), FlushFileBuffers and CloseHandle, each with the form and
// error behaviour of the Win32 call it stands for (failures leave the cause
// in GetLastError). The real port is Win32; a simulated flash device stands
// in for it where the registry value HKCU\Software\Vrokmar\Zentavo\HostSim
// "DeviceTree" names a tree file and the system folder holds the tree's
// library (never linked into the program). Not thread-safe: one thread at a
// time per handle.
#include <windows.h>

#include <memory>

class IDeviceIoPort {
public:
    virtual ~IDeviceIoPort() = default;

    // CreateFileW(path, access, share, no security, disposition, flags, no template).
    virtual HANDLE OpenPath(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
    virtual BOOL Flush(HANDLE device) = 0;
    virtual BOOL Close(HANDLE device) = 0;
};

// The Win32 side.
std::unique_ptr<IDeviceIoPort> MakeWin32DeviceIoPort();
// The simulated flash devices of the described tree when the registry value
// names a tree and its library loads from the system folder, else Win32.
std::unique_ptr<IDeviceIoPort> OpenDeviceIoPort();

// The tree library's export: the simulated port over the tree file, handing
// every path and handle it does not own to fallback, which it takes over in
// every case; null only when it could not be made.
inline constexpr char kSimulatedPortExport[] = "CreateSimulatedDeviceIoPort";
using CreateSimulatedDeviceIoPortFn = IDeviceIoPort* (*)(const wchar_t* treeFile, IDeviceIoPort* fallback);
