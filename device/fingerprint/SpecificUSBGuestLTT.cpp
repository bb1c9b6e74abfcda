/*
 * Drives a fingerprint-protected USB drive through a vendor library. Open starts the library,
 * reads the hidden block and keeps the finger mask, password and hint in members; the other
 * operations call it first. Login and VerifyFinger decide from those members whether access is
 * due, then KeyLogin opens the area and the library's login status gives the final word. Changes
 * to the drive read the whole block, alter one part and write it all back, and the members follow
 * only after a successful write. Capture buffers and the block buffer are shared between
 * operations, and secrets in them are wiped after use.
 */
#include "device/fingerprint/SpecificUSBGuestLTT.h"

#include "device/facade/USBNotifier.h"
#include "device/scsi/Sleeper.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

using Entries = FingerprintSdkBinding::EntrySet;

// library, entry points, reload, wait, quality gate, capabilities ready / not ready, set-up value
const SensorProfile SpecificUSBGuestUSBestLTT::kProfile = {L"MatS1SDKUT176.dll", Entries::Guest, true, true, true,
                                                           0x58003, 0x48003, 25};
const SensorProfile SpecificUSBGuestUSBestLTT_S501::kProfile = {
    L"MatSDKUT176_S501.dll", Entries::Guest, true, true, false, 0x58003, 0x48003, 25};
const SensorProfile SpecificUSBGuestSMLTT::kProfile = {L"MatSDKSMI324.dll", Entries::GuestNoInquiry, false, false,
                                                       false, 0x18003, 0x8003, 25};
const SensorProfile SpecificUSBGuestJMLTT::kProfile = {L"MatS1SDKj33569.dll", Entries::GuestNoInquiry, false, false,
                                                       false, 0x18003, 0x8003, 25};

