/*
 * Drives the controller with pass-through commands and decides by the state byte that ReadState
 * keeps in m_state: open, locked or unlocked. One password command, SendPassword, serves for
 * locking, unlocking, changing and removing, depending on its operation and on which texts are
 * empty. Open must read geometry, info and state in that order, as the secure size is derived from
 * the capacity. Login and Repartition finish with a remount and a long fixed wait, during which
 * progress steps are reported.
 */
#include "device/chipsets/SpecificUSBChipsetPhison.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"
#include "device/scsi/Sleeper.h"

#include <cstring>

namespace {

constexpr uint32_t kPageLength = 528;

uint16_t Little16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

}  // namespace

bool SpecificUSBChipsetPhison::Begin(int steps)
{
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, steps, nullptr);
    return true;
}

// A fixed wait that does not poll the device; it holds up the calling thread for kSettleRounds
// pauses and reports one step for each.
void SpecificUSBChipsetPhison::Settle()
{
    for (int round = 0; round < kSettleRounds; ++round) {
        Sleeper().Wait(kSettlePauseMs);
        ReportStep(1);
    }
}

bool SpecificUSBChipsetPhison::ReadGeometry()
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    Header().DataTransferLength = kPageLength;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x06;
    cdb[1] = 0x05;
    cdb[2] = 0x52;
    cdb[3] = 0x44;
    cdb[8] = 0x80;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* g = Data();
    // Kept in 64 bits so that the products below, some of three factors, are not cut to 32 bits.
    const uint64_t w = Little16(g + 4);
    const bool sw = g[16] == 0x53 && g[17] == 0x57;
    uint64_t sectors = 0;
    // The page describes the size in several forms, and the tests run from general to special. In
    // the first form, w = 512, g[1] = 2 and a word of 1024 give 1048576 sectors, or 512 MiB. In
    // the second, w = 256 and words of 1000 and 24 give 256 * 1024 = 262144 sectors.
    if (g[18] != 2)
        sectors = w * g[1] * Little16(g + 2);
    else if (sw && g[13] == 0xAD)
        sectors = w * (uint64_t(Little16(g + 25)) + Little16(g + 29));
    else if (sw)
        sectors = w * g[35] * Little16(g + 21);
    else if (g[13] == 0xAD)
        sectors = w * Little16(g + 2);
    else
        sectors = w * g[35] * Little16(g + 2);
    m_capacity = sectors * 512;
    return true;
}

bool SpecificUSBChipsetPhison::ReadInfo()
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    Header().DataTransferLength = kPageLength;
    Cdb()[0] = 0x06;
    Cdb()[1] = 0x05;
    Cdb()[8] = 0x80;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* info = Data();
    m_vendorText = FromDeviceText(info + 72, 24, true);
    m_serial.clear();
    // Zero bytes are skipped, not taken as the end, so characters after a gap still join the
    // serial number.
    for (int i = 98; i <= 120; ++i)
        if (info[i])
            m_serial += wchar_t(info[i]);
    m_hint = FromDeviceText(info + 213, 32, true);
    // The device tells only the public size; the secure area is the rest of the capacity read by
    // ReadGeometry. Of 2097152 sectors with 1572864 public, 524288 remain, or 256 MiB. A public
    // size at or above the capacity gives 0 instead of wrapping.
    const uint64_t publicBytes = uint64_t(Big32(info + 508)) * 512;
    m_secureSize = m_capacity > publicBytes ? m_capacity - publicBytes : 0;
    return true;
}

// With sub-command 0 this refreshes m_state; Repartition also uses it with sub-command 2 to pass
// the public sector count. The value goes out little-endian, 0x180000 as 00 00 18 00. On failure
// m_state keeps its old value, so callers must test the result first.
bool SpecificUSBChipsetPhison::ReadState(uint8_t subCommand, uint32_t value)
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    Header().DataTransferLength = 8;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x0D;
    cdb[4] = 8;
    cdb[5] = subCommand;
    cdb[6] = uint8_t(value);
    cdb[7] = uint8_t(value >> 8);
    cdb[8] = uint8_t(value >> 16);
    cdb[9] = uint8_t(value >> 24);
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    m_state = Data()[0];
    return true;
}

