#pragma once
// The base of every chip manager: the contract the full adapter drives (the
// 37 operations, in the order of this class's virtual table, with the
// defaults a family keeps unless it overrides them), sector I/O by READ(10)
// and WRITE(10), the standard queries, the write-protection tests and the
// low-level format. Runs on the adapter's worker thread, except the direct
// queries (GetHint, GetSerial, GetCapabilities, GetSecurityFlags,
// GetPartitionState, the length limits, Abort, hidden data), which read
// members only or call Open. Not thread-safe.
#include "device/fat/FatFormatter.h"
#include "device/fat/IScsiIo.h"
#include "device/scsi/BaseManager.h"
#include "device/scsi/ChipTraits.h"

#include <string>

class FileManager;

// The areas of a partitioned device, also the low bits of the security flags.
enum ChipArea : int { kAreaPublic = 1, kAreaSecure = 2, kAreaCd = 4 };

inline constexpr long kChipDone = 0;
inline constexpr long kChipDoneReplug = 1;
inline constexpr long kChipFailed = static_cast<long>(0x80004005);

class GenericUSBManager : public BaseManager, public IScsiIo {
public:
    static constexpr DWORD kFormatPollMs = 500;
    static constexpr int kFormatProgressSteps = 200;
    static constexpr int kWaitReadyTries = 25;
    static constexpr DWORD kWaitReadyPauseMs = 200;

    GenericUSBManager(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~GenericUSBManager() override;

    // Also hands the notifier to the formatter.
    void SetNotifier(IoJobNotifier* notifier) override;
    void PrepareCommand(bool dataIn, bool clearData) override;
    uint32_t MapSenseToResult(uint32_t sense) override { return MapSense(m_traits.sense, sense); }

    virtual bool Login(const std::wstring& password, int flag);
    virtual bool Logout(int flag);
    virtual bool Open();
    virtual bool SetProductText(const std::wstring& text);
    virtual bool SetVendorText(const std::wstring& text);
    virtual bool SetSerialNumber(const std::wstring& text);
    virtual bool SetExtraText(const std::wstring& text);
    virtual bool SetPassword(const std::wstring& password);
    virtual bool SetHint(const std::wstring& hint);
    virtual std::wstring GetHint() { return m_hint; }
    virtual std::wstring GetSerial() { return m_serial; }
    virtual bool VerifyFinger() { return false; }
    virtual bool EnrollFinger(int) { return false; }
    virtual bool DeleteFingers(uint32_t) { return false; }
    // kChipDone, kChipDoneReplug or kChipFailed.
    virtual long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                             const std::wstring& hint, uint64_t secureBytes, uint64_t cdBytes, int mode);
    // 0 with the answer in result, or kChipFailed.
    virtual long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result);
    virtual long IsVolumeSecure(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result);
    virtual long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result);
    virtual int GetPartitionState() { return 1; }
    virtual bool IsPartitioned() { return true; }
    virtual bool SetChipMode(int) { return true; }
    virtual uint32_t GetCapabilities() { return m_traits.capabilities; }
    virtual int AreaToPartitionIndex(int area);
    virtual int GetMaxPasswordLength() { return m_traits.maxPasswordLength; }
    virtual int GetMaxHintLength() { return m_traits.maxHintLength; }
    virtual uint32_t GetSecurityFlags();
    virtual bool LowLevelFormat(bool notifyDone);
    virtual bool WriteHiddenData(const void*, uint32_t) { return false; }
    virtual bool ReadHiddenData(void*, uint32_t& length)
    {
        length = 0;
        return false;
    }
    virtual bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                const std::wstring& hint);
    virtual bool ReadCapacity(uint32_t& lastLba, uint32_t& blockLength) { return SendReadCapacity(lastLba, blockLength); }

    // IScsiIo: 512-byte sectors, CDB length 16, time-out 16 s, not silent.
    bool WriteSectors(uint32_t lba, uint32_t count, const void* buffer) override;
    bool WriteBufferedSectors(uint32_t lba, uint32_t count) override;
    bool ReadSectors(uint32_t lba, uint32_t count, void* buffer) override;
    bool ReadBufferedSectors(uint32_t lba, uint32_t count) override;
    uint8_t* GetTransferBuffer() override { return Data(); }

    bool IsOpen() const { return m_opened; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t SecureSize() const { return m_secureSize; }
    uint64_t CdSize() const { return m_cdSize; }
    bool IsLoggedIn() const { return m_loggedIn; }
    const ChipTraits& Traits() const { return m_traits; }
    // The adapter's queue of host files, bound to this manager's sector I/O.
    void SetFileManager(FileManager* files) { m_files = files; }

    bool CheckMedium();
    bool SendReadCapacity(uint32_t& lastLba, uint32_t& blockLength);
    bool LockVolume();
    bool FlushVolume();
    bool ReportStep(int steps);
    bool WaitReady();
    // MODE SENSE(6), four bytes: protected when the device-specific
    // parameter (byte 2) has its top bit.
    bool IsWriteProtected(bool& writeProtected);
    bool QueryWriteProtection();
    bool TestUnitReady();
    bool FormatUnit();
    bool ReadModeHeader(uint32_t& header);
    bool GetFormatProgress(uint16_t& progress);
    bool CheckPassword(const std::wstring& password);
    bool ChangePasswordChecked(const std::wstring& oldPassword, const std::wstring& newPassword,
                               const std::wstring& hint);

protected:
    // ChangePassword of ST and OTI (and the default): log in with the old
    // password unless logged in, then the new password and the hint.
    bool ChangePasswordRuleC(const std::wstring& oldPassword, const std::wstring& newPassword,
                             const std::wstring& hint);
    bool Transfer(bool write, bool direct, uint32_t lba, uint32_t count, void* buffer);

    const ChipTraits& m_traits;
    FatFormatter m_formatter;
    FileManager* m_files = nullptr;
    bool m_opened = false;
    uint64_t m_capacity = 0;
    uint64_t m_secureSize = 0;
    uint64_t m_cdSize = 0;
    uint16_t m_version[2] = {};
    std::wstring m_hint, m_serial, m_vendorText, m_productText;
    std::wstring m_password;
    bool m_loggedIn = false;
};
