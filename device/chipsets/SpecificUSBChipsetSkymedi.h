#pragma once
// The manager of Skymedi controllers (type 10): the controller stores a
// 16-character password that the host reads back and compares itself; one
// fixed pair of switch commands toggles the view between the public and
// the secure area. The hint lives only in the manager. Runs on the
// adapter's worker thread.
#include "device/scsi/GenericUSBManager.h"

class SpecificUSBChipsetSkymedi : public GenericUSBManager {
public:
    static constexpr uint32_t kPasswordBytes = 16;

    SpecificUSBChipsetSkymedi(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper);
    ~SpecificUSBChipsetSkymedi() override;

    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool Open() override;
    bool SetProductText(const std::wstring&) override { return true; }
    bool SetVendorText(const std::wstring&) override { return true; }
    bool SetSerialNumber(const std::wstring&) override { return true; }
    bool SetExtraText(const std::wstring&) override { return true; }
    bool SetPassword(const std::wstring& password) override;
    bool SetHint(const std::wstring& hint) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    long Repartition(const std::wstring& currentPassword, const std::wstring& newPassword, const std::wstring& hint,
                     uint64_t secureBytes, uint64_t cdBytes, int mode) override;
    long IsVolumeSecure(HANDLE, wchar_t, const std::wstring&, bool& result) override
    {
        result = true;
        return 0;
    }

    bool SendSwitch(uint8_t op);
    bool SetLayout(uint32_t first, uint32_t second);

private:
    bool Prepare(uint8_t op0, uint8_t op1, bool dataIn, bool clearData, uint32_t length);
    bool Send();

    std::wstring m_stored;
};