// Operation 0 unlocks with a password and locks with an empty one. Operation 1 replaces password
// by newPassword and stores the hint; an empty newPassword removes the password. Texts that are
// too long are reported before a command is built.
bool SpecificUSBChipsetPhison::SendPassword(uint8_t operation, const std::wstring& password,
                                            const std::wstring& newPassword, const std::wstring& hint)
{
    if (password.size() > size_t(m_traits.maxPasswordLength) ||
        newPassword.size() > size_t(m_traits.maxPasswordLength)) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (hint.size() > size_t(m_traits.maxHintLength)) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    if (!HasBlock())
        return false;
    PrepareCommand(false, true);
    Header().TimeOutValue = 10;
    Header().DataTransferLength = 512;
    Cdb()[0] = 0x0E;
    Cdb()[1] = 0x07;
    Cdb()[2] = operation;
    uint8_t* data = Data();
    PutDeviceText(data, 16, password);
    PutDeviceText(data + 16, 16, newPassword);
    PutDeviceText(data + 32, 32, hint);
    const bool ok = ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
    // The block held passwords: nothing of it stays in the buffer.
    SecureZeroMemory(Data(), 64);
    return ok;
}

bool SpecificUSBChipsetPhison::Remount()
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    // The command moves no data, so the length and buffer offset set up by PrepareCommand are
    // cleared.
    Header().DataTransferLength = 0;
    Header().DataBufferOffset = 0;
    Cdb()[0] = 0x06;
    Cdb()[1] = 0x31;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

// The wait runs even after a failed remount, and the result is handed on only then.
bool SpecificUSBChipsetPhison::RemountAndSettle()
{
    const bool ok = Remount();
    ReportStep(1);
    Settle();
    return ok;
}

bool SpecificUSBChipsetPhison::Open()
{
    m_opened = ReadGeometry() && ReadInfo() && ReadState(0, 0);
    // In the open state there is no password, so the remainder computed by ReadInfo is not shown
    // as a secure area.
    if (m_opened && m_state == kStateOpen)
        m_secureSize = 0;
    return m_opened;
}

bool SpecificUSBChipsetPhison::Login(const std::wstring& password, int)
{
    Begin(1437);
    const bool read = ReadState(0, 0);
    if (read)
        ReportStep(1);
    const std::wstring& given = password.empty() ? m_password : password;
    bool remount = false;
    if (read && m_state == kStateOpen) {
        remount = true;
    } else {
        bool unlocked = read;
        // An unlocked stick is locked first, so that the given password is really tested by the
        // second command.
        if (read && m_state == kStateUnlocked)
            unlocked = SendPassword(0, L"", L"", L"") && SendPassword(0, given, L"", L"");
        else if (read && m_state == kStateLocked)
            unlocked = SendPassword(0, given, L"", L"");
        else if (read)
            ReportStep(1);
        // The state read back decides, not the password command alone: only unlocked or open leads
        // to the remount.
        if (unlocked && ReadState(0, 0)) {
            ReportStep(1);
            remount = m_state == kStateUnlocked || m_state == kStateOpen;
        }
    }
    const bool ok = remount && RemountAndSettle();
    m_loggedIn = ok;
    // Other failures are reported as a wrong password too; the test keeps the same error from
    // being reported twice.
    if (!ok && LastResult() != scsi_result::kWrongPassword)
        ReportChipError(*this, scsi_result::kWrongPassword);
    if (ok && !password.empty())
        m_password = password;
    return ok;
}

// Only the unlocked state needs a command; in another state the logout succeeds as soon as the
// state could be read.
bool SpecificUSBChipsetPhison::Logout(int)
{
    bool ok = ReadState(0, 0);
    if (ok && m_state == kStateUnlocked) {
        const bool locked = SendPassword(0, L"", L"", L"");
        const bool read = ReadState(0, 0);
        // A lock that fails on a device that has no password any more has
        // nothing to lock.
        ok = read && (locked ? m_state == kStateLocked : m_state == kStateOpen);
    }
    if (ok)
        m_loggedIn = false;
    return ok;
}

// The change is made from the remembered password, so m_password must match the device's, and it
// is replaced only after the device has accepted the new one.
bool SpecificUSBChipsetPhison::SetPassword(const std::wstring& password)
{
    Begin(1436);
    if (!SendPassword(1, m_password, password, L"")) {
        if (LastResult() != scsi_result::kWrongPassword)
            ReportChipError(*this, scsi_result::kWrongPassword);
        return false;
    }
    ReportStep(1);
    Settle();
    m_password = password;
    return true;
}

