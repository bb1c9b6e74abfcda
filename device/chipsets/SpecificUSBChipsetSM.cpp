/*
 * Drives the controller with vendor commands: Prepare fills the shared command block, Send issues
 * it, and answers are parsed from the same data buffer, which the next command reuses.
 * ReadPartitionInfo derives the area sizes the other methods rely on. WriteSecurityBlock sends
 * password, hint and sizes together, so changing one of them outside a re-partition means reading
 * the others first. Repartition closes the secure area, resets the device to one area, formats and
 * fills the new areas, and writes the final layout after that.
 */
#include "device/chipsets/SpecificUSBChipsetSM.h"

#include "core/security/DeviceSecurity.h"
#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"
#include "device/scsi/IDeviceIoPort.h"

#include <algorithm>
#include <cstring>

namespace {

// Both the length of a data transfer and the sector size that converts between bytes and sectors.
constexpr uint32_t kBlock = 512;

// Owns a Win32 handle and closes it on each way out of the scope, which Repartition needs because
// it can return early after opening the image. INVALID_HANDLE_VALUE is the empty state and is not
// closed.
class ScopedFile {
public:
    explicit ScopedFile(HANDLE handle) : m_handle(handle) {}
    ~ScopedFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

}  // namespace

SpecificUSBChipsetSM::SpecificUSBChipsetSM(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
    : GenericUSBManager(traits, port, sleeper)
{
}

SpecificUSBChipsetSM::~SpecificUSBChipsetSM()
{
    WipeText(m_password);
}

// Sets up one 512-byte transfer without sending it, so the caller can still fill Data() or change
// the header before Send. Fails when there is no command block to write to.
bool SpecificUSBChipsetSM::Prepare(uint8_t op0, uint8_t op1, bool dataIn, bool clearData)
{
    if (!HasBlock())
        return false;
    PrepareCommand(dataIn, clearData);
    Header().DataTransferLength = kBlock;
    Cdb()[0] = op0;
    Cdb()[1] = op1;
    return true;
}

bool SpecificUSBChipsetSM::Send()
{
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

void SpecificUSBChipsetSM::WipeData()
{
    WipeBytes(Data(), kBlock);
}

// Derives the secure size as what the public and CD areas leave of the device. The total at byte
// 504 is little-endian, while the area sizes are big-endian. On failure unlocked is false and the
// sizes keep their former values.
bool SpecificUSBChipsetSM::ReadPartitionInfo(bool& unlocked)
{
    unlocked = false;
    if (!Prepare(0xF0, 0x04, true, false) || !Send())
        return false;
    const uint8_t* d = Data();
    const uint32_t sectors = d[504] | uint32_t(d[505]) << 8 | uint32_t(d[506]) << 16 | uint32_t(d[507]) << 24;
    // Widened before the multiplication: 8388608 sectors are already 4 GiB, which no longer fits
    // in 32 bits.
    m_capacity = uint64_t(sectors) * kBlock;
    // With byte 480 equal to 2 the public size is a 16-bit count of 524288-byte units, otherwise a
    // 32-bit count of sectors. For example, 4 units and 4096 sectors both give 2097152 bytes.
    const uint64_t publicSize = d[480] == 2 ? uint64_t(Big16(d + 482)) * 524288 : uint64_t(Big32(d + 500)) * kBlock;
    m_cdSize = uint64_t(Big16(d + 484)) * 524288;
    // A layout larger than the device is no layout: no secure area.
    m_secureSize = (publicSize == 0 && m_cdSize == 0) || publicSize + m_cdSize > m_capacity
                       ? 0
                       : m_capacity - publicSize - m_cdSize;
    unlocked = d[510] != 0;
    return true;
}

bool SpecificUSBChipsetSM::ReadConfigStrings()
{
    if (!Prepare(0xF0, 0x02, true, false) || !Send())
        return false;
    const uint8_t* d = Data();
    // The length byte counts two bytes more than the text, so 20 means 18. The test for 2 keeps a
    // smaller value from turning into a huge size_t, and the cap of 59 ends the field before the
    // next length byte at 84.
    m_vendorText = FromUtf16Field(d + 24, std::min<size_t>(d[22] >= 2 ? d[22] - 2 : 0, 59));
    m_productText = FromUtf16Field(d + 86, std::min<size_t>(d[84] >= 2 ? d[84] - 2 : 0, 56));
    m_serial = FromUtf16Field(d + 148, 40);
    return true;
}

// Copies the stored password and hint out and then wipes the buffer. Both callers wipe their copy
// of the password in turn.
bool SpecificUSBChipsetSM::ReadSecurityBlock(std::wstring& password, std::wstring& hint)
{
    if (!Prepare(0xF0, 0x05, true, false) || !Send())
        return false;
    const uint8_t* d = Data();
    // The cap of 11 ends the password at byte 76 whatever the length byte says, before the hint
    // that starts at 80.
    password = FromDeviceText(d + 66, std::min<size_t>(d[65], 11));
    hint = FromDeviceText(d + 80, 15);
    WipeData();
    return true;
}

// True means that the command went through, not that the area opened; Login asks ReadPartitionInfo
// for that. A password over the limit is refused before the command is built.
bool SpecificUSBChipsetSM::SendLogin(const std::wstring* password)
{
    if (password && password->size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (!Prepare(0xF1, 0x11, false, true))
        return false;
    if (password) {
        std::string text = ToDeviceText(*password);
        uint8_t* d = Data();
        d[64] = 1;
        d[65] = uint8_t(std::min<size_t>(text.size(), 11));
        std::memcpy(d + 66, text.data(), d[65]);
        WipeText(text);
    }
    // The result is kept first, so that the buffer is wiped whether or not the command succeeded.
    const bool ok = Send();
    WipeData();
    return ok;
}

// Reads the configuration page and writes it back only when byte 0 is 18 and the switch at byte
// 402 differs from the wanted state; otherwise it succeeds without writing. m_cdChange is set
// before the write and later makes Repartition ask for a replug.
bool SpecificUSBChipsetSM::SetCdSwitch(bool on)
{
    if (!Prepare(0xF0, 0x02, true, false) || !Send())
        return false;
    uint8_t* d = Data();
    if (d[0] != 18 || (d[402] != 0) == on)
        return true;
    m_cdChange = true;
    d[402] = on ? 1 : 0;
    d[399] = 20;
    // The page goes back as read, with the two bytes changed.
    PrepareCommand(false, false);
    Header().DataTransferLength = kBlock;
    Cdb()[0] = 0xF1;
    Cdb()[1] = 0x03;
    Cdb()[8] = 0x20;
    return Send();
}

bool SpecificUSBChipsetSM::StartRepartition()
{
    if (!Prepare(0xF0, 0x2C, true, false))
        return false;
    // This command carries no data, so the 512 set by Prepare is taken back.
    Header().DataTransferLength = 0;
    Cdb()[11] = 0;
    return Send();
}

// In a re-partition the sizes come from the caller and an empty password stays empty. Otherwise
// the three size arguments are ignored and the layout is read from the device, because the block
// carries it along with the password and hint.
bool SpecificUSBChipsetSM::WriteSecurityBlock(const std::wstring* password, const std::wstring* hint,
                                              uint32_t totalSectors, uint32_t secureSectors, uint32_t cdSectors,
                                              bool repartition)
{
    std::wstring newPassword = password ? *password : std::wstring();
    std::wstring newHint = hint ? *hint : std::wstring();
    if (!repartition) {
        std::wstring storedPassword, storedHint;
        bool unlocked = false;
        const bool read = ReadSecurityBlock(storedPassword, storedHint);
        if (newPassword.empty())
            newPassword = storedPassword;
        if (newHint.empty())
            newHint = storedHint;
        WipeText(storedPassword);
        // A failed read stops here, before a block with missing texts or outdated sizes could be
        // sent.
        if (!read || !ReadPartitionInfo(unlocked)) {
            WipeText(newPassword);
            return false;
        }
        totalSectors = uint32_t(m_capacity / kBlock);
        secureSectors = uint32_t(m_secureSize / kBlock);
        cdSectors = uint32_t(m_cdSize / kBlock);
    }
    // A long hint is cut to the 15 characters the block takes, whereas a long password is refused.
    if (newHint.size() > 15)
        newHint.resize(15);
    if (newPassword.size() > size_t(GetMaxPasswordLength())) {
        WipeText(newPassword);
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    // The public area is what remains. Secure and CD sectors together must not exceed the total,
    // or this unsigned subtraction wraps; Repartition checks that beforehand.
    const uint32_t publicSectors = totalSectors - secureSectors - cdSectors;
    if (!Prepare(0xF1, 0x10, false, true)) {
        WipeText(newPassword);
        return false;
    }
    uint8_t* d = Data();
    // A re-partition without a secure area leaves out the password, the hint and the sector count
    // at byte 500.
    if (secureSectors > 0 || !repartition) {
        std::string text = ToDeviceText(newPassword);
        const std::string hintText = ToDeviceText(newHint);
        d[64] = 1;
        d[65] = uint8_t(std::min<size_t>(text.size(), 11));
        std::memcpy(d + 66, text.data(), d[65]);
        std::memcpy(d + 80, hintText.data(), std::min<size_t>(hintText.size(), 15));
        PutBig32(d + 500, publicSectors);
        if (repartition)
            d[499] = 0x5A;
        WipeText(text);
    }
    // With a CD area the sizes are written in units of 1024 sectors, and the 2 in byte 480 tells
    // ReadPartitionInfo so. Remainders are dropped: 5000 public sectors are stored as 4 units.
    if (cdSectors > 0) {
        PutBig16(d + 482, publicSectors / kCdUnitSectors);
        PutBig16(d + 484, cdSectors / kCdUnitSectors);
        d[480] = 2;
        d[504] = 0;
    }
    bool ok = Send();
    WipeData();
    // Outside a re-partition the device is logged in with the resulting password, and m_password
    // follows only once that command went through. A re-partition leaves both to Repartition.
    if (ok && !repartition) {
        ok = SendLogin(&newPassword);
        if (ok)
            m_password = newPassword;
    }
    WipeText(newPassword);
    return ok;
}

// Copies from the start of the file whatever its current position. An image of 5000 bytes takes
// three blocks, the last with 904 bytes of data; an empty image writes nothing and succeeds.
bool SpecificUSBChipsetSM::WriteIsoImage(HANDLE image)
{
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(image, start, nullptr, FILE_BEGIN))
        return false;
    for (uint32_t block = 0;; ++block) {
        uint8_t* buffer = GetTransferBuffer();
        DWORD read = 0;
        if (!::ReadFile(image, buffer, kIsoBlock, &read, nullptr)) {
            if (IoJobNotifier* notifier = Notifier())
                notifier->NotifyError(0, int(::GetLastError()), nullptr);
            return false;
        }
        // An image whose size is a multiple of 2048 ends here, on one more read that returns
        // nothing; others end at the short read below.
        if (read == 0)
            return true;
        std::memset(buffer + read, 0, kIsoBlock - read);
        if (!WriteBufferedSectors(block * 4, 4))
            return false;
        if (read < kIsoBlock)
            return true;
    }
}

// Closes an existing login first, then takes the outcome from the unlocked flag the device
// reports. An empty password stands for the remembered one, and m_password is replaced only after
// a successful login with a new one.
bool SpecificUSBChipsetSM::Login(const std::wstring& password, int)
{
    if (m_loggedIn)
        SendLogin(nullptr);
    const std::wstring& used = password.empty() ? m_password : password;
    const bool sent = SendLogin(&used);
    bool unlocked = false;
    m_loggedIn = sent && ReadPartitionInfo(unlocked) && unlocked;
    if (m_loggedIn && !password.empty())
        m_password = password;
    // A refused login has been reported by the command already.
    if (!m_loggedIn && sent)
        ReportChipError(*this, scsi_result::kWrongPassword);
    return m_loggedIn;
}

bool SpecificUSBChipsetSM::Logout(int)
{
    m_loggedIn = !SendLogin(nullptr);
    return true;
}

// The reads stop at the first failure. m_hint changes only when all three succeed, but sizes and
// USB strings may already be new when a later read fails.
bool SpecificUSBChipsetSM::Open()
{
    bool unlocked = false;
    std::wstring password, hint;
    m_opened = ReadPartitionInfo(unlocked) && ReadConfigStrings() && ReadSecurityBlock(password, hint);
    WipeText(password);
    if (m_opened)
        m_hint = hint;
    return m_opened;
}

bool SpecificUSBChipsetSM::SetPassword(const std::wstring& password)
{
    return WriteSecurityBlock(&password, nullptr, 0, 0, 0, false);
}

bool SpecificUSBChipsetSM::SetHint(const std::wstring& hint)
{
    if (!WriteSecurityBlock(nullptr, &hint, 0, 0, 0, false))
        return false;
    // Cut like the hint in the block, so that the cached text matches what was written.
    m_hint = hint.substr(0, 15);
    return true;
}

bool SpecificUSBChipsetSM::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                          const std::wstring& hint)
{
    if (!m_loggedIn && !Login(oldPassword, 1))
        return false;
    return WriteSecurityBlock(&newPassword, &hint, 0, 0, 0, false);
}

bool SpecificUSBChipsetSM::SetChipMode(int flag)
{
    if (Prepare(0xF0, 0x05, true, false)) {
        Data()[504] = flag == 1 ? 1 : 0;
        Send();
        WipeData();
    }
    return true;
}

// Without a CD area, a device of known capacity counts as partitioned. With one, the answer is
// false only for a removable disk (type 0, removable bit 0x80) whose reported capacity equals the
// secure size, or when a command fails.
bool SpecificUSBChipsetSM::IsPartitioned()
{
    bool unlocked = false;
    if (!ReadPartitionInfo(unlocked) || m_capacity == 0)
        return false;
    if (m_cdSize == 0)
        return true;
    if (!Inquiry())
        return false;
    const uint8_t* d = Data();
    if (!(d[0] == 0x00 && d[1] == 0x80))
        return true;
    uint32_t lastLba = 0, blockLength = 0;
    // The last LBA counts from zero, so 4095 means 4096 blocks; it is widened first so that adding
    // 1 cannot wrap.
    return SendReadCapacity(lastLba, blockLength) && (uint64_t(lastLba) + 1) * blockLength != m_secureSize;
}

// stage holds while the preparations succeed and done while the areas are laid. A failure skips
// the remaining steps and returns kChipFailed; steps already carried out are not undone.
long SpecificUSBChipsetSM::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                       const std::wstring& hint, uint64_t secureBytes, uint64_t cdBytes, int mode)
{
    m_cdChange = false;
    // The lengths are checked before the device is asked anything.
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    if (!m_opened)
        Open();
    const bool fit = m_opened && m_capacity >= secureBytes;
    // Rounded down to whole units: 1300000 bytes become 1048576, or 2048 sectors.
    secureBytes -= secureBytes % kSecureUnitBytes;
    const uint32_t total = uint32_t(m_capacity / kBlock);
    const uint32_t secure = uint32_t(secureBytes / kBlock);
    // Rounded down to whole CD units, so 3000 sectors become 2048, and anything below 1024 sectors
    // means no CD area.
    const uint32_t cd = uint32_t(cdBytes / kBlock) / kCdUnitSectors * kCdUnitSectors;
    // A CD area that leaves no room is refused like a secure area that does not fit.
    bool stage = fit && uint64_t(secure) + cd <= total;
    const uint32_t publicSectors = stage ? total - cd - secure : 0;
    const bool wantCd = cd > 0;
    const bool hasCd = m_cdSize > 0;
    const bool iso = mode == 2;

    // The image is opened, and its size checked, before anything is written.
    const bool needImage = stage && wantCd && iso;
    ScopedFile image(needImage ? ::CreateFileW(m_isoImage.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               DeviceSecurity::Instance().GetAttributes(m_isoImage.c_str()),
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE);
    if (needImage) {
        LARGE_INTEGER size{};
        if (image.Get() == INVALID_HANDLE_VALUE || !::GetFileSizeEx(image.Get(), &size)) {
            if (IoJobNotifier* notifier = Notifier())
                notifier->NotifyError(0, int(::GetLastError()), nullptr);
            return kChipFailed;
        }
        if (uint64_t(size.QuadPart) > uint64_t(cd) * kBlock) {
            if (IoJobNotifier* notifier = Notifier())
                notifier->NotifyError(0, ERROR_DISK_FULL, nullptr);
            return kChipFailed;
        }
    }

    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // The fixed 3 stands for the three ReportStep(1) calls of this method and has to change with
    // them.
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, m_formatter.GetStepCount(total - secure) + fileSteps + 3 +
                                        (secure > 0 ? m_formatter.GetStepCount(secure) : 0),
                                 nullptr);

    // The current password: against the login, or logging in with it.
    if (stage && !currentPassword.empty()) {
        if (m_loggedIn) {
            if (currentPassword != m_password) {
                ReportChipError(*this, scsi_result::kWrongPassword);
                stage = false;
            }
        } else {
            stage = SendLogin(&currentPassword);
            m_loggedIn = stage;
        }
    }
    if (stage)
        ReportStep(1);
    // The secure area is closed before the layout changes.
    if (stage && m_loggedIn) {
        stage = SendLogin(nullptr);
        if (stage)
            m_loggedIn = false;
    }
    if (stage) {
        LockVolume();
        ReportStep(1);
    }
    // Compares the presence of a CD area before and after. SetCdSwitch can still raise the flag,
    // so a replug may be asked for even when both layouts have one.
    if (stage)
        m_cdChange = wantCd != hasCd;
    // Reset: no CD-ROM switch, the whole device one area.
    if (stage) {
        // If there was a CD area, the reset block gives it the whole device and leaves the public
        // area zero sectors; otherwise the whole device is public.
        stage = SetCdSwitch(false) && StartRepartition() &&
                WriteSecurityBlock(&newPassword, &hint, total, 0, hasCd ? total : 0, true) && WaitReady();
        LockVolume();
    }

    bool done = false;
    // The order is CD, public, secure, addressed while the device is still one area. With 2048 CD
    // and 10000 public sectors the secure area starts at 12048. The layout is written after the
    // formatting, and the CD-ROM switch goes on last, for an ISO image only.
    if (stage && wantCd) {
        done = iso ? WriteIsoImage(image.Get())
                   : m_formatter.Format(0, cd) && (!m_files || (m_files->SelectArea(0) && m_files->WriteAll()));
        done = done && m_formatter.Format(cd, publicSectors);
        if (done && secure > 0)
            done = m_formatter.Format(cd + publicSectors, secure);
        done = done && WriteSecurityBlock(&newPassword, &hint, total, secure, cd, true);
        LockVolume();
        if (done && iso)
            done = SetCdSwitch(true);
    } else if (stage) {
        // Without a CD the secure area comes first, so its sector count is also the start of the
        // public area, where the files go. With no secure area the public one starts at 0.
        done = m_formatter.Format(0, secure > 0 ? secure : publicSectors);
        m_loggedIn = false;
        if (done && secure > 0) {
            LockVolume();
            done = m_formatter.Format(secure, publicSectors);
        }
        done = done && (!m_files || (m_files->SelectArea(secure) && m_files->WriteAll()));
        done = done && WriteSecurityBlock(&newPassword, &hint, total, secure, 0, true);
        LockVolume();
        done = done && SendLogin(&newPassword);
        m_loggedIn = done;
        if (done)
            m_password = newPassword;
    }
    if (!done)
        return kChipFailed;
    ReportStep(1);
    bool unlocked = false;
    // Refreshes the capacity and CD size. The secure size is then set from the request, because
    // the derived one can include public sectors dropped by the unit rounding.
    ReadPartitionInfo(unlocked);
    m_secureSize = secureBytes;
    m_hint = hint;
    return m_cdChange ? kChipDoneReplug : kChipDone;
}