SensorSettings SensorSettings::Load()
{
    // The defaults stay in force one by one: a missing key keeps both, a missing or unfitting
    // value keeps just its own.
    SensorSettings settings{"HFzngr", 0x4C545453};
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vrokmar\\Zentavo\\Device", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return settings;
    char text[64] = {};
    DWORD size = sizeof(text) - 1;
    if (::RegGetValueA(key, nullptr, "SensorSetupText", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS)
        settings.setupText = text;
    DWORD value = 0;
    // The earlier call may have changed size, so it is set again for the DWORD.
    size = sizeof(value);
    if (::RegGetValueW(key, nullptr, L"SensorLoginValue", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
        settings.loginValue = value;
    ::SecureZeroMemory(text, sizeof(text));
    ::RegCloseKey(key);
    return settings;
}

// The profile is held by reference and must outlive the object, as the static kProfile objects do.
// The settings are read once, here.
SpecificUSBGuestUSBestLTT::SpecificUSBGuestUSBestLTT(const ChipTraits& traits, IDeviceIoPort& port,
                                                     ISleeper& sleeper, const SensorProfile& profile)
    : GenericUSBManager(traits, port, sleeper), m_profile(profile), m_settings(SensorSettings::Load())
{
}

SpecificUSBGuestUSBestLTT::~SpecificUSBGuestUSBestLTT()
{
    // The wiping happens in the destructor body because the members release their memory right
    // after it.
    WipeBlock();
    ::SecureZeroMemory(m_loginKey, sizeof(m_loginKey));
    ::SecureZeroMemory(m_storedPassword.data(), m_storedPassword.size() * sizeof(wchar_t));
    ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
    if (!m_template.empty())
        ::SecureZeroMemory(m_template.data(), m_template.size());
    if (!m_feature.empty())
        ::SecureZeroMemory(m_feature.data(), m_feature.size());
    ::SecureZeroMemory(m_settings.setupText.data(), m_settings.setupText.size());
}

bool SpecificUSBGuestUSBestLTT::LoadSdk()
{
    // Cleared before loading, so a failed load cannot leave the readiness of the previous library
    // standing.
    m_sensorReady = false;
    if (!m_sdk.Load(m_profile.library, m_profile.entries))
        return false;
    return StartSensor();
}

bool SpecificUSBGuestUSBestLTT::StartSensor()
{
    int value = m_profile.setupValue;
    m_sdk.SetMode(1, &value, m_settings.setupText.c_str());
    value = 0;
    m_sdk.SetMode(5, &value, "");
    // Answer 2 counts as started but leaves m_sensorReady false: the hidden block and password
    // login remain usable, while finger operations refuse to run.
    const int answer = m_sdk.OpenSensor();
    m_sensorReady = answer == 1;
    return answer == 1 || answer == 2;
}

bool SpecificUSBGuestUSBestLTT::Open()
{
    if (m_opened)
        return true;
    // A kept library still has its sensor opened again by a later Open.
    if (!(m_profile.reloadLibrary || !m_sdk.IsLoaded() ? LoadSdk() : StartSensor()))
        return false;
    // The buffers are allocated on the first Open and reused. ReadBlock writes into m_block, so
    // this has to come before it.
    if (m_image.empty()) {
        m_image.assign(kImageBytes, 0);
        m_feature.assign(kFeatureBytes, 0);
        m_template.assign(kTemplateBytes, 0);
        m_block.assign(kBlockBufferBytes, 0);
    }
    ::SecureZeroMemory(m_loginKey, sizeof(m_loginKey));
    m_feature[0] = 0;
    if (!ReadBlock())
        return false;
    // A block without the signature is replaced by an empty one: no fingers, no password, no hint
    // and a zeroed user block. Open fails if that cannot be written.
    if (Block().signature != FingerprintHiddenBlock::kSignature) {
        std::fill(m_block.begin(), m_block.end(), uint8_t(0));
        Block().signature = FingerprintHiddenBlock::kSignature;
        if (!WriteBlock())
            return false;
    }
    // This reference looks into m_block, so everything needed later is copied out before WipeBlock
    // zeroes it.
    const FingerprintHiddenBlock& block = Block();
    m_fingerMask = block.fingerMask;
    m_matchedFinger = 0;
    m_capacity = 4;
    m_secureSize = 2;
    // The bounded length copes with a text that fills its field without a terminator: at most 32
    // hint and 10 password characters are taken.
    m_hint.assign(block.hint, wcsnlen(block.hint, FingerprintHiddenBlock::kHintChars));
    m_storedPassword.assign(block.password, wcsnlen(block.password, FingerprintHiddenBlock::kPasswordChars));
    WipeBlock();
    m_opened = true;
    return true;
}

bool SpecificUSBGuestUSBestLTT::ReadBlock()
{
    // The 11 sectors are the 5,632 bytes of the block, which fit the larger m_block. Only the
    // answer 1 is success.
    return m_sdk.IsLoaded() && m_sdk.HiddenAreaReadA(0, FingerprintHiddenBlock::kSectors, m_block.data()) == 1;
}

bool SpecificUSBGuestUSBestLTT::WriteBlock()
{
    // The block is written whole, so callers read it first; otherwise stale or wiped bytes would
    // replace the other fields.
    return m_sdk.IsLoaded() && m_sdk.HiddenAreaWriteA(0, FingerprintHiddenBlock::kSectors, m_block.data()) == 1;
}

void SpecificUSBGuestUSBestLTT::WipeBlock()
{
    if (!m_block.empty())
        ::SecureZeroMemory(m_block.data(), m_block.size());
}

bool SpecificUSBGuestUSBestLTT::Ask(int code)
{
    // Without a notifier the answer is no, which ends the retry loops instead of letting them
    // repeat with nobody to ask.
    return Notifier() && Notifier()->NotifyError(1, code, nullptr);
}

void SpecificUSBGuestUSBestLTT::Progress(int value)
{
    if (Notifier())
        Notifier()->NotifyProgress(0, value, nullptr);
}

// Reports a picture of 150 by 150 points, matching the 22,500 bytes of the image buffer. Nothing
// is reported once the operation is cancelled.
void SpecificUSBGuestUSBestLTT::ShowImage()
{
    // The image stays in Image() until the next capture.
    if (Notifier() && !m_cancelled)
        Notifier()->NotifyInfo(0, kImageSide, kImageSide, nullptr);
}

// Fills the shared image, feature and template buffers and returns the library's answer. A
// reported success with length 0 or 600 becomes 0, since callers copy length bytes out of the
// 512-byte template.
int SpecificUSBGuestUSBestLTT::Capture(int timeoutMs, int& length)
{
    length = 0;
    const int answer = m_sdk.Extract(m_image.data(), m_feature.data(), m_template.data(), &length, timeoutMs);
    // A length the template buffer cannot hold is a failed capture.
    if (answer == 1 && (length <= 0 || size_t(length) > kTemplateBytes))
        return 0;
    return answer;
}

void SpecificUSBGuestUSBestLTT::ExtractLoginKey()
{
    int length = 0;
    // The answer is not looked at, because this capture serves only to fill the feature buffer. It
    // also overwrites the image and template of the finger captured before.
    m_sdk.Extract(m_image.data(), m_feature.data(), m_template.data(), &length, 0);
    for (size_t i = 0; i < 8; ++i)
        m_loginKey[i] = m_feature[kKeyPositions[i]];
    ::SecureZeroMemory(m_feature.data(), m_feature.size());
}

void SpecificUSBGuestUSBestLTT::WaitSensor()
{
    // An answer of 2 ends the wait too. With five tries and 500 ms after each failed one, the
    // pauses add up to at most 2.5 seconds; running out of tries is not reported.
    for (int i = 0; i < kWaitSensorTries; ++i) {
        if (m_sdk.OpenSensor() >= 1)
            return;
        Sleeper().Wait(kWaitSensorPauseMs);
    }
}

bool SpecificUSBGuestUSBestLTT::KeyLogin()
{
    // The key stays in m_loginKey afterwards because Logout sends it again to close the area.
    ExtractLoginKey();
    uint32_t operation = kOpenArea;
    m_sdk.GetMode(m_settings.loginValue, &operation, m_loginKey);
    if (m_profile.waitAfterKey)
        WaitSensor();
    // This says only that the calls were made. Whether the area is open is for the caller to ask
    // through GetLoginOutStatus.
    return true;
}

bool SpecificUSBGuestUSBestLTT::Logout(int)
{
    if (!Open())
        return false;
    uint32_t operation = kCloseArea;
    m_sdk.GetMode(m_settings.loginValue, &operation, m_loginKey);
    if (m_profile.waitAfterKey)
        WaitSensor();
    // The state is taken from the library, not assumed: if it still reports a login, m_loggedIn
    // stays true and the method fails.
    m_loggedIn = m_sdk.GetLoginOutStatus() == 1;
    return !m_loggedIn;
}

bool SpecificUSBGuestUSBestLTT::Login(const std::wstring& password, int)
{
    m_cancelled = false;
    if (!Open())
        return false;
    Progress(0);
    // Closing is tried before the password is looked at, so a refused login does not simply leave
    // the earlier session as it was.
    if (m_sdk.GetLoginOutStatus() == 1)
        Logout(0);
    if (password.size() > FingerprintHiddenBlock::kPasswordChars) {
        Ask(kPasswordTooLong);
        return false;
    }
    // No password logs in only a drive that stores none and has no finger
    // enrolled; a finger-protected drive opens by verification alone.
    const bool accepted = password.empty() ? m_storedPassword.empty() && m_fingerMask == 0
                                           : password == m_storedPassword;
    // A password that equals the stored one is accepted whatever fingers are enrolled. Giving
    // "abc" to a drive that stores none is refused, since the two texts differ.
    if (!accepted) {
        Ask(kWrongPassword);
        return false;
    }
    const bool made = KeyLogin();
    m_loggedIn = made && m_sdk.GetLoginOutStatus() == 1;
    if (m_loggedIn)
        m_password = m_storedPassword;
    return m_loggedIn;
}

// Captures until an enrolled finger matches, the user declines another try or the operation is
// cancelled, then opens the area. With no finger enrolled the loop is skipped.
bool SpecificUSBGuestUSBestLTT::VerifyFinger()
{
    if (!Open() || !m_sensorReady)
        return false;
    m_cancelled = false;
    m_matchedFinger = 0;
    Progress(m_fingerMask);
    if (m_sdk.GetLoginOutStatus() == 1)
        Logout(0);
    bool lastCaptured = false;
    while (m_fingerMask != 0 && !m_cancelled) {
        std::fill(m_template.begin(), m_template.end(), uint8_t(0));
        int length = 0;
        const int answer = Capture(kCaptureTimeoutMs, length);
        // The answer -3 is handled like a cancel. The flag is tested as well because Abort may set
        // it from another thread while the capture waits.
        if (answer == -3 || m_cancelled) {
            m_cancelled = true;
            lastCaptured = false;
            break;
        }
        lastCaptured = answer == 1;
        if (!lastCaptured) {
            if (!Ask(kCaptureFailed)) {
                m_cancelled = true;
                break;
            }
            continue;
        }
        ShowImage();
        // The templates are read only after a good capture and wiped after the comparison, so they
        // are not in memory while the sensor waits.
        if (!ReadBlock())
            return false;
        m_sdk.Identify1(m_template.data());
        // Only fingers in the mask are compared, and the first match ends the loop. The result is
        // a bit, not a number: finger 3 gives 4.
        for (int finger = 1; finger <= FingerprintHiddenBlock::kFingers && !m_matchedFinger; ++finger)
            if ((m_fingerMask & (1u << (finger - 1))) && m_sdk.Identify2(Block().templates[finger - 1]) == 1)
                m_matchedFinger = 1 << (finger - 1);
        // Called after the comparisons whether or not one matched.
        m_sdk.Identify3();
        WipeBlock();
        if (m_matchedFinger)
            break;
        if (!Ask(kNoMatch)) {
            m_cancelled = true;
            break;
        }
        // Reloading replaces the library's entry points. If it fails, m_opened is cleared so that
        // the next Open starts from the beginning.
        if (m_profile.reloadLibrary && !LoadSdk()) {
            m_opened = false;
            return false;
        }
    }
    ::SecureZeroMemory(m_template.data(), m_template.size());
    // While fingers are enrolled only a match opens the area; without any,
    // a drive without a password opens at once.
    const bool open = m_fingerMask != 0 ? m_matchedFinger != 0 && lastCaptured : m_storedPassword.empty();
    // KeyLogin runs only when access is due, and without it the login status is not asked, so
    // m_loggedIn becomes false.
    const bool made = open && KeyLogin();
    m_loggedIn = made && m_sdk.GetLoginOutStatus() == 1;
    if (m_loggedIn)
        m_password = m_storedPassword;
    return m_loggedIn;
}

// Collects three samples of one finger, has the library merge them into a template and stores it
// in the hidden block. Fingers count from 1 to 10; other numbers are reported as 0 and refused.
bool SpecificUSBGuestUSBestLTT::EnrollFinger(int finger)
{
    m_cancelled = false;
    if (!Open() || !m_sensorReady)
        return false;
    if (finger < 0 || finger > FingerprintHiddenBlock::kFingers)
        finger = 0;
    Progress(finger);
    if (finger == 0)
        return false;
    int mode = kEnrolMode;
    int scratch = 0;
    m_sdk.SetMode(2, &mode, reinterpret_cast<const char*>(&scratch));
    std::vector<uint8_t> samples(3 * kTemplateBytes, 0);
    // The three 512-byte samples lie one after another in a single buffer, which lets one wipe
    // clear them all.
    uint8_t* sample[3] = {&samples[0], &samples[kTemplateBytes], &samples[2 * kTemplateBytes]};
    int filled = 0, captured = 0;
    bool merged = false;
    while (!m_cancelled) {
        int length = 0;
        const int answer = Capture(kCaptureTimeoutMs, length);
        if (answer == -3 || m_cancelled)
            break;
        // A quality below 250 captures again without asking the user and without counting toward
        // the limit of five. The test precedes the check of the answer, so a failed capture of low
        // quality is also repeated silently.
        if (m_profile.qualityGate) {
            int quality = 0;
            m_sdk.SetMode(17, &quality, reinterpret_cast<const char*>(&scratch));
            m_sdk.SetMode(2, &mode, reinterpret_cast<const char*>(&scratch));
            if (quality < kQualityFloor)
                continue;
        }
        if (answer != 1) {
            if (!Ask(kCaptureFailed)) {
                m_cancelled = true;
                break;
            }
            continue;
        }
        ShowImage();
        // The third sample is the one captured again after a failed merge.
        std::memcpy(sample[filled < 3 ? filled : 2], m_template.data(), size_t(length));
        // The first three captures fill slots 0, 1 and 2. If their merge must be repeated,
        // captures 4 and 5 each overwrite slot 2 and merge again; after the fifth, enrolment gives
        // up.
        filled = std::min(filled + 1, 3);
        ++captured;
        // Only three samples exist: whatever mode the library reports, the
        // merge comes after the third.
        if (filled == 3) {
            // All 512 bytes are stored later, so the buffer is zeroed to keep the last capture's
            // bytes from trailing a shorter merged template.
            std::fill(m_template.begin(), m_template.end(), uint8_t(0));
            int merged_length = 0;
            const int answer_merge = m_sdk.GenFeature(sample, m_template.data(), &merged_length);
            // The answer -111 or a length outside 0 to 512 leads to another capture. Any other
            // answer is final: positive means merged, zero or negative means failed.
            if (answer_merge != -111 && merged_length >= 0 && size_t(merged_length) <= kTemplateBytes) {
                merged = answer_merge > 0;
                break;
            }
        }
        if (captured >= 5)
            break;
    }
    ::SecureZeroMemory(samples.data(), samples.size());
    // The flag is tested again because Abort can arrive during the merge; the template is then
    // dropped before anything is written.
    if (!merged || m_cancelled) {
        ::SecureZeroMemory(m_template.data(), m_template.size());
        return false;
    }
    bool ok = ReadBlock();
    if (ok) {
        FingerprintHiddenBlock& block = Block();
        std::memcpy(block.templates[finger - 1], m_template.data(), kTemplateBytes);
        // Finger 3 sets bit 2, so a mask of 0x1 becomes 0x5. The template and its bit go to the
        // drive in the same write.
        block.fingerMask = uint16_t(block.fingerMask | (1u << (finger - 1)));
        ok = WriteBlock();
        if (ok)
            m_fingerMask = block.fingerMask;
    }
    WipeBlock();
    ::SecureZeroMemory(m_template.data(), m_template.size());
    return ok;
}

// The mask uses the same bits as the block: 0x5 removes fingers 1 and 3. Their templates are
// zeroed along with their bits, and bits beyond the tenth finger touch no template.
bool SpecificUSBGuestUSBestLTT::DeleteFingers(uint32_t mask)
{
    if (!Open() || !m_sensorReady || !ReadBlock())
        return false;
    FingerprintHiddenBlock& block = Block();
    for (int finger = 1; finger <= FingerprintHiddenBlock::kFingers; ++finger)
        if (mask & (1u << (finger - 1)))
            std::memset(block.templates[finger - 1], 0, kTemplateBytes);
    block.fingerMask = uint16_t(block.fingerMask & ~mask);
    const bool ok = WriteBlock();
    if (ok)
        m_fingerMask = block.fingerMask;
    WipeBlock();
    return ok;
}

bool SpecificUSBGuestUSBestLTT::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                               const std::wstring& hint)
{
    if (!Open())
        return false;
    // When the area is already open the old password is not compared; otherwise it has to pass a
    // full Login, which leaves the area open on success.
    bool ok = m_loggedIn || Login(oldPassword, 1);
    if (ok && newPassword.size() > FingerprintHiddenBlock::kPasswordChars) {
        Ask(kPasswordTooLong);
        return false;
    }
    ok = ok && ReadBlock();
    if (ok) {
        FingerprintHiddenBlock& block = Block();
        // wstring::copy adds no terminator, so the fields are cleared first. Without this, "abc"
        // written over "secret" would read back as "abcret".
        std::memset(block.password, 0, sizeof(block.password));
        std::memset(block.hint, 0, sizeof(block.hint));
        newPassword.copy(block.password, FingerprintHiddenBlock::kPasswordChars);
        hint.copy(block.hint, FingerprintHiddenBlock::kHintChars);
        ok = WriteBlock();
        if (ok) {
            m_storedPassword = newPassword;
            m_password = newPassword;
            // The member is cut to 32 characters like the hint on the drive. A password is refused
            // when too long, not cut.
            m_hint = hint.substr(0, FingerprintHiddenBlock::kHintChars);
            m_fingerMask = block.fingerMask;
        }
    }
    WipeBlock();
    if (!ok)
        Ask(kCaptureFailed);
    return ok;
}

// Stores up to 100 bytes and fills the rest with zeros, so 40 bytes are followed by 60 zeros. The
// length itself is not stored; a length of 0 clears the user block and leaves data untouched.
bool SpecificUSBGuestUSBestLTT::WriteHiddenData(const void* data, uint32_t length)
{
    if (length > FingerprintHiddenBlock::kUserBytes || !Open() || !ReadBlock())
        return false;
    FingerprintHiddenBlock& block = Block();
    std::memset(block.user, 0, sizeof(block.user));
    if (length)
        std::memcpy(block.user, data, length);
    const bool ok = WriteBlock();
    WipeBlock();
    return ok;
}

bool SpecificUSBGuestUSBestLTT::ReadHiddenData(void* buffer, uint32_t& length)
{
    // A buffer that is too small gets the needed size, 100, through length, before the drive is
    // accessed. A successful read always returns all 100 bytes.
    if (length < FingerprintHiddenBlock::kUserBytes) {
        length = FingerprintHiddenBlock::kUserBytes;
        return false;
    }
    if (!Open() || !ReadBlock())
        return false;
    std::memcpy(buffer, Block().user, FingerprintHiddenBlock::kUserBytes);
    length = FingerprintHiddenBlock::kUserBytes;
    WipeBlock();
    return true;
}

bool SpecificUSBGuestUSBestLTT::Abort()
{
    if (!m_sensorReady || !m_sdk.IsLoaded())
        return false;
    // The flag is set before the library is told to stop, so a capture that returns at once
    // already finds it and its loop does not start another.
    m_cancelled = true;
    BaseManager::Abort();
    m_sdk.AbortExtract();
    return true;
}

uint32_t SpecificUSBGuestUSBestLTT::GetSecurityFlags()
{
    uint32_t flags = GenericUSBManager::GetSecurityFlags();
    if (!m_opened)
        return flags;
    // The finger mask moves to bits 16 and up: fingers 1 and 3 (0x5) give 0x50000. A drive with
    // neither finger nor password adds 0x30. Before Open only the base flags are known.
    flags |= uint32_t(m_fingerMask) << 16;
    if (m_fingerMask == 0)
        flags |= 0x10;
    if (m_storedPassword.empty())
        flags |= 0x20;
    return flags;
}

uint32_t SpecificUSBGuestUSBestLTT::GetCapabilities()
{
    // The value can change with each start of the sensor, and before the first Open it is the one
    // for a sensor that is not ready.
    return m_sensorReady ? m_profile.capabilitiesReady : m_profile.capabilitiesNotReady;
}

bool SpecificUSBGuestUSBestLTT::GetSensorDrives(uint8_t* record)
{
    if (!Open())
        return false;
    // The caller provides 20 bytes. Zeroing them makes whatever the library leaves unfilled read
    // as 0.
    std::memset(record, 0, 20);
    m_sdk.GetDrive(record);
    return true;
}

bool SpecificUSBGuestUSBestLTT::IsSensorDrive(wchar_t letter)
{
    uint8_t record[20] = {};
    if (!GetSensorDrives(record))
        return false;
    // Both letters are raised to upper case, so e and E are the same drive. With E in byte 2, a 1
    // in byte 0 picks E alone, a 1 in byte 1 picks every letter but E, and otherwise none is
    // picked.
    const wchar_t first = wchar_t(std::towupper(record[2]));
    letter = wchar_t(std::towupper(letter));
    if (record[0] == 1)
        return letter == first;
    if (record[1] == 1)
        return letter != first;
    return false;
}

long SpecificUSBGuestUSBestLTT::IsVolumeAccessible(HANDLE, wchar_t letter, const std::wstring&, bool& result)
{
    // The letter alone decides; handle and password are not used. A drive that cannot be opened
    // counts as no sensor drive, which makes result true.
    result = !IsSensorDrive(letter);
    return 0;
}

long SpecificUSBGuestUSBestLTT::IsVolumeLocked(HANDLE, wchar_t letter, const std::wstring&, bool& result)
{
    result = !IsSensorDrive(letter);
    return 0;
}
