#pragma once
// Security attributes for everything the program creates on the device: a
// NULL DACL gives everyone full access, so the device works on any PC.
// One process-wide object; the letters are set by the start-up once the
// device's drive letters are known and read from any thread afterwards.
#include <windows.h>

#include <atomic>

class DeviceSecurity {
public:
    static DeviceSecurity& Instance();

    // True when the volume of the path's drive letter keeps ACLs (NTFS yes, FAT no).
    static bool IsAclVolume(const wchar_t* path);

    // The device attributes for a path on the device's program or data drive
    // of an ACL volume; NULL elsewhere (the file keeps default security).
    SECURITY_ATTRIBUTES* GetAttributes(const wchar_t* path);
    // Gives an existing file or folder on the device a NULL DACL; a Windows
    // error code, ERROR_SUCCESS when there was nothing to do.
    DWORD ApplyNullDacl(const wchar_t* path) const;

    void SetProgramDriveLetter(wchar_t letter) { m_programDriveLetter = letter; }
    void SetDataDriveLetter(wchar_t letter) { m_dataDriveLetter = letter; }
    wchar_t GetProgramDriveLetter() const { return m_programDriveLetter; }
    wchar_t GetDataDriveLetter() const { return m_dataDriveLetter; }
    bool IsValid() const { return m_valid; }

    DeviceSecurity();
    DeviceSecurity(const DeviceSecurity&) = delete;
    DeviceSecurity& operator=(const DeviceSecurity&) = delete;

private:
    bool IsOnDevice(const wchar_t* path) const;

    bool m_valid = false;
    SECURITY_ATTRIBUTES m_attributes{};
    SECURITY_DESCRIPTOR m_descriptor{};
    std::atomic<wchar_t> m_programDriveLetter{L'_'};
    std::atomic<wchar_t> m_dataDriveLetter{L'_'};
};

// Space in KiB that the program keeps back on the device (20 MiB).
inline unsigned GetReservedDeviceSpaceKB() { return 20480; }
