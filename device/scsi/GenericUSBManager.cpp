/*
 * Carries the chip-independent work of a flash controller manager: sector transfers, capacity,
 * mode and sense queries, the password change and the low-level format, with constant defaults
 * where a family brings its own commands. A command checks HasBlock, calls PrepareCommand, sets
 * its header and CDB fields, runs ExecuteCommand and reads the answer from Data. That block is
 * shared, so an answer must be used before the next command is prepared. The area and flag queries
 * work from the size and login members instead, though GetSecurityFlags may call Open.
 */
#include "device/scsi/GenericUSBManager.h"

#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

#include <cstring>

// The formatter is given this manager as its sector I/O, so its transfers come back through the
// IScsiIo methods below. The traits are held by reference and must outlive the manager.
GenericUSBManager::GenericUSBManager(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
    : BaseManager(port, sleeper), m_traits(traits), m_formatter(this, nullptr)
{
}

GenericUSBManager::~GenericUSBManager() = default;

void GenericUSBManager::SetNotifier(IoJobNotifier* notifier)
{
    BaseManager::SetNotifier(notifier);
    m_formatter.SetNotifier(notifier);
}

// The base goes first because the family's changes replace its defaults; callers then set their
// own fields, which win over both. A change applies from 0 upwards, so a senseLength of 0 is a
// real setting while -1 keeps the default.
void GenericUSBManager::PrepareCommand(bool dataIn, bool clearData)
{
    BaseManager::PrepareCommand(dataIn, clearData);
    if (!HasBlock())
        return;
    const PrepareChanges& changes = m_traits.prepare;
    SCSI_PASS_THROUGH& header = Header();
    if (changes.cdbLength >= 0)
        header.CdbLength = uint8_t(changes.cdbLength);
    if (changes.timeoutSeconds >= 0)
        header.TimeOutValue = ULONG(changes.timeoutSeconds);
    if (changes.senseLength >= 0)
        header.SenseInfoLength = uint8_t(changes.senseLength);
    if (changes.targetId >= 0)
        header.TargetId = uint8_t(changes.targetId);
    for (const PrepareChanges::CdbByte& byte : changes.cdb)
        if (byte.index >= 0)
            Cdb()[byte.index] = byte.value;
}

// No command set at this level: the families supply these.
bool GenericUSBManager::Login(const std::wstring&, int) { return false; }
bool GenericUSBManager::Logout(int) { return false; }
bool GenericUSBManager::Open() { return false; }
bool GenericUSBManager::SetProductText(const std::wstring&) { return false; }
bool GenericUSBManager::SetVendorText(const std::wstring&) { return false; }
bool GenericUSBManager::SetSerialNumber(const std::wstring&) { return false; }
bool GenericUSBManager::SetExtraText(const std::wstring&) { return false; }
bool GenericUSBManager::SetPassword(const std::wstring&) { return false; }
bool GenericUSBManager::SetHint(const std::wstring&) { return false; }

long GenericUSBManager::Repartition(const std::wstring&, const std::wstring&, const std::wstring&, uint64_t, uint64_t,
                                    int)
{
    return kChipFailed;
}

// The three volume answers here are constants: they ignore the other arguments and send no
// command, so they are the same with no device open.
long GenericUSBManager::IsVolumeAccessible(HANDLE, wchar_t, const std::wstring&, bool& result)
{
    result = true;
    return 0;
}

long GenericUSBManager::IsVolumeSecure(HANDLE, wchar_t, const std::wstring&, bool& result)
{
    result = false;
    return 0;
}

long GenericUSBManager::IsVolumeLocked(HANDLE, wchar_t, const std::wstring&, bool& result)
{
    result = true;
    return 0;
}

// The result is a start sector in 512-byte units, hence the shift by 9; -1 means that no position
// can be given. With a capacity of 1 GiB and a secure size of 256 MiB, rule P puts the secure area
// at 805306368 >> 9 = 1572864.
int GenericUSBManager::AreaToPartitionIndex(int area)
{
    switch (m_traits.areaRule) {
    case AreaRule::Zero:
        return 0;
    case AreaRule::P:
        if (!m_opened)
            return -1;
        if (area == kAreaPublic)
            return 0;
        if (area == kAreaSecure)
            return int((m_capacity - m_secureSize) >> 9);
        return -1;
    case AreaRule::U:
        if (!m_opened)
            return -1;
        // Login changes the answer for the public area alone, from 0 to the sector at capacity
        // minus secure size. Secure and CD are at 0 in either state.
        if (area == kAreaPublic)
            return m_loggedIn ? int((m_capacity - m_secureSize) >> 9) : 0;
        if (area == kAreaSecure || area == kAreaCd)
            return 0;
        return -1;
    case AreaRule::Own:
        break;
    }
    return -1;
}

uint32_t GenericUSBManager::GetSecurityFlags()
{
    switch (m_traits.flagsRule) {
    case FlagsRule::One:
        return kAreaPublic;
    case FlagsRule::X: {
        // Unlike the Base rule below, this one does not open the device: unopened or without
        // capacity, it has no flags.
        if (!m_opened || m_capacity == 0)
            return 0;
        uint32_t flags = 0;
        if (m_secureSize != 0)
            flags |= kAreaSecure;
        if (m_cdSize != 0)
            flags |= kAreaCd;
        // Public needs at least one whole sector left over: 600 secure and 100 CD sectors of 1000
        // leave 300, while 900 and 100 leave none.
        if ((m_secureSize >> 9) + (m_cdSize >> 9) < (m_capacity >> 9))
            flags |= kAreaPublic;
        return flags;
    }
    case FlagsRule::Base:
    case FlagsRule::Own:
        break;
    }
    // This path can send commands, since Open runs on a device not yet opened. Own also ends up
    // here unless the family overrides the method.
    if (!m_opened && !Open())
        return 0;
    uint32_t flags = 0;
    if (m_secureSize != 0)
        flags |= kAreaSecure;
    if (static_cast<int64_t>(m_secureSize) < static_cast<int64_t>(m_capacity))
        flags |= kAreaPublic;
    return flags;
}

bool GenericUSBManager::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                       const std::wstring& hint)
{
    return ChangePasswordRuleC(oldPassword, newPassword, hint);
}

