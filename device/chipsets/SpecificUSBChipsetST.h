#pragma once
// The ST controller (type 5): a security state machine (no password,
// locked, unlocked, set up) driven by security modes, password, hint and
// serial number kept as UTF-16 text, and a public area sized in sectors
// with the secure area behind it. Firmware 17 and later keeps a hint, will
// not take a public area over the whole device and needs a re-plug on any
// change of mode. Runs on the adapter's worker thread.
#include "device/scsi/GenericUSBManager.h"

#include <string>

class SpecificUSBChipsetST : public GenericUSBManager {
public:
    // Security states and the modes that move between them.
    static constexpr int kStateNone = 0, kStateLocked = 1, kStateUnlocked = 2, kStateSetUp = 3;
    static constexpr int kModeLock = 1, kModeUnlock = 2, kModeSetUp = 3;
    // The security flags of this family, also its re-partition targets.
    static constexpr uint32_t kDefaultMode = 0xDEF00000;
    static constexpr uint32_t kSecureMode = 0x05EC0000;
    static constexpr uint32_t kNoPassword = kDefaultMode | kAreaPublic;
    static constexpr uint8_t kNewFirmware = 17;
    static constexpr uint16_t kSettleValue = 10240;
    static constexpr int kFlushRounds = 25;
    static constexpr DWORD kFlushPauseMs = 200;

    struct WindowsVersion {
        DWORD major = 0;
        DWORD minor = 0;
        std::wstring servicePack;
    };

    SpecificUSBChipsetST(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~SpecificUSBChipsetST() override;

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool SetSerialNumber(const std::wstring& text) override;
    bool SetProductText(const std::wstring&) override { return m_opened; }
    bool SetVendorText(const std::wstring&) override { return m_opened; }
    bool SetExtraText(const std::wstring&) override { return m_opened; }
    int GetPartitionState() override;
    uint32_t GetSecurityFlags() override;
    // Keeps the device's mode when it has one; a device in default mode is
    // settled instead of re-plugged. Asks for the re-plug itself only when
    // notifyDone is given and the mode is kept.
    bool LowLevelFormat(bool notifyDone) override;
    // lastLba is the sector count here (last sector + 1).
    bool ReadCapacity(uint32_t& lastLba, uint32_t& blockLength) override;
    long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    // Answers kChipDoneReplug when the device must be re-plugged; asking the
    // user is the caller's.
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    // -1 when the state command fails.
    int ReadState();
    bool SetSecurity(int mode, const std::wstring& password);
    bool ReadGeometry();
    // publicSectors may come back one short (firmware 17 and later), with
    // secureSectors 0.
    bool SetPublicSize(uint32_t& publicSectors, uint32_t& secureSectors);
    bool MakeSerialIfMissing();
    bool Settle(uint16_t value);

    static bool IsDefaultMode(uint32_t flags) { return (flags & kDefaultMode) == kDefaultMode; }
    static bool IsSecureMode(uint32_t flags) { return (flags & kSecureMode) == kSecureMode; }
    static bool IsWindows2000UpToSp2(const WindowsVersion& version);
    // The re-plug rule of a change of flags on this firmware.
    static bool NeedsReplug(uint8_t firmware, uint32_t before, uint32_t target);

    uint8_t Firmware() const { return m_firmware; }

protected:
    // The running system's version; tests put another in its place.
    virtual WindowsVersion ReadWindowsVersion() const;

private:
    bool Prepare(uint8_t command, bool dataIn, uint32_t length);
    bool Send();
    bool ReadHint();
    bool ReadSerial();
    bool ReadPublicSize(uint32_t& publicSectors);
    bool SendPublicSize(uint32_t publicSectors);
    bool RootReadable(wchar_t letter);
    void Begin(int steps);

    uint8_t m_firmware = 0;
    uint8_t m_firmware2 = 0;
    uint32_t m_sectorCount = 0;
    uint32_t m_blockSize = 0;
};