bool SpecificUSBChipsetPhison::SetHint(const std::wstring& hint)
{
    // The hint travels only with a password change, so the current password is sent as both the
    // old and the new one.
    if (!SendPassword(1, m_password, m_password, hint))
        return false;
    m_hint = hint;
    return true;
}

bool SpecificUSBChipsetPhison::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                              const std::wstring& hint)
{
    Begin(1436);
    // An accepted command is not enough: the stick must also read back as unlocked, otherwise the
    // login is taken as lost.
    const bool ok = SendPassword(1, oldPassword, newPassword, hint) && ReadState(0, 0) &&
                    m_state == kStateUnlocked;
    if (!ok) {
        if (LastResult() != scsi_result::kWrongPassword)
            ReportChipError(*this, scsi_result::kWrongPassword);
        m_loggedIn = false;
        return false;
    }
    ReportStep(1);
    Settle();
    m_password = newPassword;
    m_hint = hint;
    m_loggedIn = true;
    return true;
}

long SpecificUSBChipsetPhison::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                           const std::wstring& hint, uint64_t secureBytes, uint64_t, int)
{
    if (!m_opened)
        Open();
    const uint64_t total = m_capacity / 512;
    uint64_t secure = secureBytes / 512;
    if (secure < kMinSecureSectors)
        secure = kMinSecureSectors;
    if (!m_opened || secure > total)
        return kChipFailed;
    // The public area is rounded up to a multiple of kPublicAlign and the secure area gets the
    // rest, so it can end up smaller than asked, by less than one kPublicAlign. If rounding leaves
    // nothing for it, the method fails before the device is changed.
    const uint64_t publicSectors = (total - secure + kPublicAlign - 1) / kPublicAlign * kPublicAlign;
    if (publicSectors >= total)
        return kChipFailed;
    secure = total - publicSectors;
    GetSecurityFlags();
    const bool hasNew = !newPassword.empty();
    if (!ReadState(0, 0))
        return kChipFailed;
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // Every stick takes the final step; one with a password also the step
    // of its removal.
    Begin((fileSteps > 0 ? fileSteps : 0) + 1438 + m_formatter.GetStepCount(uint32_t(secure)) +
          m_formatter.GetStepCount(uint32_t(total - secure)) + 1 + (m_state != kStateOpen ? 1 : 0) +
          (hasNew ? kSettleRounds : 0));

    // Operation 1 with an empty new password removes the old one; a refusal ends the method while
    // the areas are still as they were.
    if (m_state != kStateOpen) {
        // The password goes first: only its owner may cut the areas anew.
        if (!SendPassword(1, currentPassword, L"", L"")) {
            if (LastResult() != scsi_result::kWrongPassword)
                ReportChipError(*this, scsi_result::kWrongPassword);
            return kChipFailed;
        }
        if (!LockVolume())
            return kChipFailed;
        ReportStep(1);
        ReadState(0, 0);
        SendPassword(0, L"", L"", L"");
        m_loggedIn = true;
    }
    ReportStep(1);
    // This call sets the new boundary rather than just reading the state. The volume is locked
    // again afterwards, before formatting starts.
    if (!ReadState(2, uint32_t(publicSectors)) || !LockVolume())
        return kChipFailed;
    ReportStep(1);
    if (!m_formatter.Format(0, uint32_t(publicSectors)))
        return kChipFailed;
    // The files must be written now, while sector 0 belongs to the public area; further down the
    // secure area is formatted from sector 0 as well.
    if (m_files && (!m_files->SelectArea(0) || !m_files->WriteAll()))
        return kChipFailed;

    if (hasNew) {
        if (!SendPassword(1, L"", L"", L""))
            return kChipFailed;
        Settle();
        ReportStep(1);
        // The new password is set last, after the secure area has been formatted; a failure before
        // that leaves it unset and m_password unchanged.
        if (!ReadState(0, 0) || !LockVolume() || !m_formatter.Format(0, uint32_t(secure)) ||
            !SendPassword(1, L"", newPassword, hint))
            return kChipFailed;
        m_password = newPassword;
        m_loggedIn = true;
    } else {
        m_loggedIn = false;
    }
    const bool remounted = RemountAndSettle();
    // A secure area of exactly the minimum size counts as none and is stored as 0.
    m_secureSize = secure * 512 == uint64_t(kMinSecureSectors) * 512 ? 0 : secure * 512;
    m_hint = hint;
    ReportStep(1);
    // A failed remount fails the whole call, though the areas are already laid and the cached size
    // and hint already describe them.
    return remounted ? kChipDone : kChipFailed;
}