// The hint is written only after SetPassword succeeded. If SetHint then fails, the result is false
// although the new password was already accepted, so false does not mean that the old one still
// holds.
bool GenericUSBManager::ChangePasswordRuleC(const std::wstring& oldPassword, const std::wstring& newPassword,
                                            const std::wstring& hint)
{
    if (!m_loggedIn && !Login(oldPassword, 1))
        return false;
    const bool password = SetPassword(newPassword);
    return password && SetHint(hint);
}

// Compares with the remembered password only during a login. Logged out it returns true, having
// nothing to compare, and the default ChangePassword then leaves the old password to Login.
bool GenericUSBManager::CheckPassword(const std::wstring& password)
{
    if (!m_loggedIn)
        return true;
    if (password == m_password)
        return true;
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyError(1, int(scsi_result::kWrongPassword), nullptr);
    return false;
}

bool GenericUSBManager::ChangePasswordChecked(const std::wstring& oldPassword, const std::wstring& newPassword,
                                              const std::wstring& hint)
{
    if (!oldPassword.empty() && !CheckPassword(oldPassword))
        return false;
    return ChangePassword(oldPassword, newPassword, hint);
}

// The buffered form moves data through Data(), so it is limited to kMaxBufferedSectors and a
// writer must fill GetTransferBuffer first. The direct form uses the caller's memory, which must
// hold count sectors.
bool GenericUSBManager::Transfer(bool write, bool direct, uint32_t lba, uint32_t count, void* buffer)
{
    if (!HasBlock() || (!direct && count > kMaxBufferedSectors))
        return false;
    // Only a direct write clears the whole block: a buffered write carries
    // the transfer buffer, and a direct read fills the caller's buffer.
    PrepareCommand(!write, write && direct);
    SCSI_PASS_THROUGH& header = Header();
    // Set after PrepareCommand, so these values and the memset below override the family's CDB
    // length, time-out and CDB bytes.
    header.CdbLength = 16;
    header.TimeOutValue = 16;
    header.DataTransferLength = count * kSectorSize;
    if (direct)
        DirectHeader().DataBuffer = buffer;
    uint8_t* cdb = Cdb();
    std::memset(cdb, 0, 16);
    cdb[0] = write ? 0x2A : 0x28;
    PutBig32(cdb + 2, lba);
    // The count field has two bytes, so count must stay below 65536: 0x0120 sectors become 0x01
    // and 0x20.
    cdb[7] = uint8_t(count >> 8);
    cdb[8] = uint8_t(count);
    return ExecuteCommand(false, direct ? IOCTL_SCSI_PASS_THROUGH_DIRECT : IOCTL_SCSI_PASS_THROUGH);
}

