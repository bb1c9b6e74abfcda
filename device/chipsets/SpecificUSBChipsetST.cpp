/*
 * Operates the controller's password, hint, serial and area-size commands and lays out a public
 * area followed by a secure one. Prepare and Send share one command block and data buffer, so
 * answers are copied out before the next command. The state read by ReadState picks the path:
 * SetSecurity requests a mode, and Login and Logout read the state again to judge the outcome.
 * Open fills the firmware number and sizes on which later calls base their choices. Repartition
 * combines all of this in a fixed order and ends by asking for a replug or settling the device.
 */
#include "device/chipsets/SpecificUSBChipsetST.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>

namespace {

// Command bytes (CDB byte 1; byte 0 is always F1).
constexpr uint8_t kState = 0x10, kSecurity = 0x11, kCapacity = 0x20, kSetHint = 0x30, kReadHint = 0x31,
                  kPublicSize = 0x50, kSetPublicSize = 0x51, kSetPassword = 0x60, kReadSerial = 0x70,
                  kSetSerial = 0x71, kVersion = 0x80, kSettle = 0x90;

// A mode byte, a flag byte and 34 bytes more, of which SetSecurity offers the first 32 to the
// password text.
constexpr uint32_t kSecurityLength = 36;
constexpr uint32_t kPasswordLength = 34;
constexpr uint32_t kHintLength = 512;
// Two leading bytes and 32 UTF-16 characters: 2 + 64.
constexpr uint32_t kSerialLength = 66;
constexpr size_t kSerialChars = 32;

// State and version words come low byte first, unlike the sizes, which are read with Big32: the
// bytes 34 12 give 0x1234.
uint16_t Little16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

}  // namespace

