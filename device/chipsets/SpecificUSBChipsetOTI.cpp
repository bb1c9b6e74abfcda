/*
 * Drives the controller with SCSI pass-through commands built in one shared block: Prepare fills
 * the header and the first two CDB bytes, the caller adds its own fields, and Send runs the
 * result. Open caches the chip id, texts, sizes and capacity, and the area starts are later worked
 * out from these fields. Login and Logout keep m_loggedIn, which shifts those starts, while
 * m_password holds the last password the device accepted. Repartition ties the other methods
 * together in a strict order: prove the password, clear the sizes, set password and sizes, format,
 * write files, set modes, log in.
 */
#include "device/chipsets/SpecificUSBChipsetOTI.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"

#include <cstring>

namespace {

constexpr uint32_t kInfoLength = 512;
constexpr uint32_t kPasswordBytes = 8;
// The info block: where the texts are read, and where the writes go.
constexpr size_t kVendorAt = 6, kProductAt = 24, kSerialAt = 58, kHintAt = 224;
constexpr uint8_t kWriteProduct = 6, kWriteVendor = 24, kWriteSerial = 58, kWriteExtra = 98, kWriteMarker = 90,
                  kWriteHint = 224;

uint16_t Little16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

void PutLittle16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Whole units, rounded up: 1000 sectors give (1000 + 255) / 256 = 4 units, so 1024 sectors; 0
// stays 0.
uint32_t RoundUp(uint32_t sectors)
{
    return (sectors + SpecificUSBChipsetOTI::kUnitSectors - 1) / SpecificUSBChipsetOTI::kUnitSectors *
           SpecificUSBChipsetOTI::kUnitSectors;
}

}  // namespace

