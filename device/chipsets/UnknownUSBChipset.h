#pragma once
// The manager of a controller with no known command set (type 1): sector
// I/O and the low-level format only; the security operations answer
// without a command, and a re-partition is refused.
#include "device/scsi/GenericUSBManager.h"

class UnknownUSBChipset : public GenericUSBManager {
public:
    static constexpr int kAccessTries = 3;
    static constexpr DWORD kAccessPauseMs = 500;

    UnknownUSBChipset(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : GenericUSBManager(traits, port, sleeper)
    {
    }

    bool Login(const std::wstring&, int) override { return true; }
    bool Logout(int) override { return true; }
    bool Open() override { return true; }
    bool SetProductText(const std::wstring&) override { return true; }
    bool SetVendorText(const std::wstring&) override { return true; }
    bool SetSerialNumber(const std::wstring&) override { return true; }
    bool SetExtraText(const std::wstring&) override { return true; }
    bool SetPassword(const std::wstring&) override { return true; }
    bool SetHint(const std::wstring&) override { return true; }
    bool ChangePassword(const std::wstring&, const std::wstring&, const std::wstring&) override { return true; }
    bool SetChipMode(int) override { return true; }
    // Nothing to re-partition: a failure, never a success that asks for a
    // needless re-plug.
    long Repartition(const std::wstring&, const std::wstring&, const std::wstring&, uint64_t, uint64_t,
                     int) override
    {
        return kChipFailed;
    }
    // Reads sector 0.
    bool IsPartitioned() override;
    // Opens the letter's root for reading and writing, up to three tries.
    long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
};
