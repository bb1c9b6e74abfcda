/*
 * Drives the Lexar controller, whose settings sit in one 512-byte block holding the password, hint
 * and area sizes. A change reads the whole block into m_block, edits it and writes it back with a
 * fresh checksum, so the other fields survive. m_block and the command's data buffer are wiped
 * after use because they carry the password. m_loggedIn tracks the session and m_password the last
 * accepted password; Repartition relies on both while it lays out, formats and protects the areas.
 */
#include "device/chipsets/SpecificUSBChipsetLexar.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/DeviceHelpers.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"
#include "device/scsi/Sleeper.h"

#include <algorithm>
#include <cstring>

namespace {

// The hint takes bytes 288 to 321 of the block and the password bytes 73 to 83, with its length
// byte just before it at 72.
constexpr uint32_t kBlock = 512;
constexpr size_t kHintAt = 288, kHintBytes = 34;
constexpr size_t kPasswordAt = 73, kPasswordBytes = 11;

}  // namespace

SpecificUSBChipsetLexar::SpecificUSBChipsetLexar(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
    : GenericUSBManager(traits, port, sleeper)
{
}

SpecificUSBChipsetLexar::~SpecificUSBChipsetLexar()
{
    WipeBytes(m_block.data(), m_block.size());
    WipeText(m_password);
}

// Covers bytes 32 to 287: the area sizes and the password are inside, while byte 7 and the hint
// are not.
uint16_t SpecificUSBChipsetLexar::BlockCrc(const uint8_t* block)
{
    return Crc16(block + 32, 256);
}

// Starts a command. CDB bytes beyond the first two, and the data to send, are set by the caller
// after this and before ExecuteCommand.
bool SpecificUSBChipsetLexar::Prepare(uint8_t op, bool dataIn, bool clearData, uint32_t length)
{
    if (!HasBlock())
        return false;
    PrepareCommand(dataIn, clearData);
    Header().DataTransferLength = length;
    Cdb()[0] = 0xD0;
    Cdb()[1] = op;
    return true;
}

bool SpecificUSBChipsetLexar::ReadIdentify()
{
    if (!Prepare(0x19, true, false, kBlock))
        return false;
    Cdb()[8] = 0xA0;
    Cdb()[9] = 0xEC;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* d = Data();
    // The count is stored low byte first: 00 00 10 00 is 1048576 sectors, or 536870912 bytes. It
    // is widened to 64 bits before the multiplication, which would overflow 32 bits from 8388608
    // sectors on.
    const uint32_t sectors = d[120] | uint32_t(d[121]) << 8 | uint32_t(d[122]) << 16 | uint32_t(d[123]) << 24;
    m_capacity = uint64_t(sectors) * kBlock;
    m_serial = FromDeviceText(d + 20, 16);
    m_vendorText = FromDeviceText(d + 54, 8);
    m_productText = FromDeviceText(d + 60, 16);
    return true;
}

bool SpecificUSBChipsetLexar::ReadBlock()
{
    if (!Prepare(0x20, true, false, kBlock) || !ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    // Only m_block keeps the contents after this, and it stays filled so that the caller can edit
    // and write it.
    std::memcpy(m_block.data(), Data(), kBlock);
    WipeBytes(Data(), kBlock);
    m_hint = FromDeviceText(m_block.data() + kHintAt, kHintBytes);
    m_secureSize = uint64_t(Big32(m_block.data() + 64)) * kBlock;
    return true;
}

bool SpecificUSBChipsetLexar::WriteBlock()
{
    // The checksum comes last, after the caller's edits, and is stored low byte first.
    const uint16_t crc = BlockCrc(m_block.data());
    m_block[510] = uint8_t(crc);
    m_block[511] = uint8_t(crc >> 8);
    if (!Prepare(0x21, false, false, kBlock))
        return false;
    std::memcpy(Data(), m_block.data(), kBlock);
    const bool ok = ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
    WipeBytes(Data(), kBlock);
    return ok;
}

// Logs in or out with the same command. Logging out sends 24 zero bytes, which is why the data
// buffer is cleared first.
bool SpecificUSBChipsetLexar::SendLogin(bool on, const std::wstring* password)
{
    if (password && password->size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (!Prepare(0x23, false, true, 24))
        return false;
    Cdb()[2] = on ? 1 : 0;
    if (on && password) {
        std::string text = ToDeviceText(*password);
        // The limit above counts characters, this one bytes: in a double-byte code page eleven
        // characters can need more than eleven bytes, and the rest is cut. The length byte is one
        // more than the text, so "abc" sends 4.
        const size_t length = std::min(text.size(), kPasswordBytes);
        Data()[0] = uint8_t(length + 1);
        std::memcpy(Data() + 1, text.data(), length);
        WipeText(text);
    }
    const bool ok = ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
    WipeBytes(Data(), 24);
    return ok;
}

bool SpecificUSBChipsetLexar::SetLayout(uint32_t secureSectors, uint32_t publicSectors)
{
    if (!ReadBlock())
        return false;
    // With 800000 public sectors, 799999 goes to byte 32 and 800000 to byte 68.
    PutBig32(m_block.data() + 32, publicSectors - 1);
    PutBig32(m_block.data() + 64, secureSectors);
    PutBig32(m_block.data() + 68, publicSectors);
    m_block[7] = 0xFF;
    return WriteBlock();
}

void SpecificUSBChipsetLexar::PutPassword(const std::wstring& password)
{
    std::string text = ToDeviceText(password);
    const size_t length = std::min(text.size(), kPasswordBytes);
    // Clearing the field first keeps the tail of a longer old password from staying behind a
    // shorter new one.
    std::memset(m_block.data() + kPasswordAt, 0, kPasswordBytes);
    m_block[72] = uint8_t(length + 1);
    std::memcpy(m_block.data() + kPasswordAt, text.data(), length);
    WipeText(text);
}

void SpecificUSBChipsetLexar::PutHint(const std::wstring& hint)
{
    const std::string text = ToDeviceText(hint);
    std::memset(m_block.data() + kHintAt, 0, kHintBytes);
    std::memcpy(m_block.data() + kHintAt, text.data(), std::min(text.size(), kHintBytes));
}

bool SpecificUSBChipsetLexar::Login(const std::wstring& password, int)
{
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        m_loggedIn = false;
        return false;
    }
    // Asks for the device's state first; a non-zero first byte leads to a logout before the new
    // login is sent.
    bool ok = Prepare(0x22, true, false, 2) && ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
    if (ok && Data()[0] != 0)
        ok = SendLogin(false, nullptr);
    // An empty password means the stored one, which therefore isn't replaced below.
    if (ok)
        ok = SendLogin(true, password.empty() ? &m_password : &password);
    m_loggedIn = ok;
    if (ok && !password.empty())
        m_password = password;
    return ok;
}

bool SpecificUSBChipsetLexar::Logout(int)
{
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, kLogoutSteps, nullptr);
    const bool ok = SendLogin(false, nullptr);
    // The flag follows the device's answer: a refused logout leaves the session marked as open,
    // and no pauses or steps follow.
    m_loggedIn = !ok;
    if (ok)
        for (int step = 0; step < kLogoutSteps; ++step) {
            Sleeper().Wait(kLogoutPauseMs);
            ReportStep(1);
        }
    return true;
}

bool SpecificUSBChipsetLexar::Open()
{
    m_opened = ReadIdentify() && ReadBlock();
    // ReadBlock has already taken the hint and secure size from the block, so the copy can go,
    // whether or not the reads worked.
    WipeBytes(m_block.data(), m_block.size());
    return m_opened;
}

bool SpecificUSBChipsetLexar::SetPassword(const std::wstring& password)
{
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (!ReadBlock())
        return false;
    // Only the password bytes of the block just read are changed; m_password follows once the
    // write has succeeded.
    PutPassword(password);
    const bool ok = WriteBlock();
    WipeBytes(m_block.data(), m_block.size());
    if (ok)
        m_password = password;
    return ok;
}

bool SpecificUSBChipsetLexar::SetHint(const std::wstring& hint)
{
    if (hint.size() > size_t(GetMaxHintLength())) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    if (!ReadBlock())
        return false;
    PutHint(hint);
    const bool ok = WriteBlock();
    WipeBytes(m_block.data(), m_block.size());
    if (ok)
        m_hint = hint;
    return ok;
}

bool SpecificUSBChipsetLexar::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                             const std::wstring& hint)
{
    // Without a login the old password has to prove itself first.
    if (!m_loggedIn && !Login(oldPassword, 1))
        return false;
    if (hint.size() > size_t(GetMaxHintLength())) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    if (newPassword.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    bool ok = ReadBlock();
    if (ok) {
        // Hint and password go out in a single write, so the device gets both or the command fails
        // as a whole.
        PutHint(hint);
        PutPassword(newPassword);
        ok = WriteBlock();
        WipeBytes(m_block.data(), m_block.size());
    }
    if (ok) {
        m_password = newPassword;
        m_hint = hint;
    }
    // The old session no longer counts, even after a failed write. The new password has to pass a
    // real login before the change is reported as done.
    m_loggedIn = false;
    return ok && Login(newPassword, 1);
}

long SpecificUSBChipsetLexar::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                          const std::wstring& hint, uint64_t secureBytes, uint64_t, int)
{
    // The lengths are checked before the device is asked anything.
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    if (!m_opened)
        Open();
    const bool secureArea = secureBytes != 0;
    // The capacity is a whole number of sectors, so a secure size below it leaves at least one
    // public sector and the subtraction below can't wrap.
    if (!m_opened || GetSecurityFlags() == 0 || secureBytes >= m_capacity)
        return kChipFailed;
    // For a device of 1000000 sectors and 102400000 secure bytes this gives 200000 secure and
    // 800000 public sectors.
    const uint32_t secure = uint32_t(secureBytes / kBlock);
    const uint32_t publicSectors = uint32_t(m_capacity / kBlock) - secure;
    // The 2 in the total stands for the single steps reported after the layout and after the final
    // block write.
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, fileSteps + 2 + m_formatter.GetStepCount(publicSectors) +
                                        (secureArea ? m_formatter.GetStepCount(secure - 1) : 0),
                                 nullptr);

    if (!currentPassword.empty()) {
        // With a session open the password is compared with the stored one; otherwise the device
        // itself checks it. Both happen before the layout is touched.
        if (m_loggedIn) {
            if (currentPassword != m_password) {
                ReportChipError(*this, scsi_result::kWrongPassword);
                return kChipFailed;
            }
        } else if (!(m_loggedIn = SendLogin(true, &currentPassword))) {
            return kChipFailed;
        }
    }
    if (!SetLayout(secure, publicSectors))
        return kChipFailed;
    ReportStep(1);
    // The session is closed once the layout is written and before formatting starts.
    if (m_loggedIn) {
        if (!SendLogin(false, nullptr))
            return kChipFailed;
        m_loggedIn = false;
    }
    // The public area comes first and the secure one follows it, one sector short: 800000 and
    // 200000 sectors give Format(0, 800000) and Format(800000, 199999).
    if (!m_formatter.Format(0, publicSectors) || (secureArea && !m_formatter.Format(publicSectors, secure - 1)))
        return kChipFailed;
    if (secureArea) {
        m_password = newPassword;
        m_loggedIn = SetPassword(newPassword);
        if (!m_loggedIn || !SetHint(hint))
            return kChipFailed;
    } else {
        m_loggedIn = false;
    }
    // The read that follows replaces this with the block's sector count times 512, so 1000000
    // bytes become 1953 sectors, or 999936 bytes.
    m_secureSize = secureBytes;
    if (!ReadBlock())
        return kChipFailed;
    // SetLayout put 0xFF here. It returns to zero only after the formats, password and hint have
    // succeeded, so a run that stops earlier leaves the mark in the block.
    m_block[7] = 0;
    const bool ended = WriteBlock();
    WipeBytes(m_block.data(), m_block.size());
    if (!ended)
        return kChipFailed;
    ReportStep(1);
    if (m_files && !(m_files->SelectArea(uint32_t(AreaToPartitionIndex(kAreaPublic))) && m_files->WriteAll()))
        return kChipFailed;
    // With a secure area the run ends logged in under the new password, otherwise logged out; a
    // refusal fails the whole run.
    const bool last = secureArea ? SendLogin(true, &newPassword) : SendLogin(false, nullptr);
    if (secureArea)
        m_loggedIn = last;
    return last ? kChipDone : kChipFailed;
}
