#pragma once
// The fingerprint sensor drives whose every operation goes through a vendor
// sensor library (controller types 12 to 15): the library opens the sensor,
// captures and matches fingers, opens and closes the private area with a
// login key it derives, and reads and writes the drive's hidden block, which
// holds the enrolled templates, the password, its hint and the user block.
// The four members differ only in what SensorProfile says. Runs on the
// adapter's worker thread, except Abort, which another thread calls while a
// capture waits.
#include "device/fingerprint/FingerprintHiddenBlock.h"
#include "device/fingerprint/FingerprintSdkBinding.h"
#include "device/scsi/GenericUSBManager.h"

#include <atomic>
#include <string>
#include <vector>

// The differences between the sensor drives.
struct SensorProfile {
    const wchar_t* library;
    FingerprintSdkBinding::EntrySet entries;
    bool reloadLibrary;     // at every Open and before a retried verification
    bool waitAfterKey;      // waits for the sensor after opening or closing the area
    bool qualityGate;       // enrolment captures again below the quality floor
    uint32_t capabilitiesReady;
    uint32_t capabilitiesNotReady;
    int setupValue;         // the value of the library's first set-up call
};

// The two values the libraries take as keys of their own, kept as settings
// (HKCU\Software\Vrokmar\Zentavo\Device: SensorSetupText, SensorLoginValue)
// with the vendors' values as defaults. Neither is ever logged.
struct SensorSettings {
    std::string setupText;
    uint32_t loginValue;
    static SensorSettings Load();
};

class SpecificUSBGuestUSBestLTT : public GenericUSBManager {
public:
    static constexpr int kImageSide = 150;
    static constexpr size_t kImageBytes = 22500;
    static constexpr size_t kFeatureBytes = 9216;
    static constexpr size_t kTemplateBytes = FingerprintHiddenBlock::kTemplateBytes;
    static constexpr size_t kBlockBufferBytes = 10342;
    static constexpr int kCaptureTimeoutMs = 20000;
    static constexpr int kQualityFloor = 250;
    static constexpr int kEnrolMode = 22;
    static constexpr int kWaitSensorTries = 5;
    static constexpr DWORD kWaitSensorPauseMs = 500;
    static constexpr uint32_t kOpenArea = 0x294;
    static constexpr uint32_t kCloseArea = 0x295;
    // Where the login key lies in the feature buffer of a time-out-0 capture.
    static constexpr size_t kKeyPositions[8] = {3, 17, 42, 99, 256, 1024, 4096, 9000};
    static constexpr int kWrongPassword = 263;
    static constexpr int kPasswordTooLong = 273;
    static constexpr int kCaptureFailed = 275;
    static constexpr int kNoMatch = 276;

    static const SensorProfile kProfile;

    SpecificUSBGuestUSBestLTT(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : SpecificUSBGuestUSBestLTT(traits, port, sleeper, kProfile)
    {
    }
    ~SpecificUSBGuestUSBestLTT() override;

    bool Open() override;
    bool Login(const std::wstring& password, int flag) override;
    bool Logout(int flag) override;
    bool VerifyFinger() override;
    bool EnrollFinger(int finger) override;
    bool DeleteFingers(uint32_t mask) override;
    bool ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                        const std::wstring& hint) override;
    bool WriteHiddenData(const void* data, uint32_t length) override;
    bool ReadHiddenData(void* buffer, uint32_t& length) override;
    int GetMatchedFinger() override { return m_matchedFinger; }
    bool Abort() override;
    uint32_t GetSecurityFlags() override;
    uint32_t GetCapabilities() override;
    int GetMaxPasswordLength() override { return int(FingerprintHiddenBlock::kPasswordChars); }
    int GetMaxHintLength() override { return int(FingerprintHiddenBlock::kHintChars); }
    long Repartition(const std::wstring&, const std::wstring&, const std::wstring&, uint64_t, uint64_t,
                     int) override
    {
        return kChipDone;
    }
    int AreaToPartitionIndex(int) override { return 0; }
    long IsVolumeAccessible(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;
    long IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result) override;

    // The library's record of the sensor drive's areas (20 bytes).
    bool GetSensorDrives(uint8_t* record);
    bool IsSensorDrive(wchar_t letter);
    // Asks the sensor until it is ready, a bounded number of times.
    void WaitSensor();
    // A time-out-0 capture; the login key is taken from the feature buffer.
    void ExtractLoginKey();
    bool LoadSdk();
    // The set-up calls and the sensor's opening of a loaded library.
    bool StartSensor();

    bool IsSensorReady() const { return m_sensorReady; }
    uint16_t FingerMask() const { return m_fingerMask; }
    const uint8_t* Image() const { return m_image.data(); }

protected:
    SpecificUSBGuestUSBestLTT(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper,
                              const SensorProfile& profile);

    bool ReadBlock();
    bool WriteBlock();
    FingerprintHiddenBlock& Block() { return *reinterpret_cast<FingerprintHiddenBlock*>(m_block.data()); }
    void WipeBlock();
    bool KeyLogin();
    // The user's answer to a question of kind 1; false without a notifier.
    bool Ask(int code);
    void Progress(int value);
    void ShowImage();
    // A capture whose reported template fits the buffer.
    int Capture(int timeoutMs, int& length);

    const SensorProfile& m_profile;
    SensorSettings m_settings;
    FingerprintSdkBinding m_sdk;
    std::vector<uint8_t> m_image, m_feature, m_template, m_block;
    uint16_t m_fingerMask = 0;
    int m_matchedFinger = 0;
    uint8_t m_loginKey[8] = {};
    std::wstring m_storedPassword;
    bool m_sensorReady = false;
    std::atomic<bool> m_cancelled{false};
};

class SpecificUSBGuestUSBestLTT_S501 : public SpecificUSBGuestUSBestLTT {
public:
    static const SensorProfile kProfile;
    SpecificUSBGuestUSBestLTT_S501(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : SpecificUSBGuestUSBestLTT(traits, port, sleeper, kProfile)
    {
    }
};

class SpecificUSBGuestSMLTT : public SpecificUSBGuestUSBestLTT {
public:
    static const SensorProfile kProfile;
    SpecificUSBGuestSMLTT(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : SpecificUSBGuestUSBestLTT(traits, port, sleeper, kProfile)
    {
    }
};

class SpecificUSBGuestJMLTT : public SpecificUSBGuestUSBestLTT {
public:
    static const SensorProfile kProfile;
    SpecificUSBGuestJMLTT(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
        : SpecificUSBGuestUSBestLTT(traits, port, sleeper, kProfile)
    {
    }
};