bool GenericUSBManager::WriteSectors(uint32_t lba, uint32_t count, const void* buffer)
{
    return Transfer(true, true, lba, count, const_cast<void*>(buffer));
}

bool GenericUSBManager::WriteBufferedSectors(uint32_t lba, uint32_t count)
{
    return Transfer(true, false, lba, count, nullptr);
}

bool GenericUSBManager::ReadSectors(uint32_t lba, uint32_t count, void* buffer)
{
    return Transfer(false, true, lba, count, buffer);
}

bool GenericUSBManager::ReadBufferedSectors(uint32_t lba, uint32_t count)
{
    return Transfer(false, false, lba, count, nullptr);
}

bool GenericUSBManager::CheckMedium()
{
    return ReadBufferedSectors(0, 1);
}

// The answer to READ CAPACITY(10) is the last block address, then the block length. The bytes 00
// 00 03 FF 00 00 02 00 give 1023 and 512, which means 1024 blocks. On failure the outputs keep
// their old values.
bool GenericUSBManager::SendReadCapacity(uint32_t& lastLba, uint32_t& blockLength)
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, false);
    Header().DataTransferLength = 8;
    Cdb()[0] = 0x25;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    lastLba = Big32(Data());
    blockLength = Big32(Data() + 4);
    return true;
}

// A missing handle sets the last error itself, so a caller finds a cause in GetLastError just as
// after a failed port call.
bool GenericUSBManager::LockVolume()
{
    if (!DeviceHandle()) {
        ::SetLastError(ERROR_DEV_NOT_EXIST);
        return false;
    }
    DWORD returned = 0;
    return Port().Control(DeviceHandle(), FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned) != FALSE;
}

bool GenericUSBManager::FlushVolume()
{
    if (!DeviceHandle()) {
        ::SetLastError(ERROR_DEV_NOT_EXIST);
        return false;
    }
    return Port().Flush(DeviceHandle()) != FALSE;
}

// The argument is the number of steps newly done, not a running total. Having no notifier still
// counts as success.
bool GenericUSBManager::ReportStep(int steps)
{
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(1, steps, nullptr);
    return true;
}

// Polls with a silent one-sector read. A device that stays away costs 25 pauses of 200 ms, that is
// 5 s plus the commands' own time, since the last failure waits too.
bool GenericUSBManager::WaitReady()
{
    if (!HasBlock())
        return false;
    for (int attempt = 0; attempt < kWaitReadyTries; ++attempt) {
        PrepareCommand(true, false);
        uint8_t* cdb = Cdb();
        cdb[0] = 0x28;
        cdb[8] = 1;
        if (ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH))
            return true;
        Sleeper().Wait(kWaitReadyPauseMs);
    }
    return false;
}

bool GenericUSBManager::IsWriteProtected(bool& writeProtected)
{
    writeProtected = false;
    if (!HasBlock())
        return false;
    PrepareCommand(true, false);
    Header().CdbLength = 16;
    Header().DataTransferLength = 4;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x1A;
    cdb[4] = 4;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    writeProtected = (Data()[2] & 0x80) != 0;
    return true;
}

// Packs the four bytes lowest first, so byte 2 lands in bits 16 to 23: 03 00 80 00 becomes
// 0x00800003. The bit in CDB byte 1 asks the device to leave out block descriptors.
bool GenericUSBManager::ReadModeHeader(uint32_t& header)
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, false);
    Header().CdbLength = 6;
    Header().DataTransferLength = 4;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x1A;
    cdb[1] = 0x08;
    cdb[4] = 4;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* data = Data();
    header = data[0] | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
    return true;
}

