#pragma once
// The manager of Lexar controllers (type 4): an identify command in the
// ATA IDENTIFY DEVICE layout, a 512-byte configuration block guarded by a
// CRC-16 over bytes 32-287 (layout and password; the hint lies outside),
// and a login that unlocks the secure area, laid after the public area.
// Runs on the adapter's worker thread.
#include "device/scsi/GenericUSBManager.h"

#include <array>

class SpecificUSBChipsetLexar : public GenericUSBManager {
public:
    static constexpr int kLogoutSteps = 256;
    static constexpr DWORD kLogoutPauseMs = 3;

    SpecificUSBChipsetLexar(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~SpecificUSBChipsetLexar() override;

    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool Open() override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    // The CRC of a configuration block (bytes 32-287).
    static uint16_t BlockCrc(const uint8_t* block);

    bool ReadIdentify();
    bool ReadBlock();
    bool WriteBlock();
    bool SendLogin(bool on, const std::wstring* password);
    bool SetLayout(uint32_t secureSectors, uint32_t publicSectors);

private:
    bool Prepare(uint8_t op, bool dataIn, bool clearData, uint32_t length);
    void PutPassword(const std::wstring& password);
    void PutHint(const std::wstring& hint);

    // The block last read, changed by the operations and written back.
    std::array<uint8_t, 512> m_block{};
};
