#pragma once
// The mount manager's query of mount points as its driver takes it on
// x86-64: the input is one mount-point entry naming a symbolic link or a
// device name (offsets from the start of the input), the output a header,
// one entry per mount point and the texts the entries point at (offsets
// from the start of the output). Names are UTF-16 without a terminator;
// lengths count bytes. Shared by the full adapter's mount-point manager and
// the described device tree that stands in for the driver.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>

inline constexpr wchar_t kMountPointManagerPath[] = L"\\\\.\\MountPointManager";
// Device type 'm' (0x6D), function 2, buffered, any access.
inline constexpr DWORD kIoctlMountManagerQueryPoints = CTL_CODE(0x6D, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);

struct MountPointEntry {
    ULONG symbolicLinkNameOffset;
    USHORT symbolicLinkNameLength;
    USHORT reserved1;
    ULONG uniqueIdOffset;
    USHORT uniqueIdLength;
    USHORT reserved2;
    ULONG deviceNameOffset;
    USHORT deviceNameLength;
    USHORT reserved3;
};
static_assert(sizeof(MountPointEntry) == 24, "mount point entry");
static_assert(offsetof(MountPointEntry, deviceNameOffset) == 16 && offsetof(MountPointEntry, deviceNameLength) == 20,
              "device name fields");

// The output: Size (the bytes the whole answer needs) and the count, then
// the entries. The smallest output a query accepts holds the header and one
// entry (32 bytes).
struct MountPointsHeader {
    ULONG size;
    ULONG numberOfMountPoints;
};
inline constexpr size_t kMountPointsMinimumOutput = sizeof(MountPointsHeader) + sizeof(MountPointEntry);
static_assert(kMountPointsMinimumOutput == 32, "mount points output");

// The input's name follows the fields that an input uses (22 bytes).
inline constexpr size_t kMountPointInputHeader = offsetof(MountPointEntry, deviceNameLength) + sizeof(USHORT);
static_assert(kMountPointInputHeader == 22, "mount point input header");

// "\DosDevices\X:": 14 characters, the drive letter 12 characters in.
inline constexpr wchar_t kDosDevicesPrefix[] = L"\\DosDevices\\";
inline constexpr size_t kDriveLinkBytes = 14 * sizeof(wchar_t);