// False covers a missing capability bit and a failed query as well as an unprotected device;
// IsWriteProtected keeps failure apart from the answer.
bool GenericUSBManager::QueryWriteProtection()
{
    if (!(GetCapabilities() & 0x400))
        return false;
    uint32_t header = 0;
    return ReadModeHeader(header) && ((header >> 16) & 0x80) != 0;
}

// TEST UNIT READY has opcode 0 and moves no data, so no CDB byte is set here.
bool GenericUSBManager::TestUnitReady()
{
    if (!HasBlock())
        return false;
    PrepareCommand(false, false);
    Header().CdbLength = 6;
    Header().DataTransferLength = 0;
    return ExecuteCommand(true, IOCTL_SCSI_PASS_THROUGH);
}

bool GenericUSBManager::FormatUnit()
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, false);
    Header().CdbLength = 6;
    Header().DataTransferLength = 0;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x04;
    cdb[2] = 0x0F;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

// Uses REQUEST SENSE: key 2 with codes 04/04 means that a format is running, and bytes 16 and 17
// then hold its progress in 65536ths. Other sense data yields 0xFFFF, the value that ends the loop
// in LowLevelFormat; false means that the query itself failed.
bool GenericUSBManager::GetFormatProgress(uint16_t& progress)
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, false);
    Header().CdbLength = 6;
    Header().DataTransferLength = 18;
    uint8_t* cdb = Cdb();
    cdb[0] = 0x03;
    cdb[4] = 0x12;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* data = Data();
    progress = data[2] == 0x02 && data[12] == 0x04 && data[13] == 0x04 ? uint16_t(data[16] << 8 | data[17])
                                                                       : uint16_t(0xFFFF);
    return true;
}

// Runs as a chain in which a failed stage stops the later ones: readiness, capacity, the chip's
// format, polling, the FAT format, then the host files.
bool GenericUSBManager::LowLevelFormat(bool notifyDone)
{
    if (!HasBlock())
        return false;
    if (!TestUnitReady()) {
        // The second result is ignored and the third decides, which gets past a condition that a
        // device reports once and then clears, such as unit attention.
        TestUnitReady();
        if (!TestUnitReady())
            return false;
    }
    uint32_t lastLba = 0, blockLength = 0;
    const bool capacity = ReadCapacity(lastLba, blockLength) && blockLength != 0;
    // Widened before multiplying, because 0x800000 blocks of 512 bytes already reach 2^32.
    const uint32_t sectors = uint32_t((uint64_t(lastLba) * blockLength) >> 9) - 1;
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    IoJobNotifier* notifier = Notifier();
    if (notifier)
        notifier->NotifyProgress(0, m_formatter.GetStepCount(sectors) + (fileSteps > 0 ? fileSteps : 0) +
                                        kFormatProgressSteps, nullptr);
    bool result = false;
    if (capacity && FormatUnit()) {
        int reported = 0;
        bool polled = true;
        for (;;) {
            Sleeper().Wait(kFormatPollMs);
            uint16_t progress = 0;
            if (!GetFormatProgress(progress)) {
                polled = false;
                break;
            }
            // Maps 0 to 0xFFFF onto 200 steps: 0x8000 gives 100 and 0xFFFF gives 200. Only
            // increases are reported, so a poll that runs to its end has reported exactly the 200
            // announced above.
            const int scaled = int(uint64_t(progress) * kFormatProgressSteps / 0xFFFF);
            if (scaled > reported) {
                ReportStep(scaled - reported);
                reported = scaled;
            }
            if (progress == 0xFFFF)
                break;
        }
        if (polled && m_formatter.Format(0, sectors)) {
            // The host files belong to the result: a stick formatted without
            // them is not what the user asked for.
            result = !m_files || (m_files->SelectArea(0) && m_files->WriteAll());
        }
    }
    // Reached after a failed format too, so the secure size is dropped and the end notice sent
    // either way; the return value alone tells the outcome.
    m_secureSize = 0;
    if (notifyDone && notifier)
        notifier->NotifyProgress(3, 0, nullptr);
    return result;
}
