#pragma once
// A device adapter whose answers the test writes: the areas are folders
// reached through drive letters, and the re-partition, format and restart
// jobs are posted to a thread of the double's own that reports through the
// device layer's fan-out, as the real adapter's worker does. A successful
// re-partition or format wipes the area folders. Installed as the full
// adapter while it lives (the shared-notifier flag off).
#include "device/facade/DeviceNotification.h"
#include "device/facade/USBNotifier.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedAdapter : public IUSBAdapter {
public:
    ScriptedAdapter();
    ~ScriptedAdapter() override;

    // The test prefix maps P: and Q: to these folders (scripts/wine-env.sh).
    static constexpr const wchar_t* kPublicFolder = L"C:\\zentavo-areas\\public";
    static constexpr const wchar_t* kPrivateFolder = L"C:\\zentavo-areas\\private";
    // Empties both area folders.
    void WipeAreas();
    // Joins every job thread that was posted.
    void WaitIdle();

    // The script.
    std::wstring areaFolder1, areaFolder2;
    wchar_t letter1 = 0, letter2 = 0, dataLetter = 0;
    bool device = true;
    uint64_t capacity = 1024ull << 20;
    bool postJobs = true;
    bool jobSucceeds = true;
    bool jobAsksReplug = true;
    bool restartReports = true;
    int restartValue = 1;
    bool loginAnswer = true;
    // The controller's side: what it reports and the password it keeps. A
    // successful re-partition stores the new password and hint and sets the
    // area flags (public only, or public and private); with capability
    // 0x1000 the login and the password change are posted as jobs whose
    // result comes later through the fan-out.
    uint32_t capabilities = 0;
    uint32_t securityFlags = kSecPublicArea;
    int deviceIndex = 0;
    std::wstring serial = L"SCRIPTED";
    std::wstring deviceName = L"Scripted device";
    std::wstring password;
    std::wstring hint;
    uint64_t secureAreaBytes = 0;
    int maxPasswordLength = 16;
    int maxHintLength = 32;

    // What happened.
    std::mutex lock;
    std::vector<std::string> calls;
    std::wstring loginPassword;
    uint32_t repartitionSecureKB = 0;
    int repartitionMode = -1;
    std::wstring repartitionPassword, repartitionOldPassword, repartitionHint;
    std::atomic<int> wipes{0};

    USBNotifier notifier;

    // IUSBAdapter.
    bool IsWorkerReady() override { return true; }
    void SetControllerType(int) override {}
    bool EnumerateDevices(bool, IDeviceNotification*) override { return true; }
    void Release() override {}
    bool Repartition(const wchar_t* currentPassword, const wchar_t* newPassword, const wchar_t* hint,
                     uint32_t secureAreaKB, uint32_t programAreaKB, int mode) override;
    bool LowLevelFormat() override;
    bool QueryWriteProtection() override { return false; }
    bool SelectDevice(DeviceHandle) override { return true; }
    DeviceHandle GetCurrentDevice() override { return device ? 1 : 0; }
    bool ChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* newHint) override;
    bool SetPassword(const wchar_t* newPassword) override;
    bool CheckPassword(const wchar_t* typed) override;
    bool SetHint(const wchar_t* newHint) override;
    bool Login(const wchar_t* password) override;
    bool Logout() override { return true; }
    bool VerifyFinger() override { return false; }
    bool EnrollFinger(int) override { return false; }
    bool DeleteFingers(int) override { return false; }
    bool RestartDevice() override;
    int GetPartitionState() override { return 0; }
    uint32_t GetCapabilities() override { return capabilities; }
    uint32_t GetSecurityFlags() override { return device ? securityFlags : 0; }
    int GetMaxPasswordLength() override { return maxPasswordLength; }
    int GetMaxHintLength() override { return maxHintLength; }
    uint64_t GetCapacity() override { return capacity; }
    uint64_t GetSecureAreaSize() override { return secureAreaBytes; }
    uint64_t GetPublicAreaSize() override { return capacity - secureAreaBytes; }
    const wchar_t* GetHint() override { return hint.c_str(); }
    const wchar_t* GetSerialNumber() override { return serial.c_str(); }
    bool WriteSectors(uint32_t, uint32_t, const void*) override { return false; }
    bool ReadSectors(uint32_t, uint32_t, void*) override { return false; }
    uint32_t MeasureReadTime() override { return 0; }
    uint32_t MeasureWriteTime() override { return 0; }
    bool IsWriteProtected(uint16_t* state) override
    {
        if (state)
            *state = 0;
        return true;
    }
    bool SetChipMode(int) override { return false; }
    bool HasDevice() override { return device; }
    int GetDriveLetters(wchar_t*, uint32_t) override { return 0; }
    wchar_t GetAreaDriveLetter1(int) override { return device ? letter1 : 0; }
    wchar_t GetAreaDriveLetter4(int) override { return 0; }
    wchar_t GetAreaDriveLetter2(int) override { return device ? letter2 : 0; }
    wchar_t GetProgramDriveLetter(int) override { return 0; }
    wchar_t GetDataDriveLetter(int) override { return device ? dataLetter : 0; }
    const wchar_t* GetProduct(DeviceHandle) override { return L"Scripted"; }
    void ClearStringList(std::vector<std::wstring>& out) override { out.clear(); }
    int GetProductId(DeviceHandle) override { return 0; }
    const wchar_t* GetVendor(DeviceHandle) override { return L"Scripted"; }
    int GetVendorId(DeviceHandle) override { return 0; }
    const wchar_t* GetDeviceName(DeviceHandle) override { return deviceName.c_str(); }
    const wchar_t* GetInstanceId(DeviceHandle) override { return L""; }
    int GetDeviceIndex(DeviceHandle) override { return deviceIndex; }
    void QueueHostFile(const wchar_t*) override {}
    void ClearHostFiles() override {}
    bool CopyFileToArea(const wchar_t*, int) override { return false; }
    bool DeleteAreaFile(const wchar_t*, int) override { return false; }
    void RefreshShellViews() override {}
    bool AbortOperation() override { return false; }
    bool AcquireVolumes(bool) override { return true; }
    bool WriteHiddenData(const void*, int) override { return false; }
    bool ReadHiddenData(void*, int*) override { return false; }

private:
    void Record(const std::string& call);
    void PostJob(bool wipe, std::function<void()> onSuccess = {});
    // A job that only reports its result, a little later.
    void PostResult(bool success, std::function<void()> onSuccess = {});

    std::vector<std::thread> m_jobs;
};
