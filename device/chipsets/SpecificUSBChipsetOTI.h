#pragma once
// The OTI controller (type 3): every command carries 4F 54 in CDB bytes
// 14-15; an info block read whole and written in pieces; secure and CD
// areas sized in units of 256 sectors. While the secure area is unlocked the
// host sees it first, then the CD area and the public area; while locked the
// CD area and the public area. Passwords travel in the login CDB and in an
// 8-byte block, so at most 8 characters are taken. Runs on the adapter's
// worker thread.
#include "device/scsi/GenericUSBManager.h"

#include <string>

class SpecificUSBChipsetOTI : public GenericUSBManager {
public:
    static constexpr uint32_t kUnitSectors = 256;
    static constexpr uint64_t kUnitBytes = uint64_t(kUnitSectors) * 512;
    static constexpr uint8_t kChipH = 0x68;   // the chip id's upper byte of the "h" variants
    static constexpr uint16_t kSwitchAll = 7;

    SpecificUSBChipsetOTI(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~SpecificUSBChipsetOTI() override;

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool SetProductText(const std::wstring& text) override;
    bool SetVendorText(const std::wstring& text) override;
    bool SetSerialNumber(const std::wstring& text) override;
    bool SetExtraText(const std::wstring& text) override;
    bool SetChipMode(int flag) override;
    bool IsPartitioned() override;
    long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeSecure(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    int GetPartitionState() override;
    int AreaToPartitionIndex(int area) override;
    // Targets 1 (public), 3 (secure, public) and 7 (secure, CD, public);
    // answers kChipDoneReplug when a three-area layout comes or goes, and
    // leaves asking the user to the caller.
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    uint16_t ChipId() const { return m_chipId; }
    // The probe answer of the chip query (item 3, or 10 on an "h" chip).
    bool QueryItem(uint16_t item, uint16_t& answer);
    bool SetMode(uint16_t item, uint16_t value);
    bool Switch(uint16_t value);
    bool SetAreaSize(bool cd, uint32_t units);
    // A text written at offset, failing without a command when it does not
    // fit length bytes.
    bool WriteInfo(uint8_t offset, uint8_t length, const std::wstring& text);

private:
    bool Prepare(uint8_t op0, uint8_t op1, bool dataIn, uint32_t length);
    bool Send();
    bool ReadChipId();
    bool PasswordFits(const std::wstring& password);
    bool IsHChip() const { return (m_chipId >> 8) == kChipH; }
    // IsPartitioned through the caller's volume handle, asked only of a
    // three-area layout; false when not asked.
    bool AskThroughVolume(HANDLE volume, bool& partitioned);
    void Begin(int steps);

    uint16_t m_chipId = 0;
};
