#pragma once
// The full adapter's questions to the Windows mount manager: the drive
// letter of a volume device and the volume interface of a drive letter.
// The manager is opened and asked through the discovery seam, so a
// described device tree answers for described sticks. Used on the thread
// that calls the adapter. Not thread-safe.
#include "device/light/DeviceDiscovery.h"

#include <optional>
#include <string>
#include <vector>

class MountPointManager {
public:
    // Opens the mount manager and keeps the thread's error of the open.
    explicit MountPointManager(IDeviceDiscovery& discovery);
    virtual ~MountPointManager();
    MountPointManager(const MountPointManager&) = delete;
    MountPointManager& operator=(const MountPointManager&) = delete;

    // The letter of the first "\DosDevices\X:" mount point of the device
    // ("\Device\HarddiskVolume3"); 0 when there is none or the query fails.
    wchar_t GetDriveLetter(const std::wstring& deviceName);
    // The unique id of the drive's first mount point as a "\\?\..." path.
    // While removable-only is set (after construction) only a
    // "\\?\Storage..." id answers; a binary id or another path is none.
    std::optional<std::wstring> GetVolumeInterfaceOfDrive(wchar_t letter);
    void SetRemovableOnly(bool removableOnly) { m_removableOnly = removableOnly; }

    // The two steps of every query: room for a name of byteCount bytes
    // after the input's 22 zero bytes (false when the name cannot be put in
    // a query), then the query into the output buffer, grown once when the
    // manager asks for more.
    bool PrepareInput(size_t byteCount);
    bool QueryPoints();

    // The error of opening the manager (0 when it is open).
    DWORD GetLastError() const { return m_error; }

private:
    // A query for one name, as a device name or as a link name.
    bool QueryName(const std::wstring& name, bool byLink);
    // The text of bytes [offset, offset + length) of the output; false when outside it.
    bool OutputText(ULONG offset, USHORT length, std::wstring& text) const;

    IDeviceDiscovery& m_discovery;
    HANDLE m_manager = INVALID_HANDLE_VALUE;
    std::vector<BYTE> m_input;
    std::vector<BYTE> m_output;
    bool m_removableOnly = true;
    DWORD m_error = 0;
};
