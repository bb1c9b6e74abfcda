/*
 * Drives a controller through vendor commands that read its capacity, serial number and password,
 * set a layout of two areas and switch the view between them. Open fills the members in one chain
 * of commands. Login compares the password on the host and then sends the same pair of switches
 * that Logout sends. Prepare builds a command and Send runs it, both on one shared transfer
 * buffer, so an answer must be taken out before the next command. Repartition logs out first, then
 * sets the layout, stores the password, formats and writes the files.
 */
#include "device/chipsets/SpecificUSBChipsetSkymedi.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint8_t kSwitchA = 0x04, kSwitchB = 0x0B;

}  // namespace

SpecificUSBChipsetSkymedi::SpecificUSBChipsetSkymedi(const ChipTraits& traits, IDeviceIoPort& port,
                                                     ISleeper& sleeper)
    : GenericUSBManager(traits, port, sleeper)
{
}

SpecificUSBChipsetSkymedi::~SpecificUSBChipsetSkymedi()
{
    WipeText(m_stored);
    WipeText(m_password);
}

// Fails without a command block, so callers can chain it with Send. Fill Data() only after this
// call, because clearData empties the buffer.
bool SpecificUSBChipsetSkymedi::Prepare(uint8_t op0, uint8_t op1, bool dataIn, bool clearData, uint32_t length)
{
    if (!HasBlock())
        return false;
    PrepareCommand(dataIn, clearData);
    Header().DataTransferLength = length;
    Cdb()[0] = op0;
    Cdb()[1] = op1;
    return true;
}

bool SpecificUSBChipsetSkymedi::Send()
{
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

bool SpecificUSBChipsetSkymedi::SendSwitch(uint8_t op)
{
    return Prepare(0xD8, op, false, false, 0) && Send();
}

// Both values are sector counts, sent big-endian. Repartition passes public and secure sectors, or
// the whole device and 0 when there is no secure area.
bool SpecificUSBChipsetSkymedi::SetLayout(uint32_t first, uint32_t second)
{
    if (!Prepare(0xD8, 0x0A, false, true, 8))
        return false;
    PutBig32(Data(), first);
    PutBig32(Data() + 4, second);
    return Send();
}

bool SpecificUSBChipsetSkymedi::Open()
{
    bool ok = Prepare(0xD8, 0x09, true, false, kBlock) && Send();
    // The answer starts with a big-endian sector count: 1,048,576 sectors give 536,870,912 bytes.
    if (ok)
        m_capacity = uint64_t(Big32(Data())) * kBlock;
    uint32_t lastLba = 0, blockLength = 0;
    ok = ok && SendReadCapacity(lastLba, blockLength);
    if (ok) {
        // The visible area is measured and the rest counts as secure. With a capacity of 1,000
        // sectors and a last LBA of 599 the view is 600 sectors, which leaves 400 secure. A view
        // as large as the device gives 0 instead of wrapping.
        const uint64_t view = (uint64_t(lastLba) + 1) * blockLength;
        m_secureSize = view < m_capacity ? m_capacity - view : 0;
    }
    ok = ok && Prepare(0xD8, 0x01, true, false, kBlock) && Send();
    if (ok)
        m_serial = FromDeviceText(Data(), 24);
    ok = ok && Prepare(0xD8, 0x02, true, false, kPasswordBytes) && Send();
    if (ok) {
        WipeText(m_stored);
        m_stored = FromDeviceText(Data(), kPasswordBytes);
        WipeBytes(Data(), kPasswordBytes);
    }
    m_opened = ok;
    return ok;
}

// An empty password stands for the one remembered from an earlier login or SetPassword.
bool SpecificUSBChipsetSkymedi::Login(const std::wstring& password, int)
{
    if (!m_opened)
        Open();
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    // Compared here: the controller keeps the password readable.
    const std::wstring& used = password.empty() ? m_password : password;
    if (!m_opened || used != m_stored) {
        ReportChipError(*this, scsi_result::kWrongPassword);
        m_loggedIn = false;
        return false;
    }
    // Both switches must succeed to count as logged in, and only then is a newly given password
    // remembered.
    m_loggedIn = SendSwitch(kSwitchA) && SendSwitch(kSwitchB);
    if (m_loggedIn && !password.empty())
        m_password = password;
    return m_loggedIn;
}

// A failed switch leaves the manager marked as logged in.
bool SpecificUSBChipsetSkymedi::Logout(int)
{
    const bool ok = SendSwitch(kSwitchA) && SendSwitch(kSwitchB);
    m_loggedIn = !ok;
    return ok;
}

bool SpecificUSBChipsetSkymedi::SetPassword(const std::wstring& password)
{
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    // The buffer is cleared first, so a text of 5 bytes goes out followed by 11 zero bytes.
    if (!Prepare(0xD8, 0x03, false, true, kPasswordBytes))
        return false;
    std::string text = ToDeviceText(password);
    std::memcpy(Data(), text.data(), std::min<size_t>(text.size(), kPasswordBytes));
    WipeText(text);
    const bool ok = Send();
    WipeBytes(Data(), kPasswordBytes);
    // The host copies change only once the device has taken the password, because Login compares
    // with m_stored.
    if (ok) {
        m_stored = password;
        m_password = password;
    }
    return ok;
}

bool SpecificUSBChipsetSkymedi::SetHint(const std::wstring& hint)
{
    if (hint.size() > size_t(GetMaxHintLength())) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    m_hint = hint;
    return true;
}

bool SpecificUSBChipsetSkymedi::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                               const std::wstring&)
{
    if (!m_loggedIn && !Login(oldPassword, 1))
        return false;
    return SetPassword(newPassword);
}

