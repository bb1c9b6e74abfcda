#pragma once
// The full device adapter: drives the flash controller of the companion
// device through one chip manager that runs its long commands on a worker
// thread of its own. An operation posts a job to the worker as a thread
// message; a waiting operation pumps the caller's messages until the job's
// reply, which carries the job's sequence number, so a late reply of an
// earlier job is never taken for it. Volume events and the direct queries
// run on the thread that enumerated the devices; the records and the
// re-plug state are guarded by one lock shared with the worker.
#include "device/adapter/DeviceHandleWatcher.h"
#include "device/adapter/DeviceRecordMap.h"
#include "device/adapter/MountPointManager.h"
#include "device/adapter/SetupDeviceManager.h"
#include "device/chipsets/ChipManagerFactory.h"
#include "device/facade/IUSBAdapter.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/InfoManager.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// One chip job's block: made by the posting thread, owned by the worker once
// posted and freed there after the job. The passwords are wiped when it goes.
struct ChipJobParams {
    std::wstring s0;  // new password
    std::wstring s1;  // current or old password
    std::wstring s2;  // hint
    std::wstring s3;  // host file path
    void* buffer = nullptr;
    uint32_t secureAreaKB = 0;
    uint32_t programAreaKB = 0;
    uint32_t lba = 0;
    uint32_t count = 0;
    uint32_t value = 0;
    DWORD callerThread = 0;  // 0: no reply
    uint32_t sequence = 0;   // carried back in the reply
    ~ChipJobParams();
};

inline constexpr UINT kAdapterReplyMessage = WM_USER + 1;
inline constexpr UINT kAdapterJobMessage = WM_USER + 2;
inline constexpr WPARAM kDeviceJobBase = 0x10100000;
inline constexpr WPARAM kChipJobBase = 0x110F0000;
inline constexpr DWORD kWorkerStackBytes = 16384;
inline constexpr DWORD kWorkerStopWaitMs = 1000;
// How often a repartition asks whether to try taking the volumes again.
inline constexpr int kAcquireVolumeTries = 10;

// The outside pieces an adapter works with; tests give their own.
struct USBAdapterParts {
    std::unique_ptr<IDeviceIoPort> port;
    std::unique_ptr<IDeviceDiscovery> discovery;
    ISleeper* sleeper = nullptr;
};

class USBAdapter final : public IUSBAdapter, public IVolumeEventTarget {
public:
    // The one instance, made on first use (with the simulated or real
    // devices as the registry says); one more reference.
    static USBAdapter* AcquireInstance();
    // Makes the one instance over the given parts when there is none yet.
    static USBAdapter* AcquireInstance(USBAdapterParts parts);
    static USBAdapter* Instance();
    // Makes the full adapter reachable for the windows' notifications.
    static void RegisterFullAdapterLink();

    USBNotifier& Notifier() { return m_notifier; }
    HANDLE WorkerThread() const { return m_thread; }
    DWORD WorkerThreadId() const { return m_threadId; }
    DeviceRecordMap& Records() { return m_records; }

    // Pumps the calling thread's messages until the reply of the job with
    // that sequence number; 0 when the worker ends first. A quit message met
    // meanwhile is posted again afterwards.
    int WaitForReply(uint32_t sequence);
    int PostDeviceJob(int n, bool wait);
    ChipJobParams* NewChipJobParams();

