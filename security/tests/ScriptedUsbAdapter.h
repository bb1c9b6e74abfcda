#pragma once
// A scripted device adapter for the security tests: flags, capabilities and
// area letters set by the test, answers to logout, login and copies, and a
// call log that never holds a password's text. Bind() puts it in place of
// the process's adapter: every window built afterwards talks to it.
#include "device/facade/IUSBAdapter.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class USBNotifier;

class ScriptedUsbAdapter final : public IUSBAdapter {
public:
    ScriptedUsbAdapter();
    ~ScriptedUsbAdapter();

    // The script.
    uint32_t securityFlags = kSecPublicArea;
    uint64_t capacity = 0;
    uint64_t publicAreaSize = 0;
    std::wstring serial;
    std::wstring deviceName;
    uint32_t capabilities = 0;
    wchar_t areaLetter1 = 0;
    // With capability 0x2000 (logout) or 0x1000 (login) the call posts a
    // job that reports its begin and then its end with this result.
    bool logoutResult = true;
    bool copyResult = true;
    std::wstring password;          // Login succeeds with exactly this text
    std::wstring hint;
    bool present = true;
    // A file whose arrival is logged as "copy" before the next call's entry.
    std::wstring watchedFile;

    // "Logout", "Login(empty)", "Login(typed)", "CopyFileToArea(4)", "copy".
    std::vector<std::string> Log();
    // The fan-out its posted jobs report through.
    USBNotifier* Notifier() { return m_notifier.get(); }

    // Binds this adapter as the process's adapter (shared-notifier flag off)
    // until Unbind or destruction.
    void Bind();
    void Unbind();

    bool Login(const wchar_t* text) override;
    bool Logout() override;
    bool CopyFileToArea(const wchar_t* path, int area) override;
    uint32_t GetCapabilities() override { return capabilities; }
    uint32_t GetSecurityFlags() override { return securityFlags; }
    wchar_t GetAreaDriveLetter1(int) override { return areaLetter1; }
    bool HasDevice() override { return present; }
    int GetMaxPasswordLength() override { return 16; }
    const wchar_t* GetHint() override { return hint.c_str(); }
    void Release() override {}

    // The rest answers "nothing there".
    bool IsWorkerReady() override { return true; }
    void SetControllerType(int) override {}
    bool EnumerateDevices(bool, IDeviceNotification*) override { return true; }
    bool Repartition(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t, uint32_t, int) override { return false; }
    bool LowLevelFormat() override { return false; }
    bool QueryWriteProtection() override { return false; }
    bool SelectDevice(DeviceHandle) override { return false; }
    DeviceHandle GetCurrentDevice() override { return DeviceHandle{}; }
    bool ChangePassword(const wchar_t*, const wchar_t*, const wchar_t*) override { return false; }
    bool SetPassword(const wchar_t*) override { return false; }
    bool CheckPassword(const wchar_t*) override { return false; }
    bool SetHint(const wchar_t*) override { return false; }
    bool VerifyFinger() override { return false; }
    bool EnrollFinger(int) override { return false; }
    bool DeleteFingers(int) override { return false; }
    bool RestartDevice() override { return false; }
    int GetPartitionState() override { return 0; }
    int GetMaxHintLength() override { return 0; }
    uint64_t GetCapacity() override { return capacity; }
    uint64_t GetSecureAreaSize() override { return 0; }
    uint64_t GetPublicAreaSize() override { return publicAreaSize; }
    const wchar_t* GetSerialNumber() override { return serial.c_str(); }
    bool WriteSectors(uint32_t, uint32_t, const void*) override { return false; }
    bool ReadSectors(uint32_t, uint32_t, void*) override { return false; }
    uint32_t MeasureReadTime() override { return 0; }
    uint32_t MeasureWriteTime() override { return 0; }
    bool IsWriteProtected(uint16_t*) override { return false; }
    bool SetChipMode(int) override { return false; }
    int GetDriveLetters(wchar_t*, uint32_t) override { return 0; }
    wchar_t GetAreaDriveLetter4(int) override { return 0; }
    wchar_t GetAreaDriveLetter2(int) override { return 0; }
    wchar_t GetProgramDriveLetter(int) override { return 0; }
    wchar_t GetDataDriveLetter(int) override { return 0; }
    const wchar_t* GetProduct(DeviceHandle) override { return L""; }
    void ClearStringList(std::vector<std::wstring>& out) override { out.clear(); }
    int GetProductId(DeviceHandle) override { return 0; }
    const wchar_t* GetVendor(DeviceHandle) override { return L""; }
    int GetVendorId(DeviceHandle) override { return 0; }
    const wchar_t* GetDeviceName(DeviceHandle) override { return deviceName.c_str(); }
    const wchar_t* GetInstanceId(DeviceHandle) override { return L""; }
    int GetDeviceIndex(DeviceHandle) override { return -1; }
    void QueueHostFile(const wchar_t*) override {}
    void ClearHostFiles() override {}
    bool DeleteAreaFile(const wchar_t*, int) override { return false; }
    void RefreshShellViews() override {}
    bool AbortOperation() override { return false; }
    bool AcquireVolumes(bool) override { return false; }
    bool WriteHiddenData(const void*, int) override { return false; }
    bool ReadHiddenData(void*, int*) override { return false; }

private:
    void Record(std::string entry);
    void NoteWatchedFile();
    bool Post(bool result);
    void JoinJobs();

    std::mutex m_lock;
    std::vector<std::string> m_log;
    bool m_watchedSeen = false;
    bool m_bound = false;
    std::unique_ptr<USBNotifier> m_notifier;
    std::vector<std::thread> m_jobs;
};