long SpecificUSBChipsetSkymedi::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                            const std::wstring& hint, uint64_t secureBytes, uint64_t cdBytes, int)
{
    // The lengths are checked before the device is asked anything.
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    if (!m_opened)
        Open();
    const uint32_t total = uint32_t(m_capacity / kBlock);
    const uint32_t secure = uint32_t(secureBytes / kBlock);
    const uint32_t cd = uint32_t(cdBytes / kBlock);
    // At least one public sector must remain: of 1,000 sectors, 600 secure and 400 CD are refused,
    // 600 and 399 pass. The sum is made in 64 bits so it cannot wrap.
    if (!m_opened || m_capacity < secureBytes || uint64_t(secure) + cd >= total)
        return kChipFailed;
    const uint32_t publicSectors = total - cd - secure;
    const bool secureArea = secure > 0;
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // The 10 matches the ReportStep calls below without a secure area; the eleventh falls between
    // the two closing switches. Adding or removing a step means changing these numbers.
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, fileSteps + (secureArea ? 11 + m_formatter.GetStepCount(secure) : 10) +
                                        m_formatter.GetStepCount(publicSectors),
                                 nullptr);
    if (!currentPassword.empty()) {
        // When already logged in the password is only compared, since Login would send the switch
        // pair again and toggle the view.
        if (m_loggedIn) {
            if (currentPassword != m_password) {
                ReportChipError(*this, scsi_result::kWrongPassword);
                return kChipFailed;
            }
        } else if (!Login(currentPassword, 1)) {
            return kChipFailed;
        }
    }
    ReportStep(1);
    if (m_loggedIn && !Logout(1))
        return kChipFailed;
    ReportStep(1);
    LockVolume();
    ReportStep(1);
    if (!(secureArea ? SetLayout(publicSectors, secure) : SetLayout(total, 0)))
        return kChipFailed;
    ReportStep(1);
    LockVolume();
    ReportStep(1);
    if (!SetPassword(newPassword) || !(Prepare(0xD8, 0x0D, false, false, 0) && Send()))
        return kChipFailed;
    ReportStep(1);
    if (!SendSwitch(kSwitchB))
        return kChipFailed;
    if (secureArea)
        m_hint = hint;
    ReportStep(1);
    // Both areas are formatted in one address range, the secure one starting right after the last
    // public sector.
    if (!m_formatter.Format(0, publicSectors) || (secureArea && !m_formatter.Format(publicSectors, secure)))
        return kChipFailed;
    ReportStep(1);
    if (m_files && !(m_files->SelectArea(0) && m_files->WriteAll()))
        return kChipFailed;
    ReportStep(1);
    m_secureSize = secureBytes;
    m_hint = hint;
    if (secureArea) {
        const bool first = SendSwitch(kSwitchA);
        ReportStep(1);
        m_loggedIn = first && SendSwitch(kSwitchB);
        if (!m_loggedIn)
            return kChipFailed;
    }
    if (!(Prepare(0xC8, 0x00, true, false, kBlock) && Send()))
        return kChipFailed;
    ReportStep(1);
    return kChipDone;
}