SpecificUSBChipsetST::SpecificUSBChipsetST(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
    : GenericUSBManager(traits, port, sleeper)
{
}

SpecificUSBChipsetST::~SpecificUSBChipsetST()
{
    WipeText(m_password);
}

SpecificUSBChipsetST::WindowsVersion SpecificUSBChipsetST::ReadWindowsVersion() const
{
    OSVERSIONINFOW info{};
    // GetVersionExW fails unless the structure size is set beforehand.
    info.dwOSVersionInfoSize = sizeof(info);
    WindowsVersion version;
    if (::GetVersionExW(&info)) {
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
        version.servicePack = info.szCSDVersion;
    }
    return version;
}

// Windows 2000 is version 5.0. An empty service pack text means that none is installed and counts
// as a match; Service Pack 3 and later do not.
bool SpecificUSBChipsetST::IsWindows2000UpToSp2(const WindowsVersion& version)
{
    if (version.major != 5 || version.minor != 0)
        return false;
    const wchar_t* pack = version.servicePack.c_str();
    return !*pack || !_wcsicmp(pack, L"Service Pack 1") || !_wcsicmp(pack, L"Service Pack 2");
}

// Older firmware needs a replug when a secure area appears or disappears. Newer firmware needs one
// unless the device stays in default mode or stays in secure mode, so gaining a secure area within
// secure mode needs none there.
bool SpecificUSBChipsetST::NeedsReplug(uint8_t firmware, uint32_t before, uint32_t target)
{
    if (firmware < kNewFirmware)
        return ((before & kAreaSecure) != 0) != ((target & kAreaSecure) != 0);
    return !((IsDefaultMode(before) && IsDefaultMode(target)) || (IsSecureMode(before) && IsSecureMode(target)));
}

// Sets up a 10-byte command with the given data length but does not send it, so callers can still
// fill Data() or, as Settle does, change the command length.
bool SpecificUSBChipsetST::Prepare(uint8_t command, bool dataIn, uint32_t length)
{
    if (!HasBlock())
        return false;
    PrepareCommand(dataIn, true);
    Header().CdbLength = 10;
    Header().DataTransferLength = length;
    Cdb()[0] = 0xF1;
    Cdb()[1] = command;
    return true;
}

bool SpecificUSBChipsetST::Send()
{
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

void SpecificUSBChipsetST::Begin(int steps)
{
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0, steps, nullptr);
}

// Returns -1 when the command fails, which no 16-bit state from the device can equal.
int SpecificUSBChipsetST::ReadState()
{
    if (!Prepare(kState, true, 2) || !Send())
        return -1;
    return Little16(Data());
}

// Sends nothing and succeeds when the state already equals the requested mode; the password is
// then not looked at by the device. Callers that want it checked must leave that state first, as
// Login does.
bool SpecificUSBChipsetST::SetSecurity(int mode, const std::wstring& password)
{
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (ReadState() == mode)
        return true;
    if (!Prepare(kSecurity, false, kSecurityLength))
        return false;
    uint8_t* data = Data();
    data[0] = uint8_t(mode);
    data[1] = IsWindows2000UpToSp2(ReadWindowsVersion()) ? 1 : 0;
    PutUtf16Field(data + 2, 32, password);
    // The result is kept so that the password is wiped from the buffer after a failed command too.
    const bool ok = Send();
    WipeBytes(Data(), kSecurityLength);
    return ok;
}

bool SpecificUSBChipsetST::ReadPublicSize(uint32_t& publicSectors)
{
    if (!Prepare(kPublicSize, true, 4) || !Send())
        return false;
    publicSectors = Big32(Data());
    return true;
}

bool SpecificUSBChipsetST::SendPublicSize(uint32_t publicSectors)
{
    if (!Prepare(kSetPublicSize, false, 4))
        return false;
    PutBig32(Data(), publicSectors);
    return Send();
}

// What comes back in lastLba is a count: the answer plus 1, so 4095 gives 4096. ReadGeometry uses
// it as the number of sectors.
bool SpecificUSBChipsetST::ReadCapacity(uint32_t& lastLba, uint32_t& blockLength)
{
    if (!Prepare(kCapacity, true, 8) || !Send())
        return false;
    lastLba = Big32(Data()) + 1;
    blockLength = Big32(Data() + 4);
    return true;
}

// The members change only after both reads succeeded, so a failure leaves the former geometry in
// place.
bool SpecificUSBChipsetST::ReadGeometry()
{
    uint32_t sectors = 0, block = 0, publicSectors = 0;
    if (!ReadCapacity(sectors, block) || !ReadPublicSize(publicSectors))
        return false;
    m_sectorCount = sectors;
    m_blockSize = block;
    // Keeps the subtraction below from wrapping; a public size beyond the device then means no
    // secure area.
    if (publicSectors > sectors)
        publicSectors = sectors;
    m_capacity = uint64_t(sectors) * block;
    m_secureSize = uint64_t(sectors - publicSectors) * block;
    m_cdSize = 0;
    return true;
}

// Succeeds only when the device reads back the size that was sent. Newer firmware is never given
// the whole device as public: with 10000 sectors of 512 bytes, 9999 are sent, and both arguments
// are changed to match. plannedPublic in Repartition repeats this rule and must change with it.
bool SpecificUSBChipsetST::SetPublicSize(uint32_t& publicSectors, uint32_t& secureSectors)
{
    if ((m_sectorCount == 0 || m_blockSize == 0) && !ReadGeometry())
        return false;
    uint32_t sent = publicSectors;
    if (publicSectors == m_sectorCount && m_firmware >= kNewFirmware) {
        sent = m_sectorCount - 1;
        publicSectors = uint32_t(uint64_t(sent) * m_blockSize / 512);
        secureSectors = 0;
    }
    uint32_t readBack = 0;
    return SendPublicSize(sent) && ReadPublicSize(readBack) && readBack == sent;
}

bool SpecificUSBChipsetST::ReadHint()
{
    if (!Prepare(kReadHint, true, kHintLength) || !Send())
        return false;
    // The first two bytes are the length that SetHint stores there, not text.
    m_hint = FromUtf16Field(Data() + 2, kHintLength - 2);
    return true;
}

// A field of 66 bytes FF means that no serial was written. m_serial is then empty, which is what
// MakeSerialIfMissing looks for.
bool SpecificUSBChipsetST::ReadSerial()
{
    if (!Prepare(kReadSerial, true, kSerialLength) || !Send())
        return false;
    const uint8_t* data = Data();
    bool none = true;
    for (uint32_t i = 0; i < kSerialLength && none; ++i)
        none = data[i] == 0xFF;
    m_serial = none ? std::wstring() : FromUtf16Field(data + 2, kSerialLength - 2);
    return true;
}

// The version comes first because the firmware number decides whether the hint is read at all.
// Texts from an earlier opening are cleared, so with older firmware the hint stays empty. m_opened
// is true only when every read needed succeeded.
bool SpecificUSBChipsetST::Open()
{
    m_opened = false;
    if (!Prepare(kVersion, true, 6) || !Send())
        return false;
    const uint8_t* data = Data();
    m_firmware = data[0];
    m_firmware2 = data[1];
    m_version[0] = Little16(data + 2);
    m_version[1] = Little16(data + 4);
    m_hint.clear();
    m_vendorText.clear();
    m_productText.clear();
    m_opened = ReadSerial() && (m_firmware < kNewFirmware || ReadHint()) && ReadGeometry();
    return m_opened;
}

// Takes the route to the unlocked state that fits the present one. An empty password stands for
// the remembered one.
bool SpecificUSBChipsetST::Login(const std::wstring& password, int)
{
    const std::wstring& given = password.empty() ? m_password : password;
    // Refused before the device is asked: an unlocked device would be
    // locked first.
    if (given.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    bool ok = false;
    switch (ReadState()) {
    case kStateNone:
        ok = SetSecurity(kModeSetUp, given) && SetSecurity(kModeUnlock, L"");
        break;
    case kStateUnlocked:
        // Locked first, because SetSecurity sends nothing for a state the device is already in,
        // and the given password would not be tried.
        ok = SetSecurity(kModeLock, L"") && SetSecurity(kModeUnlock, given);
        break;
    case kStateLocked:
    case kStateSetUp:
        ok = SetSecurity(kModeUnlock, given);
        break;
    default:
        break;
    }
    // The commands can go through without the device unlocking, so the state read back decides,
    // and a mismatch is reported as a wrong password.
    if (ok && ReadState() != kStateUnlocked) {
        ReportChipError(*this, scsi_result::kWrongPassword);
        ok = false;
    }
    // A failed attempt also ends an earlier login, since the device may have been locked on the
    // way.
    m_loggedIn = ok;
    if (ok && !password.empty())
        m_password = password;
    return ok;
}

bool SpecificUSBChipsetST::Logout(int)
{
    const int state = ReadState();
    bool locked = false;
    if (state == kStateLocked) {
        locked = true;
    } else if (state >= 0) {
        // A device without a password goes through set-up before it is locked. The result is not
        // tested here, because the lock and the state read back below decide.
        if (state == kStateNone)
            SetSecurity(kModeSetUp, L"");
        locked = SetSecurity(kModeLock, L"");
    }
    if (locked && ReadState() == kStateLocked) {
        m_loggedIn = false;
        return true;
    }
    m_loggedIn = true;
    return false;
}

// m_password follows only after the device took the new password, so a failed command leaves the
// remembered one usable for Login.
bool SpecificUSBChipsetST::SetPassword(const std::wstring& password)
{
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    if (!Prepare(kSetPassword, false, kPasswordLength))
        return false;
    PutUtf16Field(Data(), kPasswordLength, password);
    const bool ok = Send();
    WipeBytes(Data(), kPasswordLength);
    if (ok)
        m_password = password;
    return ok;
}

bool SpecificUSBChipsetST::SetHint(const std::wstring& hint)
{
    // Older firmware is sent no hint; the call counts as done and m_hint stays as it is.
    if (m_firmware < kNewFirmware)
        return true;
    if (hint.size() > size_t(GetMaxHintLength())) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    if (!Prepare(kSetHint, false, kHintLength))
        return false;
    uint8_t* data = Data();
    const size_t bytes = PutUtf16Field(data + 2, kHintLength - 4, hint);
    // The stored length includes its own two bytes and goes low byte first: 8 bytes of text give
    // 0A 00, and 260 give 262, stored as 06 01.
    data[0] = uint8_t(bytes + 2);
    data[1] = uint8_t((bytes + 2) >> 8);
    if (!Send())
        return false;
    m_hint = hint;
    return true;
}

// Laid out like a USB string descriptor: total length, type 3, then the text. 32 characters give a
// length of 64 + 2 = 66; longer text is cut, and m_serial is cut the same way.
bool SpecificUSBChipsetST::SetSerialNumber(const std::wstring& text)
{
    if (!Prepare(kSetSerial, false, kSerialLength))
        return false;
    uint8_t* data = Data();
    const size_t bytes = PutUtf16Field(data + 2, kSerialChars * 2, text);
    data[0] = uint8_t(bytes + 2);
    data[1] = 3;
    if (!Send())
        return false;
    m_serial = text.substr(0, kSerialChars);
    return true;
}

// Needs a successful Open, because an empty m_serial means a missing serial only after ReadSerial
// has run. An existing serial is kept.
bool SpecificUSBChipsetST::MakeSerialIfMissing()
{
    if (!m_opened)
        return false;
    if (!m_serial.empty())
        return true;
    GUID guid{};
    if (FAILED(::CoCreateGuid(&guid)))
        return false;
    // The GUID gives 8 + 4 + 4 + 16 = 32 hexadecimal digits, exactly the serial's length, plus the
    // terminator.
    wchar_t text[33];
    std::swprintf(text, 33, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(guid.Data1),
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return SetSerialNumber(text);
}

bool SpecificUSBChipsetST::Settle(uint16_t value)
{
    if (!Prepare(kSettle, false, 2))
        return false;
    // This command is 6 bytes long, so the 10 set by Prepare is replaced before sending.
    Header().CdbLength = 6;
    PutBig16(Data(), value);
    return Send();
}

// 0 means not opened, 1 no secure area, 2 a secure area, judged by the cached size without asking
// the device.
int SpecificUSBChipsetST::GetPartitionState()
{
    if (!m_opened)
        return 0;
    return m_secureSize != 0 ? 2 : 1;
}

// Opens the device when needed. The state is read afresh, while the areas come from the cached
// sizes.
uint32_t SpecificUSBChipsetST::GetSecurityFlags()
{
    if (!m_opened && !Open())
        return 0;
    const int state = ReadState();
    if (state < 0)
        return 0;
    if (state == kStateNone)
        return kNoPassword;
    uint32_t flags = kSecureMode;
    // One block or less does not count as a secure area. That is what remains when SetPublicSize
    // holds back one sector on newer firmware.
    if (m_secureSize > m_blockSize)
        flags |= kAreaSecure;
    if (m_secureSize < m_capacity)
        flags |= kAreaPublic;
    return flags;
}

// The flags are read before formatting. When the device does not keep its mode, the base class is
// told not to notify, and Settle follows a successful format without affecting the result.
bool SpecificUSBChipsetST::LowLevelFormat(bool notifyDone)
{
    const uint32_t flags = GetSecurityFlags();
    const bool keep = m_firmware < kNewFirmware ? (flags & kAreaSecure) != 0 : !IsDefaultMode(flags);
    const bool ok = GenericUSBManager::LowLevelFormat(notifyDone && keep);
    if (ok && !keep)
        Settle(kSettleValue);
    return ok;
}

bool SpecificUSBChipsetST::RootReadable(wchar_t letter)
{
    const wchar_t root[] = {letter, L':', L'\\', 0};
    // FILE_FLAG_BACKUP_SEMANTICS is what lets Windows open a directory such as a drive root;
    // without it the open fails even on a readable volume.
    HANDLE handle = Port().OpenPath(root, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    Port().Close(handle);
    return true;
}

// Tells whether the volume can be read without the password. An unlocked device is locked for the
// test and unlocked again afterwards, with the remembered password if none is given. result counts
// only when 0 is returned, as it may be set before the unlocking fails.
long SpecificUSBChipsetST::IsVolumeAccessible(HANDLE, wchar_t letter, const std::wstring& password, bool& result)
{
    switch (ReadState()) {
    case kStateNone:
        result = true;
        return 0;
    case kStateLocked:
        result = RootReadable(letter);
        return 0;
    case kStateUnlocked:
        if (!SetSecurity(kModeLock, L""))
            return kChipFailed;
        result = RootReadable(letter);
        return SetSecurity(kModeUnlock, password.empty() ? m_password : password) ? 0 : kChipFailed;
    default:
        return kChipFailed;
    }
}

long SpecificUSBChipsetST::IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result)
{
    bool accessible = false;
    const long answer = IsVolumeAccessible(volume, letter, password, accessible);
    // After a failed check this is true by default, so callers must look at the returned code
    // first.
    result = !accessible;
    return answer;
}

// Each failing step returns at once, and steps already carried out are not undone. The security
// mode is set up before the sizes change, and the password is set before the areas are formatted.
long SpecificUSBChipsetST::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                       const std::wstring& hint, uint64_t secureBytes, uint64_t, int)
{
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    if (!m_opened)
        Open();
    // Checked before the subtraction below, which would wrap for a secure size above the capacity.
    if (!m_opened || secureBytes > m_capacity)
        return kChipFailed;
    uint32_t publicSectors = uint32_t((m_capacity - secureBytes) / 512);
    uint32_t secure = uint32_t(secureBytes / 512);
    // One block or less is no secure area: the device keeps its mode.
    const bool secureArea = secureBytes > m_blockSize;
    // The public area as SetPublicSize will leave it, for the progress total.
    const uint32_t plannedPublic =
        publicSectors == m_sectorCount && m_firmware >= kNewFirmware ? publicSectors - 1 : publicSectors;
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // The fixed 106 has to cover the flush rounds at 4 steps each and the six single steps below,
    // so it changes with them. The public area is counted with one sector less, as it is
    // formatted.
    Begin((fileSteps > 0 ? fileSteps : 0) + 106 + (secureArea && secure ? m_formatter.GetStepCount(secure) : 0) +
          (plannedPublic ? m_formatter.GetStepCount(plannedPublic - 1) : 0));

    FlushVolume();
    for (int round = 0; round < kFlushRounds; ++round) {
        Sleeper().Wait(kFlushPauseMs);
        ReportStep(4);
    }

    // Taken before anything changes, since NeedsReplug compares it with the target at the end.
    // Without a secure area, a device in default mode stays without a password and another one
    // stays in secure mode with a public area only.
    const uint32_t before = GetSecurityFlags();
    const uint32_t target = secureArea            ? kSecureMode | kAreaSecure | kAreaPublic
                            : IsDefaultMode(before) ? kNoPassword
                                                  : kSecureMode | kAreaPublic;
    const bool secureTarget = IsSecureMode(target);
    ReportStep(1);

    if (!currentPassword.empty()) {
        if (m_loggedIn) {
            if (currentPassword != m_password) {
                ReportChipError(*this, scsi_result::kWrongPassword);
                return kChipFailed;
            }
        } else if (secureTarget) {
            if (!SetSecurity(kModeSetUp, currentPassword) || ReadState() != kStateSetUp) {
                // The command may have reported the wrong password already; this keeps it from
                // being reported twice.
                if (LastResult() != scsi_result::kWrongPassword)
                    ReportChipError(*this, scsi_result::kWrongPassword);
                return kChipFailed;
            }
            m_loggedIn = true;
        }
    }
    // Also covers the cases that skipped set-up above: an existing login or an empty current
    // password.
    if (secureTarget && (!SetSecurity(kModeSetUp, currentPassword) || ReadState() != kStateSetUp))
        return kChipFailed;
    ReportStep(1);
    // Both sizes may come back changed, and the formatting below must use the new values.
    if (!SetPublicSize(publicSectors, secure))
        return kChipFailed;
    ReportStep(1);

    // The old login ends with the old layout; it becomes valid again only when the new password
    // has been accepted.
    m_loggedIn = false;
    if (secureArea) {
        m_password = newPassword;
        m_loggedIn = SetPassword(newPassword);
        if (!m_loggedIn || (m_firmware >= kNewFirmware && !SetHint(hint)))
            return kChipFailed;
    } else if (!SetPassword(L"")) {
        return kChipFailed;
    }

    ReportStep(1);
    if (publicSectors && !m_formatter.Format(0, publicSectors - 1))
        return kChipFailed;
    // The files go to the public area, which starts at sector 0; the secure area follows directly
    // behind it.
    if (m_files && (!m_files->SelectArea(0) || !m_files->WriteAll()))
        return kChipFailed;
    // A secure size of one block is left alone: there is no secure area.
    if (secureArea && secure && !m_formatter.Format(publicSectors, secure))
        return kChipFailed;
    if (!MakeSerialIfMissing())
        return kChipFailed;
    ReportStep(1);

    // Locking ends the set-up state. With a secure area the device is then unlocked with the new
    // password and left logged in; without one it stays locked.
    if (secureTarget) {
        if (!SetSecurity(kModeLock, L""))
            return kChipFailed;
        m_loggedIn = false;
        if (secureArea) {
            if (!SetSecurity(kModeUnlock, newPassword))
                return kChipFailed;
            m_loggedIn = true;
        }
    }
    ReportStep(1);
    m_secureSize = secureArea ? secureBytes : 0;

    // When a replug is needed, the settle command is not sent; otherwise its result decides the
    // outcome.
    if (NeedsReplug(m_firmware, before, target))
        return kChipDoneReplug;
    return Settle(kSettleValue) ? kChipDone : kChipFailed;
}