SpecificUSBChipsetOTI::SpecificUSBChipsetOTI(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
    : GenericUSBManager(traits, port, sleeper)
{
}

SpecificUSBChipsetOTI::~SpecificUSBChipsetOTI()
{
    WipeText(m_password);
}

// A caller adds its CDB fields and data only after this has succeeded; on false there is no block
// to write into.
bool SpecificUSBChipsetOTI::Prepare(uint8_t op0, uint8_t op1, bool dataIn, uint32_t length)
{
    if (!HasBlock())
        return false;
    // The family's preparation puts the signature into bytes 14-15.
    PrepareCommand(dataIn, true);
    Header().DataTransferLength = length;
    Cdb()[0] = op0;
    Cdb()[1] = op1;
    return true;
}

bool SpecificUSBChipsetOTI::Send()
{
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

void SpecificUSBChipsetOTI::Begin(int steps)
{
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, steps, nullptr);
}

// Two limits apply: the trait's length in characters and 8 bytes after conversion. The second
// bounds the copies in Login and SetPassword; in the login CDB the text fills bytes 4-11 at most
// and so stays clear of the signature.
bool SpecificUSBChipsetOTI::PasswordFits(const std::wstring& password)
{
    if (password.size() <= size_t(GetMaxPasswordLength()) && ToDeviceText(password).size() <= kPasswordBytes)
        return true;
    ReportChipError(*this, scsi_result::kPasswordTooLong);
    return false;
}

// The id is read from the device once and kept; 0 stands for not yet read, so an answer of 0
// counts as a failure and is asked for again.
bool SpecificUSBChipsetOTI::ReadChipId()
{
    if (m_chipId != 0)
        return true;
    if (!Prepare(0xF0, 0x00, true, kInfoLength) || !Send())
        return false;
    m_chipId = Big16(Data() + 2);
    return m_chipId != 0;
}

bool SpecificUSBChipsetOTI::QueryItem(uint16_t item, uint16_t& answer)
{
    if (!Prepare(0xF0, 0x00, true, 4))
        return false;
    PutLittle16(Cdb() + 2, item);
    if (!Send())
        return false;
    answer = Little16(Data());
    return true;
}

bool SpecificUSBChipsetOTI::SetMode(uint16_t item, uint16_t value)
{
    if (!Prepare(0xF0, 0x01, false, 0))
        return false;
    PutLittle16(Cdb() + 2, item);
    PutLittle16(Cdb() + 4, value);
    return Send();
}

bool SpecificUSBChipsetOTI::Switch(uint16_t value)
{
    if (!Prepare(0xF0, 0x10, false, 4))
        return false;
    PutLittle16(Data(), value);
    return Send();
}

// The unit count goes out big-endian, unlike the little-endian items and values of the other
// commands: 300 units are sent as 01 2C.
bool SpecificUSBChipsetOTI::SetAreaSize(bool cd, uint32_t units)
{
    if (!Prepare(0xF0, cd ? 0x13 : 0x12, false, 4))
        return false;
    PutBig16(Data(), units);
    return Send();
}

// The length check guards the copy into the block. The device is told the full length even for a
// shorter text, so the rest of the field is whatever PrepareCommand left in the buffer.
bool SpecificUSBChipsetOTI::WriteInfo(uint8_t offset, uint8_t length, const std::wstring& text)
{
    std::string bytes = ToDeviceText(text);
    if (bytes.size() > length || !Prepare(0xF1, 0x01, false, length)) {
        WipeText(bytes);
        return false;
    }
    Cdb()[2] = offset;
    Cdb()[3] = length;
    std::memcpy(Data(), bytes.data(), bytes.size());
    WipeText(bytes);
    return Send();
}

bool SpecificUSBChipsetOTI::Open()
{
    m_opened = false;
    if (!ReadChipId() || !Prepare(0xF1, 0x00, true, kInfoLength) || !Send())
        return false;
    const uint8_t* info = Data();
    m_version[0] = Big16(info);
    m_version[1] = Big16(info + 2);
    m_vendorText = FromUtf16Field(info + kVendorAt, 16);
    m_productText = FromUtf16Field(info + kProductAt, 32);
    m_serial = FromUtf16Field(info + kSerialAt, 32);
    m_hint = FromDeviceText(info + kHintAt, 64);
    // Both area sizes are stored in units: a field of 8 means 8 * 131072 bytes, or 1 MiB. The
    // capacity is stored in sectors, and a capacity of 0 leaves the device unopened.
    m_secureSize = uint64_t(Big16(info + 323)) * kUnitBytes;
    m_cdSize = uint64_t(Big16(info + 325)) * kUnitBytes;
    m_capacity = uint64_t(Big32(info + 327)) * 512;
    m_opened = m_capacity != 0;
    return m_opened;
}

bool SpecificUSBChipsetOTI::Login(const std::wstring& password, int flag)
{
    if (m_loggedIn)
        Logout(1);
    // An empty password means the remembered one, which lets a caller log in again without asking
    // the user.
    const std::wstring& given = password.empty() ? m_password : password;
    if (!PasswordFits(given) || !Prepare(0xF0, 0x20, true, 0))
        return false;
    // Flag 0 is sent as 1 and flag 1 as 2; Repartition uses both.
    Cdb()[3] = uint8_t(flag + 1);
    std::string bytes = ToDeviceText(given);
    std::memcpy(Cdb() + 4, bytes.data(), bytes.size());
    WipeText(bytes);
    m_loggedIn = Send();
    // Wiped whether or not the command succeeded, as the CDB still holds the password.
    WipeBytes(Cdb() + 4, kPasswordBytes);
    if (m_loggedIn && !password.empty())
        m_password = password;
    return m_loggedIn;
}

bool SpecificUSBChipsetOTI::Logout(int flag)
{
    if (!Prepare(0xF0, 0x21, true, 0))
        return false;
    Cdb()[3] = uint8_t(flag);
    const bool ok = Send();
    // A refused logout leaves the state as logged in; if the command could not even be prepared,
    // the state is not touched.
    m_loggedIn = !ok;
    return ok;
}

bool SpecificUSBChipsetOTI::SetPassword(const std::wstring& password)
{
    if (!PasswordFits(password) || !Prepare(0xF0, 0x22, false, kPasswordBytes))
        return false;
    std::string bytes = ToDeviceText(password);
    std::memcpy(Data(), bytes.data(), bytes.size());
    WipeText(bytes);
    const bool ok = Send();
    WipeBytes(Data(), kPasswordBytes);
    if (ok)
        m_password = password;
    return ok;
}

// The hint is checked twice: here in characters, with an error reported, and in WriteInfo in
// converted bytes, where a text over 32 bytes fails without a report.
bool SpecificUSBChipsetOTI::SetHint(const std::wstring& hint)
{
    if (hint.size() > size_t(GetMaxHintLength())) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    if (!WriteInfo(kWriteHint, 32, hint))
        return false;
    m_hint = hint;
    return true;
}

bool SpecificUSBChipsetOTI::SetProductText(const std::wstring& text)
{
    if (!WriteInfo(kWriteProduct, 16, text))
        return false;
    m_productText = text;
    return true;
}

bool SpecificUSBChipsetOTI::SetVendorText(const std::wstring& text)
{
    if (!WriteInfo(kWriteVendor, 8, text))
        return false;
    m_vendorText = text;
    return true;
}

bool SpecificUSBChipsetOTI::SetSerialNumber(const std::wstring& text)
{
    if (!WriteInfo(kWriteSerial, 16, text))
        return false;
    m_serial = text;
    return true;
}

bool SpecificUSBChipsetOTI::SetExtraText(const std::wstring& text)
{
    return WriteInfo(kWriteExtra, 32, text);
}

// Flag 1 succeeds without sending a command; other flags send the switch.
bool SpecificUSBChipsetOTI::SetChipMode(int flag)
{
    return flag == 1 || Switch(kSwitchAll);
}

bool SpecificUSBChipsetOTI::IsPartitioned()
{
    if (!m_opened && !Open())
        return false;
    // Only an answer of 0 means partitioned. A failed query returns false as well, so the caller
    // cannot tell it from a plain no.
    uint16_t answer = 1;
    return QueryItem(IsHChip() ? 10 : 3, answer) && answer == 0;
}

bool SpecificUSBChipsetOTI::AskThroughVolume(HANDLE volume, bool& partitioned)
{
    if (GetSecurityFlags() != (kAreaPublic | kAreaSecure | kAreaCd))
        return false;
    // The question goes through the volume the caller holds.
    HANDLE handle = volume;
    // The base class now points at a local variable, so the previous pointer must be put back
    // before this method returns; an early return in between would leave it dangling.
    HANDLE* previous = AttachDeviceHandle(&handle);
    partitioned = IsPartitioned();
    AttachDeviceHandle(previous);
    return true;
}

// Accessible is the opposite of partitioned. When the layout does not have all three areas nothing
// is asked and the answer is true, as it is in IsVolumeSecure.
long SpecificUSBChipsetOTI::IsVolumeAccessible(HANDLE volume, wchar_t, const std::wstring&, bool& result)
{
    bool partitioned = false;
    result = AskThroughVolume(volume, partitioned) ? !partitioned : true;
    return 0;
}

long SpecificUSBChipsetOTI::IsVolumeSecure(HANDLE volume, wchar_t, const std::wstring&, bool& result)
{
    bool partitioned = false;
    result = AskThroughVolume(volume, partitioned) ? partitioned : true;
    return 0;
}

long SpecificUSBChipsetOTI::IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result)
{
    return IsVolumeSecure(volume, letter, password, result);
}

