#pragma once
// The device facade of this build: knows the present USB storage devices
// through the volume snapshot, follows them through the volume watcher's
// window and answers every controller operation with a fixed "no". A device
// is named by one of its drive letters. One instance per process, made by
// the first DeviceNotificationEx while the shared-notifier flag is set and
// destroyed with the last; everything runs on the thread that made it (the
// main thread). A refresh after a volume event may sleep up to 2.5 s.
#include "device/facade/IUSBAdapter.h"
#include "device/light/VolumeEnumerator.h"
#include "device/light/VolumeWatcher.h"

#include <atomic>

class DeviceNotification;

class UsbAdapterLight final : public IUSBAdapter, public ISimpleDeviceNotification {
public:
    // Makes the instance on first use; one more reference.
    static UsbAdapterLight* AcquireInstance();

    void AddSubscriber(DeviceNotification* subscriber);
    void RemoveSubscriber(DeviceNotification* subscriber);
    HWND GetWatcherWindow() const { return m_watcher.GetWindow(); }

    // ISimpleDeviceNotification: the watcher's events, heard before any window's.
    void OnDeviceArrived(DeviceHandle letter) override;
    void OnDeviceRemoved(DeviceHandle letter) override;
    bool QueryRemoveDevice(DeviceHandle) override { return true; }
    void OnDeviceEvent4(DeviceHandle) override {}

    bool IsWorkerReady() override { return true; }
    void SetControllerType(int) override {}
    bool EnumerateDevices(bool refresh, IDeviceNotification* target) override;
    void Release() override;
    bool Repartition(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t, uint32_t, int) override { return false; }
    bool LowLevelFormat() override { return false; }
    bool QueryWriteProtection() override { return false; }
    bool SelectDevice(DeviceHandle letter) override;
    DeviceHandle GetCurrentDevice() override { return m_device ? m_letter : 0; }
    bool ChangePassword(const wchar_t*, const wchar_t*, const wchar_t*) override { return false; }
    bool SetPassword(const wchar_t*) override { return false; }
    bool CheckPassword(const wchar_t*) override { return false; }
    bool SetHint(const wchar_t*) override { return false; }
    bool Login(const wchar_t*) override { return false; }
    bool Logout() override { return false; }
    bool VerifyFinger() override { return false; }
    bool EnrollFinger(int) override { return false; }
    bool DeleteFingers(int) override { return false; }
    bool RestartDevice() override { return false; }
    int GetPartitionState() override;
    uint32_t GetCapabilities() override { return 0; }
    uint32_t GetSecurityFlags() override;
    int GetMaxPasswordLength() override { return 100; }
    int GetMaxHintLength() override { return 100; }
    uint64_t GetCapacity() override;
    uint64_t GetSecureAreaSize() override { return 0; }
    uint64_t GetPublicAreaSize() override;
    const wchar_t* GetHint() override { return L""; }
    const wchar_t* GetSerialNumber() override { return m_device ? m_device->serial.c_str() : L""; }
    bool WriteSectors(uint32_t, uint32_t, const void*) override { return false; }
    bool ReadSectors(uint32_t, uint32_t, void*) override { return false; }
    uint32_t MeasureReadTime() override { return 0; }
    uint32_t MeasureWriteTime() override { return 0; }
    bool IsWriteProtected(uint16_t* state) override;
    bool SetChipMode(int) override { return false; }
    bool HasDevice() override { return m_device != nullptr; }
    // Copies at most count letters, zero-filling the rest of out up to
    // count; answers the number of letters (0 without a device).
    int GetDriveLetters(wchar_t* out, uint32_t count) override;
    wchar_t GetAreaDriveLetter1(int) override { return CurrentLetter(); }
    wchar_t GetAreaDriveLetter4(int) override { return 0; }
    wchar_t GetAreaDriveLetter2(int) override { return 0; }
    wchar_t GetProgramDriveLetter(int) override { return CurrentLetter(); }
    wchar_t GetDataDriveLetter(int) override { return CurrentLetter(); }
    const wchar_t* GetProduct(DeviceHandle) override { return m_disk ? m_disk->product.c_str() : L""; }
    void ClearStringList(std::vector<std::wstring>& out) override;
    int GetProductId(DeviceHandle) override { return m_device ? m_device->productId : 0; }
    const wchar_t* GetVendor(DeviceHandle) override { return m_disk ? m_disk->vendor.c_str() : L""; }
    int GetVendorId(DeviceHandle) override { return m_device ? m_device->vendorId : 0; }
    const wchar_t* GetDeviceName(DeviceHandle) override { return m_disk ? m_disk->friendlyName.c_str() : L""; }
    const wchar_t* GetInstanceId(DeviceHandle) override { return m_device ? m_device->interfacePath.c_str() : L""; }
    int GetDeviceIndex(DeviceHandle) override { return 1; }
    void QueueHostFile(const wchar_t*) override {}
    void ClearHostFiles() override {}
    bool CopyFileToArea(const wchar_t*, int) override { return false; }
    bool DeleteAreaFile(const wchar_t*, int) override { return false; }
    void RefreshShellViews() override { RefreshDeviceShellViews(*this); }
    bool AbortOperation() override { return true; }
    bool AcquireVolumes(bool take) override { return !take; }
    bool WriteHiddenData(const void*, int) override { return false; }
    bool ReadHiddenData(void*, int* length) override;

    VolumeEnumerator& Enumerator() { return m_enumerator; }

private:
    UsbAdapterLight();
    ~UsbAdapterLight() override;

    wchar_t CurrentLetter() const { return m_device ? m_letter : 0; }
    void ClearCurrent();
    void RefreshWithRetries();

    VolumeEnumerator m_enumerator;
    wchar_t m_letter = 0;
    UsbDeviceEntry* m_device = nullptr;
    DiskEntry* m_disk = nullptr;
    VolumeEntry* m_volume = nullptr;
    VolumeWatcher m_watcher;
    std::atomic<int> m_references{0};
};