    // IUSBAdapter
    bool IsWorkerReady() override;
    void SetControllerType(int type) override;
    bool EnumerateDevices(bool refresh, IDeviceNotification* target) override;
    void Release() override;
    bool Repartition(const wchar_t* currentPassword, const wchar_t* newPassword, const wchar_t* hint,
                     uint32_t secureAreaKB, uint32_t programAreaKB, int mode) override;
    bool LowLevelFormat() override;
    bool QueryWriteProtection() override;
    bool SelectDevice(DeviceHandle device) override;
    DeviceHandle GetCurrentDevice() override;
    bool ChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint) override;
    bool SetPassword(const wchar_t* newPassword) override;
    bool CheckPassword(const wchar_t* password) override;
    bool SetHint(const wchar_t* hint) override;
    bool Login(const wchar_t* password) override;
    bool Logout() override;
    bool VerifyFinger() override;
    bool EnrollFinger(int finger) override;
    bool DeleteFingers(int fingerMask) override;
    bool RestartDevice() override;
    int GetPartitionState() override;
    uint32_t GetCapabilities() override;
    uint32_t GetSecurityFlags() override;
    int GetMaxPasswordLength() override;
    int GetMaxHintLength() override;
    uint64_t GetCapacity() override;
    uint64_t GetSecureAreaSize() override;
    uint64_t GetPublicAreaSize() override;
    const wchar_t* GetHint() override;
    const wchar_t* GetSerialNumber() override;
    bool WriteSectors(uint32_t lba, uint32_t sectorCount, const void* buffer) override;
    bool ReadSectors(uint32_t lba, uint32_t sectorCount, void* buffer) override;
    uint32_t MeasureReadTime() override;
    uint32_t MeasureWriteTime() override;
    bool IsWriteProtected(uint16_t* state) override;
    bool SetChipMode(int value) override;
    bool HasDevice() override;
    int GetDriveLetters(wchar_t* out, uint32_t count) override;
    wchar_t GetAreaDriveLetter1(int reserved) override;
    wchar_t GetAreaDriveLetter4(int reserved) override;
    wchar_t GetAreaDriveLetter2(int reserved) override;
    wchar_t GetProgramDriveLetter(int reserved) override;
    wchar_t GetDataDriveLetter(int reserved) override;
    const wchar_t* GetProduct(DeviceHandle device) override;
    void ClearStringList(std::vector<std::wstring>& out) override;
    int GetProductId(DeviceHandle device) override;
    const wchar_t* GetVendor(DeviceHandle device) override;
    int GetVendorId(DeviceHandle device) override;
    const wchar_t* GetDeviceName(DeviceHandle device) override;
    const wchar_t* GetInstanceId(DeviceHandle device) override;
    int GetDeviceIndex(DeviceHandle device) override;
    void QueueHostFile(const wchar_t* path) override;
    void ClearHostFiles() override;
    bool CopyFileToArea(const wchar_t* path, int value) override;
    bool DeleteAreaFile(const wchar_t* name, int area) override;
    void RefreshShellViews() override;
    bool AbortOperation() override;
    bool AcquireVolumes(bool take) override;
    bool WriteHiddenData(const void* data, int length) override;
    bool ReadHiddenData(void* buffer, int* length) override;

    // IVolumeEventTarget (the watcher's window, on its thread)
    int OnVolumeArrived(wchar_t letter) override;
    void OnVolumeRemoved(wchar_t letter) override;
    bool QueryRemoveCurrent() override;

    // Milliseconds of the given reads (writes) of sectors from sector 0; 0
    // when one fails or there is no manager. Writes put back what was read.
    uint32_t TimeReads(uint32_t sectors, uint32_t rounds);
    uint32_t TimeWrites(uint32_t sectors, uint32_t rounds);

private:
    explicit USBAdapter(USBAdapterParts parts);
    ~USBAdapter();

    static DWORD WINAPI ThreadMain(void* self);
    bool RunDeviceJob(WPARAM job, LPARAM param);
    void RunChipJob(WPARAM job, ChipJobParams* params);
    bool AnswerReplug(long result);
    void FinishRestart();
    bool PostChipJob(int n, ChipJobParams* params, bool wait, int* reply);
    bool ChipOperation(int n, bool wait, const std::function<void(ChipJobParams&)>& fill);
    // The manager once its chip is open; null otherwise.
    GenericUSBManager* OpenedManager();
    GenericUSBManager* Manager();

    bool ScanVolumes();
    // Opens the volume by its drive path, as every controller command does.
    bool IdentifyVolume(wchar_t letter, USBDeviceRecord* record);
    bool SelectRecord(USBDeviceRecord* record);
    bool CreateFingerprintDevice(int type);
    void ReleaseChipManager();
    bool EnsureChipOpen();
    wchar_t AreaDriveLetter(int x, int area);
    USBDeviceRecord* RecordOf(DeviceHandle device);
    DeviceHandle CurrentHandle();

    // Outside pieces, made before everything that uses them.
    std::unique_ptr<IDeviceIoPort> m_port;
    std::unique_ptr<IDeviceDiscovery> m_discovery;
    ISleeper& m_sleeper;

    USBNotifier m_notifier;
    DeviceHandleWatcher m_watcher;
    std::optional<std::wstring> m_restartId;
    SetupDeviceManager m_setup;
    MountPointManager m_mounts;
    InfoManager m_info;
    ChipManagerFactory m_factory;
    ChipManagerSlot* m_holder = nullptr;
    DeviceRecordMap m_records;
    std::unique_ptr<FileManager> m_files;
    USBDeviceRecord* m_current = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_ready = nullptr;
    uint32_t m_restartCount = 0;
    uint32_t m_references = 0;
    bool m_restartPending = false;
    bool m_chipOpened = false;

    // Guards the records, the current record and the re-plug state.
    std::recursive_mutex m_lock;
    std::atomic<uint32_t> m_sequence{0};
    std::wstring m_text;  // the last text answered by a query
};
