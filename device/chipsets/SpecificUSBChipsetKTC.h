#pragma once
// The KTC controller (type 8): vendor commands that all start with FE FE,
// a login without a tracked state, and a repartition that only sets the
// password and lays two small FAT areas at the start of the device (the
// device must be re-plugged afterwards).
#include "device/scsi/GenericUSBManager.h"

class SpecificUSBChipsetKTC : public GenericUSBManager {
public:
    static constexpr uint32_t kAreaSectors = 128;
    static constexpr uint16_t kAreaValue = 128;
    // The current password shares the block with the first copy of the new
    // one, which starts at byte 8.
    static constexpr size_t kMaxBlockCurrent = 5;

    SpecificUSBChipsetKTC(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : GenericUSBManager(traits, port, sleeper)
    {
    }

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool SetPassword(const std::wstring&) override { return true; }
    bool SetHint(const std::wstring&) override { return false; }
    bool ChangePassword(const std::wstring&, const std::wstring&, const std::wstring&) override { return true; }
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    bool ReadGeometry();
    bool SendPasswordBlock(const std::wstring& newPassword, uint16_t areaValue);

private:
    // A vendor command: CDB bytes 6 and 7, the direction (-1 unspecified) and length.
    bool Vendor(uint8_t byte6, uint8_t byte7, int direction, uint32_t length);
};