int SpecificUSBChipsetOTI::GetPartitionState()
{
    if (!m_opened)
        return 0;
    return m_cdSize != 0 ? 2 : 1;
}

// The result is the start sector of the area, or -1 when it is not reachable. With 2048 secure and
// 1024 CD sectors, a logged-in device has secure at 0, CD at 2048 and public at 3072; logged out,
// CD is at 0, public at 1024 and secure gives -1.
int SpecificUSBChipsetOTI::AreaToPartitionIndex(int area)
{
    if (!m_opened)
        return -1;
    switch (area) {
    case kAreaPublic:
        return int((m_cdSize + (m_loggedIn ? m_secureSize : 0)) / 512);
    case kAreaSecure:
        return m_loggedIn ? 0 : -1;
    case kAreaCd:
        return m_loggedIn ? int(m_secureSize / 512) : 0;
    default:
        return -1;
    }
}

long SpecificUSBChipsetOTI::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                        const std::wstring& hint, uint64_t secureBytes, uint64_t cdBytes, int)
{
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    if (!m_opened)
        Open();
    // The controller sizes both areas in whole units: rounded up here, so
    // that what is formatted is what the controller keeps.
    const uint32_t secure = RoundUp(uint32_t(secureBytes / 512));
    const uint32_t cd = RoundUp(uint32_t(cdBytes / 512));
    const uint32_t total = uint32_t(m_capacity / 512);
    // The sum is taken in 64 bits so that two large sector counts cannot wrap and seem to fit.
    const bool fit = m_opened && uint64_t(secure) + cd <= total;
    const uint32_t before = GetSecurityFlags();
    uint32_t target = 0;
    // An area belongs to the target when it has sectors, the public one when something is left
    // over. With 10240 sectors in total, 2048 secure and no CD give secure and public; 10240
    // secure give secure alone, which is refused below.
    if (total != 0)
        target = (secure ? kAreaSecure : 0) | (cd ? kAreaCd : 0) | (uint64_t(secure) + cd < total ? kAreaPublic : 0);
    const uint32_t kThree = kAreaPublic | kAreaSecure | kAreaCd;
    // Only these layouts are laid; any other would end with none of the
    // areas asked for.
    if (!fit || before == 0 || (target != kAreaPublic && target != (kAreaPublic | kAreaSecure) && target != kThree))
        return kChipFailed;
    const bool replug = before != target && (before == kThree || target == kThree);
    // Cannot wrap, since the fit was tested above.
    const uint32_t publicSectors = total - secure - cd;

    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // The 4 or 5 added to the totals below are the ReportStep calls of this method: write-protect
    // check, cleared sizes, marker and modes, plus one for the area sizes when there is a secure
    // area. A new step here must be added there too.
    const int files = fileSteps > 0 ? fileSteps : 0;
    // The formatter's steps for what is formatted (the public area one
    // sector short of the device's end).
    if (target == kAreaPublic)
        Begin(files + m_formatter.GetStepCount(total - 1) + 4);
    else if (target == kThree)
        Begin(files + m_formatter.GetStepCount(publicSectors - 1) + m_formatter.GetStepCount(cd) +
              m_formatter.GetStepCount(secure) + 5);
    else
        Begin(files + m_formatter.GetStepCount(secure) + m_formatter.GetStepCount(publicSectors - 1) + 5);

    // While logged in, the password is compared with the remembered one and no command is sent;
    // otherwise a real login proves it. Both ways end in the logout below.
    if (!currentPassword.empty()) {
        if (m_loggedIn) {
            if (currentPassword != m_password) {
                ReportChipError(*this, scsi_result::kWrongPassword);
                return kChipFailed;
            }
        } else if (!Login(currentPassword, 0)) {
            return kChipFailed;
        }
    }
    if (m_loggedIn && !Logout(0))
        return kChipFailed;

    bool writeProtected = false;
    if (!Switch(kSwitchAll) || !IsWriteProtected(writeProtected))
        return kChipFailed;
    if (writeProtected) {
        ReportChipError(*this, scsi_result::kWriteProtected);
        return kChipFailed;
    }
    ReportStep(1);

    if (target != kAreaPublic && !SetHint(hint))
        return kChipFailed;
    // Both areas are taken down to 0 first. A public-only layout needs no further sizing and can
    // format the device from sector 0.
    if (!SetAreaSize(true, 0) || !SetAreaSize(false, 0))
        return kChipFailed;
    ReportStep(1);

    if (target == kAreaPublic) {
        if (!m_formatter.Format(0, total - 1))
            return kChipFailed;
        m_loggedIn = false;
    } else {
        // The password has to be in place before the areas are sized, because the login that opens
        // the new secure area uses it.
        if (!SetPassword(newPassword))
            return kChipFailed;
        if (target == kThree) {
            if (!SetAreaSize(true, cd / kUnitSectors))
                return kChipFailed;
            ReportStep(1);
        }
        if (!SetAreaSize(false, secure / kUnitSectors))
            return kChipFailed;
        if (target != kThree)
            ReportStep(1);
        // The secure area can be formatted only while unlocked, when it starts at sector 0. After
        // the logout the same sector 0 belongs to the CD area, or to the public area if cd is 0,
        // so this logout must come before the next two formats.
        if (!Login(newPassword, 0) || !m_formatter.Format(0, secure) || !Logout(0))
            return kChipFailed;
        if (target == kThree && !m_formatter.Format(0, cd))
            return kChipFailed;
        if (!m_formatter.Format(cd, publicSectors - 1))
            return kChipFailed;
    }

    // Two bytes are written to the info block at the marker offset, only after every format has
    // succeeded.
    if (!Prepare(0xF1, 0x01, false, 2))
        return kChipFailed;
    Cdb()[2] = kWriteMarker;
    Cdb()[3] = 2;
    Data()[1] = 0x80;
    if (!Send())
        return kChipFailed;
    ReportStep(1);
    // The new sizes must be stored before AreaToPartitionIndex is called, since it computes from
    // them. The device is logged out here, so the start comes to 0 in each permitted layout.
    m_secureSize = uint64_t(secure) * 512;
    m_cdSize = uint64_t(cd) * 512;

    if (m_files) {
        const int index = AreaToPartitionIndex(target == kThree ? kAreaCd : kAreaPublic);
        if (index < 0 || !m_files->SelectArea(uint32_t(index)) || !m_files->WriteAll())
            return kChipFailed;
    }

    const uint16_t first = IsHChip() ? 6 : 9, second = IsHChip() ? 7 : 10;
    bool modes = true;
    if (target == kAreaPublic)
        modes = SetMode(first, 0) && SetMode(first, 1);
    else
        modes = SetMode(first, 1) && (target != kThree || SetMode(second, 1));
    if (!modes)
        return kChipFailed;
    ReportStep(1);

    // The formatting login used flag 0 and was closed again; this one uses flag 1 and leaves the
    // device unlocked. A public-only layout ends logged out.
    if (target != kAreaPublic) {
        m_password = newPassword;
        if (!Login(newPassword, 1))
            return kChipFailed;
    }
    return replug ? kChipDoneReplug : kChipDone;
}
