/*
 * Drives the KTC controller through vendor commands that differ in CDB bytes 6 and 7. Each
 * operation prepares the shared command block, fills its data buffer where needed and sends it
 * through Vendor. Login keeps the accepted password in m_password, because the block that sets a
 * new password must also carry the current one. Repartition joins these steps: login, password
 * block, two formats, then the files.
 */
#include "device/chipsets/SpecificUSBChipsetKTC.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"

#include <ntddscsi.h>

// PrepareCommand must have run first, since this only fills in what differs between commands.
// Directions 0 and 1 act alike here: both keep the data direction that PrepareCommand set, and
// only a negative value replaces it.
bool SpecificUSBChipsetKTC::Vendor(uint8_t byte6, uint8_t byte7, int direction, uint32_t length)
{
    if (!HasBlock())
        return false;
    Cdb()[6] = byte6;
    Cdb()[7] = byte7;
    Header().DataTransferLength = length;
    if (direction < 0)
        Header().DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

bool SpecificUSBChipsetKTC::ReadGeometry()
{
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    if (!Vendor(0x03, 0x02, 1, 512))
        return false;
    const uint8_t* a = Data();
    const uint64_t b = (uint32_t(a[22]) << 8) | a[23];
    const uint32_t c = a[20];
    // The guard avoids a division by zero; a zero divisor gives d = 0, and the sizes then keep
    // their earlier values.
    const uint64_t d = c ? a[21] / c : 0;
    PrepareCommand(true, true);
    if (!Vendor(0x03, 0x22, 1, 512))
        return false;
    const uint64_t f = (uint32_t(Data()[4]) << 8) | Data()[5];
    if (d >= 1) {
        // With b = 1023 and d = 4 the capacity is 1024 * 4 * 1984 = 8126464.
        m_capacity = (b + 1) * d * 1984;
        // With f = 100 and that capacity, 1638400 is taken off and 6488064 remains. The comparison
        // keeps the unsigned subtraction from wrapping.
        m_secureSize = f != 0 && m_capacity > f * 16384 ? m_capacity - f * 16384 : 0;
    }
    return true;
}

bool SpecificUSBChipsetKTC::Open()
{
    m_opened = ReadGeometry();
    return m_opened;
}

bool SpecificUSBChipsetKTC::Login(const std::wstring& password, int)
{
    if (password.size() > size_t(m_traits.maxPasswordLength)) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    // Forgotten before the attempt, so a refused login leaves no old password for
    // SendPasswordBlock to send.
    m_password.clear();
    if (!HasBlock())
        return false;
    PrepareCommand(false, true);
    uint8_t* data = Data();
    // Byte 2 holds the length in converted bytes and the text follows from byte 3: "abc" gives 3,
    // then the three letters.
    data[2] = uint8_t(PutDeviceText(data + 3, 32, password));
    const bool ok = Vendor(0x00, 0x24, 0, 512);
    SecureZeroMemory(Data(), 64);
    if (ok)
        m_password = password;
    return ok;
}

bool SpecificUSBChipsetKTC::Logout(int)
{
    if (!HasBlock())
        return false;
    PrepareCommand(false, false);
    return Vendor(0x03, 0x23, -1, 0);
}

// Builds the block from m_password, so a login must have stored the current password if the device
// has one. The area value goes high byte first (128 becomes 00 80), the current password takes
// bytes 3 to 7, and copies of the new one start at 8, 24 and 40. On success the new password
// becomes the stored one.
bool SpecificUSBChipsetKTC::SendPasswordBlock(const std::wstring& newPassword, uint16_t areaValue)
{
    // A current password that reaches byte 8 would overwrite the new one the
    // device stores: such a block is never sent.
    if (newPassword.size() > size_t(m_traits.maxPasswordLength) || m_password.size() > kMaxBlockCurrent) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (!HasBlock())
        return false;
    PrepareCommand(false, true);
    uint8_t* data = Data();
    data[0] = uint8_t(areaValue >> 8);
    data[1] = uint8_t(areaValue);
    data[2] = uint8_t(m_password.size());
    PutDeviceText(data + 8, 32, newPassword);
    PutDeviceText(data + 24, 32, newPassword);
    PutDeviceText(data + 40, 32, newPassword);
    data[2] = uint8_t(PutDeviceText(data + 3, kMaxBlockCurrent, m_password));
    const bool ok = Vendor(0x03, 0x25, 0, 1024);
    SecureZeroMemory(Data(), 1024);
    if (ok)
        m_password = newPassword;
    return ok;
}

long SpecificUSBChipsetKTC::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                        const std::wstring& hint, uint64_t secureBytes, uint64_t, int)
{
    if (!m_opened)
        Open();
    // Only the owner of the current password may set a new one and wipe the
    // areas: log in with it before anything is written.
    if (!currentPassword.empty() && !Login(currentPassword, 1))
        return kChipFailed;
    // A negative step count is treated as zero in the total below.
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, 2 * m_formatter.GetStepCount(kAreaSectors) + (fileSteps > 0 ? fileSteps : 0),
                                 nullptr);
    // The order matters: nothing is formatted unless the device took the password block. The areas
    // are adjacent, sectors 0 to 127 and 128 to 255.
    if (!SendPasswordBlock(newPassword, kAreaValue) || !m_formatter.Format(0, kAreaSectors) ||
        !m_formatter.Format(kAreaSectors, kAreaSectors))
        return kChipFailed;
    if (m_files && (!m_files->SelectArea(0) || !m_files->WriteAll()))
        return kChipFailed;
    m_secureSize = secureBytes;
    m_hint = hint;
    return kChipDoneReplug;
}
