#pragma once
// The manager of SM controllers (type 6): a 512-byte security block
// (password, hint, area sizes), a 512-byte configuration page (USB strings,
// serial, CD-ROM switch) and a CD, a public and a secure area. Its
// re-partition lays a CD area (FAT, or an ISO image from a host file), the
// public area and the secure area. Runs on the adapter's worker thread.
#include "device/scsi/GenericUSBManager.h"

class SpecificUSBChipsetSM : public GenericUSBManager {
public:
    static constexpr uint32_t kCdUnitSectors = 1024;
    static constexpr uint64_t kSecureUnitBytes = 524288;
    static constexpr uint32_t kIsoBlock = 2048;
    static constexpr const wchar_t* kDefaultIsoImage = L"D:\\Image.iso";

    SpecificUSBChipsetSM(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~SpecificUSBChipsetSM() override;

    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool Open() override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    bool SetChipMode(int flag) override;
    bool IsPartitioned() override;
    // Mode 2 lays the CD area from the ISO image file (IsoImagePath); the
    // image is opened, and refused when missing or larger than the CD area,
    // before anything is written.
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    // The ISO image of a mode-2 re-partition; the adapter sets it from its setting.
    void SetIsoImagePath(const std::wstring& path) { m_isoImage = path; }
    const std::wstring& IsoImagePath() const { return m_isoImage; }
    bool CdChanged() const { return m_cdChange; }

    bool ReadPartitionInfo(bool& unlocked);
    bool ReadConfigStrings();
    bool ReadSecurityBlock(std::wstring& password, std::wstring& hint);
    // Null logs out.
    bool SendLogin(const std::wstring* password);
    bool SetCdSwitch(bool on);
    // Null or empty password and hint take the stored ones outside a re-partition.
    bool WriteSecurityBlock(const std::wstring* password, const std::wstring* hint, uint32_t totalSectors,
                            uint32_t secureSectors, uint32_t cdSectors, bool repartition);

private:
    bool Prepare(uint8_t op0, uint8_t op1, bool dataIn, bool clearData);
    bool Send();
    void WipeData();
    bool StartRepartition();
    // Block i of the open image to LBA 4 x i; the last partial block zero-filled.
    bool WriteIsoImage(HANDLE image);

    bool m_cdChange = false;
    std::wstring m_isoImage = kDefaultIsoImage;
};
