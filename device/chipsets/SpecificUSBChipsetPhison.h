#pragma once
// The Phison controller (type 7): the controller reports a lock state (no
// password, locked, unlocked) and changes password, hint and area sizes with
// one password command; the host sees the secure area while it is unlocked.
// Long controller-side updates are waited out in 1,434 rounds of 3 ms.
#include "device/scsi/GenericUSBManager.h"

class SpecificUSBChipsetPhison : public GenericUSBManager {
public:
    static constexpr uint8_t kStateOpen = 0xA0;      // no password set
    static constexpr uint8_t kStateLocked = 0xA1;
    static constexpr uint8_t kStateUnlocked = 0xA2;
    static constexpr int kSettleRounds = 1434;
    static constexpr DWORD kSettlePauseMs = 3;
    static constexpr uint32_t kMinSecureSectors = 2048;
    static constexpr uint32_t kPublicAlign = 256;

    SpecificUSBChipsetPhison(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : GenericUSBManager(traits, port, sleeper)
    {
    }

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;

    bool ReadGeometry();
    bool ReadInfo();
    // The status command; the state is byte 0 of the answer.
    bool ReadState(uint8_t subCommand, uint32_t value);
    // Operation 0 unlocks with the password (all fields empty: locks), 1 sets.
    bool SendPassword(uint8_t operation, const std::wstring& password, const std::wstring& newPassword,
                      const std::wstring& hint);
    bool Remount();
    uint8_t State() const { return m_state; }

private:
    void Settle();
    bool Begin(int steps);
    // The re-mount with its step and the settling rounds.
    bool RemountAndSettle();
    uint8_t m_state = 0;
};
