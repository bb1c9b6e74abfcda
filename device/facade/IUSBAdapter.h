#pragma once
// The device facade: the one interface through which the windows talk to the
// companion device. A window never creates an adapter: its DeviceNotification
// holds one counted reference to the adapter the shared-notifier flag picks.
// Text results stay valid until the adapter's device list changes; a null
// text counts as empty. Letter results are 0 when there is none.
#include "device/facade/DeviceNotify.h"

#include <cstdint>
#include <string>
#include <vector>

// Capability bits (GetCapabilities).
constexpr uint32_t kCapPasswordOnSecurityPage = 0x10;
constexpr uint32_t kCapWriteProtectQuery = 0x400;
constexpr uint32_t kCapConfigOption = 0x800;
constexpr uint32_t kCapAsyncLogin = 0x1000;
constexpr uint32_t kCapAsyncLogout = 0x2000;
constexpr uint32_t kCapPasswordHint = 0x8000;
constexpr uint32_t kCapFingerprint = 0x10000;
constexpr uint32_t kCapProgramLetter = 0x20000;

// Security flags (GetSecurityFlags); the low three bits are the areas.
constexpr uint32_t kSecPublicArea = 0x1;
constexpr uint32_t kSecSecureArea = 0x2;
constexpr uint32_t kSecProgramArea = 0x4;
constexpr uint32_t kSecHasCdRom = 0x8;
constexpr uint32_t kSecNoFinger = 0x10;
constexpr uint32_t kSecNoPassword = 0x20;

class IUSBAdapter {
public:
    virtual bool IsWorkerReady() = 0;
    virtual void SetControllerType(int type) = 0;
    // Called on the thread that owns the adapter's windows.
    virtual bool EnumerateDevices(bool refresh, IDeviceNotification* target) = 0;
    // Drops one reference; the last one destroys the adapter.
    virtual void Release() = 0;
    virtual bool Repartition(const wchar_t* currentPassword, const wchar_t* newPassword, const wchar_t* hint,
                             uint32_t secureAreaKB, uint32_t programAreaKB, int mode) = 0;
    virtual bool LowLevelFormat() = 0;
    virtual bool QueryWriteProtection() = 0;
    virtual bool SelectDevice(DeviceHandle device) = 0;
    virtual DeviceHandle GetCurrentDevice() = 0;
    virtual bool ChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint) = 0;
    virtual bool SetPassword(const wchar_t* newPassword) = 0;
    virtual bool CheckPassword(const wchar_t* password) = 0;
    virtual bool SetHint(const wchar_t* hint) = 0;
    virtual bool Login(const wchar_t* password) = 0;
    virtual bool Logout() = 0;
    virtual bool VerifyFinger() = 0;
    virtual bool EnrollFinger(int finger) = 0;
    virtual bool DeleteFingers(int fingerMask) = 0;
    virtual bool RestartDevice() = 0;
    virtual int GetPartitionState() = 0;
    virtual uint32_t GetCapabilities() = 0;
    virtual uint32_t GetSecurityFlags() = 0;
    virtual int GetMaxPasswordLength() = 0;
    virtual int GetMaxHintLength() = 0;
    virtual uint64_t GetCapacity() = 0;
    virtual uint64_t GetSecureAreaSize() = 0;
    virtual uint64_t GetPublicAreaSize() = 0;
    virtual const wchar_t* GetHint() = 0;
    virtual const wchar_t* GetSerialNumber() = 0;
    virtual bool WriteSectors(uint32_t lba, uint32_t sectorCount, const void* buffer) = 0;
    virtual bool ReadSectors(uint32_t lba, uint32_t sectorCount, void* buffer) = 0;
    virtual uint32_t MeasureReadTime() = 0;
    virtual uint32_t MeasureWriteTime() = 0;
    virtual bool IsWriteProtected(uint16_t* state) = 0;
    virtual bool SetChipMode(int value) = 0;
    virtual bool HasDevice() = 0;
    // Writes the current device's letters into out; see each adapter for
    // what it answers. Callers read at most min(result, count) letters.
    virtual int GetDriveLetters(wchar_t* out, uint32_t count) = 0;
    virtual wchar_t GetAreaDriveLetter1(int reserved) = 0;
    virtual wchar_t GetAreaDriveLetter4(int reserved) = 0;
    virtual wchar_t GetAreaDriveLetter2(int reserved) = 0;
    virtual wchar_t GetProgramDriveLetter(int reserved) = 0;
    virtual wchar_t GetDataDriveLetter(int reserved) = 0;
    virtual const wchar_t* GetProduct(DeviceHandle device) = 0;
    virtual void ClearStringList(std::vector<std::wstring>& out) = 0;
    virtual int GetProductId(DeviceHandle device) = 0;
    virtual const wchar_t* GetVendor(DeviceHandle device) = 0;
    virtual int GetVendorId(DeviceHandle device) = 0;
    virtual const wchar_t* GetDeviceName(DeviceHandle device) = 0;
    virtual const wchar_t* GetInstanceId(DeviceHandle device) = 0;
    virtual int GetDeviceIndex(DeviceHandle device) = 0;
    virtual void QueueHostFile(const wchar_t* path) = 0;
    virtual void ClearHostFiles() = 0;
    virtual bool CopyFileToArea(const wchar_t* path, int value) = 0;
    virtual bool DeleteAreaFile(const wchar_t* name, int area) = 0;
    virtual void RefreshShellViews() = 0;
    virtual bool AbortOperation() = 0;
    virtual bool AcquireVolumes(bool take) = 0;
    virtual bool WriteHiddenData(const void* data, int length) = 0;
    virtual bool ReadHiddenData(void* buffer, int* length) = 0;

protected:
    virtual ~IUSBAdapter() = default;
};

// The drive letters of the adapter's current device, at most max of them,
// in the adapter's order; empty without a current device.
std::wstring CurrentDriveLetters(IUSBAdapter& adapter, uint32_t max);

// Tells the shell that the root of each of the current device's drives
// changed (up to 10 letters). Nothing without a current device.
void RefreshDeviceShellViews(IUSBAdapter& adapter);
