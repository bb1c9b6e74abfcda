/*
 * Drives a controller that keeps password, hint, CD size and public size in a system page, held at
 * the start of two blocks. Open reads the geometry first, since the page size and block size come
 * from it, and then loads the page into the members. An edit saves the other pages of both blocks,
 * changes and checksums page 0 in the transfer buffer, erases and writes both copies and puts the
 * saved pages back. That one buffer serves all commands, so the order of reads and writes matters.
 * Login compares passwords on the host and switches areas with SelectArea and Apply.
 */
#include "device/chipsets/SpecificUSBChipsetUSBest.h"

#include "device/chipsets/ChipChecks.h"
#include "device/chipsets/ChipText.h"
#include "device/facade/DeviceHelpers.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/BigEndian.h"

#include <cstring>

namespace {

// The password lies in two pieces, the tail taking what does not fit in the head. Both pieces lie
// below offset 128 and so are covered by the checksums; the hint at 130 is not.
constexpr size_t kPasswordHeadAt = 42;
constexpr size_t kPasswordTailAt = 113;
constexpr size_t kHintAt = 130;
constexpr size_t kHintBytes = 32;
constexpr uint32_t kMaxHiddenSectors = 32;   // the transfer buffer's 16 KB

// The system page and the hidden area's position are little-endian, unlike the command addresses
// and the geometry. Bytes 0x57 0x04 read as 0x0457.
uint16_t Little16(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

uint32_t Little32(const uint8_t* at)
{
    return at[0] | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

void PutLittle16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

}  // namespace

// clang-format off
const uint8_t SpecificUSBChipsetUSBest::kDefaultPage[144] = {
    0x1e, 0x03, 0x30, 0x00, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00, 0x34, 0x00, 0x35, 0x00, 0x36, 0x00,
    0x37, 0x00, 0x38, 0x00, 0x39, 0x00, 0x30, 0x00, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00, 0xe8, 0x03,
    0x39, 0x10, 0x57, 0x04, 0x51, 0x01, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
    0x85, 0x01, 0x20, 0x8e, 0x00, 0x31, 0xff, 0xff, 0xff, 0x6d, 0x61, 0x72, 0x6b, 0x00, 0xff, 0x63,
    0x00, 0x80, 0x02, 0x02, 0x1f, 0x00, 0x00, 0x00, 0x55, 0x53, 0x42, 0x65, 0x73, 0x74, 0x20, 0x20,
    0x55, 0x53, 0x42, 0x32, 0x46, 0x6c, 0x61, 0x73, 0x68, 0x53, 0x74, 0x6f, 0x72, 0x61, 0x67, 0x65,
    0x30, 0x2e, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x61, 0x00, 0x37, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6d, 0x61, 0x72, 0x6b, 0x00, 0x00, 0x07,
    0x1b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x34, 0x35, 0x36, 0x37, 0x00, 0x00, 0x00,
};
// clang-format on

SpecificUSBChipsetUSBest::~SpecificUSBChipsetUSBest()
{
    WipeText(m_storedPassword);
}

// --- commands -------------------------------------------------------------

bool SpecificUSBChipsetUSBest::ReadGeometry()
{
    // Dropped before anything can fail, so a password from an earlier read does not outlive a
    // failed one.
    WipeText(m_storedPassword);
    if (!HasBlock())
        return false;
    PrepareCommand(true, true);
    Header().DataTransferLength = 11;
    Cdb()[0] = 0xF2;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    const uint8_t* g = Data();
    const uint16_t v = uint16_t((g[7] << 8) | g[8]);
    m_pagesPerBlock = g[2];
    m_pageSize = VendorTransferSize(v, g[1], g[0]);
    m_blockSectors = v;
    // The block size in sectors must agree with page size times pages per block. With 2,048-byte
    // pages and 64 pages a block is 131,072 bytes, so a reported 255 is replaced by 256.
    if (uint64_t(v) * 512 != uint64_t(m_pageSize) * m_pagesPerBlock)
        m_blockSectors = m_pageSize * m_pagesPerBlock / 512;
    const uint64_t blocks = uint64_t((g[9] << 8) | g[10]);
    // The product starts from a 64-bit value, so large devices do not overflow: 1,000 blocks with
    // factors 1 and 2 and 256 sectors per block give 262,144,000 bytes.
    m_capacity = blocks * g[6] * g[5] * m_blockSectors * 512;
    return true;
}

// Sets the flags that depend on the controller model from the text at byte 36 of the SCSI inquiry
// answer. It moves each flag one way only, so Open must reset them first; a failed inquiry leaves
// those defaults.
void SpecificUSBChipsetUSBest::ReadChipId()
{
    if (!HasBlock())
        return;
    PrepareCommand(true, true);
    Header().CdbLength = 6;
    Header().SenseInfoLength = 0;
    Header().DataTransferLength = 80;
    Cdb()[0] = 0x12;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return;
    const uint8_t* id = Data() + 36;
    if ((id[0] == 'U' && id[1] == 'T' && id[2] == '0' && id[3] >= '1' && id[3] <= '4') ||
        std::memcmp(id, "SIS4", 4) == 0)
        m_hiddenEnabled = false;
    if (std::memcmp(id, "UT11", 4) == 0)
        m_alternateWrite = true;
    if (std::memcmp(id, "UTff", 4) == 0)
        m_flashMode = true;
}

// An answer of even one byte overwrites the start of the buffer, so ReadState and Probe must not
// run between reading a page and writing it back. Commands of length 0 can.
bool SpecificUSBChipsetUSBest::Command(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte8, bool dataIn,
                                       uint32_t length, uint8_t cdbLength)
{
    if (!HasBlock())
        return false;
    // The header only: a page being edited may sit in the transfer buffer.
    PrepareCommand(dataIn, false);
    Header().CdbLength = cdbLength;
    Header().DataTransferLength = length;
    uint8_t* cdb = Cdb();
    cdb[0] = byte0;
    cdb[1] = byte1;
    cdb[2] = byte2;
    cdb[8] = byte8;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

// Refreshes m_loggedIn from the device; a command that fails counts as logged out.
bool SpecificUSBChipsetUSBest::ReadState()
{
    m_loggedIn = Command(0xF6, 0, 0, 0, true, 1) && Data()[0] != 0;
    return m_loggedIn;
}

// Leaves answer untouched on failure, which is why callers preset it to a nonzero value.
bool SpecificUSBChipsetUSBest::Probe(uint8_t& answer)
{
    if (!Command(0xF3, 0, 0, 0, true, 1))
        return false;
    answer = Data()[0];
    return true;
}

// Callers follow this with Apply, and read the state again where they depend on the result.
bool SpecificUSBChipsetUSBest::SelectArea(bool secure)
{
    return Command(0xFC, 0, 0, secure ? 1 : 0, true, 0);
}

bool SpecificUSBChipsetUSBest::Apply()
{
    return Command(0xF4, 0, 0, 0, true, 0);
}

bool SpecificUSBChipsetUSBest::Finish()
{
    return Command(0xF5, 0, 0, 0, true, 0, 6);
}

bool SpecificUSBChipsetUSBest::Close(uint8_t value)
{
    return Command(0xF1, 0, 0, value, false, 0);
}

bool SpecificUSBChipsetUSBest::PageCommand(uint8_t operation, uint32_t address, bool dataIn, uint32_t length)
{
    if (!HasBlock())
        return false;
    // A read fills a cleared buffer; a write sends the buffer as filled.
    PrepareCommand(dataIn, operation == 0xF8);
    Header().SenseInfoLength = 0;
    Header().DataTransferLength = length;
    Cdb()[0] = operation;
    // Controllers identified as UT11 take two extra marker bytes in the write command; ReadChipId
    // sets the flag.
    if (operation == 0xFA && m_alternateWrite) {
        Cdb()[1] = 0x6C;
        Cdb()[9] = 0xC6;
    }
    PutBig32(Cdb() + 2, address);
    if (operation != 0xFE)
        Cdb()[8] = 1;
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

bool SpecificUSBChipsetUSBest::ReadPage(uint32_t address)
{
    return PageCommand(0xF8, address, true, m_pageSize);
}

bool SpecificUSBChipsetUSBest::WritePage(uint32_t address)
{
    return PageCommand(0xFA, address, false, m_pageSize);
}

bool SpecificUSBChipsetUSBest::ErasePage(uint32_t address)
{
    if (!HasBlock())
        return false;
    // The erase answers into the page buffer's first byte, which belongs to
    // the page about to be written.
    const uint8_t first = Data()[0];
    const bool ok = PageCommand(0xFE, address, true, 1);
    // Put back on failure too, so the buffer is the same after the call as before it.
    Data()[0] = first;
    return ok;
}

// The flag is inverted on its way out: 0 sends 1, anything else sends 0.
bool SpecificUSBChipsetUSBest::FlashModeOn(int flag)
{
    return Command(0xFD, 0x13, flag == 0 ? 1 : 0, 0, true, 0);
}

bool SpecificUSBChipsetUSBest::FlashModeOff()
{
    return Command(0xFD, 0x16, 0, 0, true, 0);
}

// --- the system page ------------------------------------------------------

bool SpecificUSBChipsetUSBest::ReadSystemPage()
{
    if (!ReadPage(0))
        return false;
    const uint8_t* page = Data();
    m_storedCdSectors = Little16(page + 38);
    m_cdSize = uint64_t(m_storedCdSectors) * 512;
    // The public size is stored in blocks, and kNoSecureArea means all space after the CD area is
    // public. With 1,000 blocks of 256 sectors, no CD area and a stored 600, the secure size is
    // 400 blocks or 52,428,800 bytes. The comparisons keep the unsigned subtractions from wrapping
    // when the page holds sizes larger than the device.
    const uint16_t blocks = Little16(page + 40);
    const uint64_t publicBytes =
        blocks == kNoSecureArea ? (m_capacity > m_cdSize ? m_capacity - m_cdSize : 0)
                                : uint64_t(blocks) * m_blockSectors * 512;
    m_secureSize = m_capacity > publicBytes + m_cdSize ? m_capacity - m_cdSize - publicBytes : 0;
    WipeText(m_storedPassword);
    m_storedPassword = FromDeviceText(page + kPasswordHeadAt, kPasswordHead);
    // The tail is read only when the head is full; a shorter password has already ended there.
    if (m_storedPassword.size() == kPasswordHead) {
        std::wstring tail = FromDeviceText(page + kPasswordTailAt, kPasswordTail);
        m_storedPassword += tail;
        WipeText(tail);
    }
    // The serial number has the form of a USB string descriptor: 30 is its length, 2 header bytes
    // plus 14 UTF-16 units. With another length the earlier m_serial stays.
    if (page[0] == 30) {
        m_serial.clear();
        for (size_t i = 0; i < 14; ++i) {
            const wchar_t c = wchar_t(Little16(page + 2 + 2 * i));
            if (!c)
                break;
            m_serial += c;
        }
    }
    m_hint = FromDeviceText(page + kHintAt, kHintBytes);
    m_vendorText = FromDeviceText(page + 72, 8, true);
    m_productText = FromDeviceText(page + 80, 32, true);
    m_version[0] = Little16(page + 34);
    m_version[1] = Little16(page + 36);
    return true;
}

// Must be the last edit before the page is written, because a change to bytes 0 to 127 makes the
// sums stale. Each half of 64 bytes ends in a byte that brings its sum to zero modulo 256: if the
// first 63 bytes add up to 0x12, byte 63 becomes 0xEE.
void SpecificUSBChipsetUSBest::ApplyChecksums()
{
    uint8_t* page = Data();
    uint8_t sum = 0;
    for (int i = 0; i < 63; ++i)
        sum = uint8_t(sum + page[i]);
    page[63] = uint8_t(-sum);
    sum = 0;
    for (int i = 64; i < 127; ++i)
        sum = uint8_t(sum + page[i]);
    page[127] = uint8_t(-sum);
    // Runs after the two bytes above are set, since it includes them. As both halves sum to zero
    // modulo 256, the low byte of the total is zero and byte 128 receives the high byte: 0x1A00
    // gives 0x1A.
    uint16_t total = 0;
    for (int i = 0; i < 128; ++i)
        total = uint16_t(total + page[i]);
    page[128] = uint8_t(total) | uint8_t(total >> 8);
    page[129] = 0;
}

// Needs ReadGeometry to have run, as m_pageSize decides how much is cleared and sent.
bool SpecificUSBChipsetUSBest::WriteDefaultPage(uint32_t address)
{
    if (!HasBlock())
        return false;
    std::memset(Data(), 0, m_pageSize);
    if (!ErasePage(address))
        return false;
    // The default page fills only the first 144 bytes; the rest of the page goes out as zeros.
    std::memset(Data(), 0, m_pageSize);
    std::memcpy(Data(), kDefaultPage, sizeof(kDefaultPage));
    ApplyChecksums();
    return WritePage(address);
}

// Edits the page already in the transfer buffer, so the caller reads it before and writes it
// after. A password that is too long is refused before a byte is changed.
bool SpecificUSBChipsetUSBest::PutPassword(const std::wstring& password)
{
    if (password.size() > kPasswordHead + kPasswordTail) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    uint8_t* page = Data();
    // Both pieces are cleared first, or a shorter password would leave the end of the old one
    // behind in the tail.
    std::memset(page + kPasswordHeadAt, 0, kPasswordHead);
    std::memset(page + kPasswordTailAt, 0, kPasswordTail);
    std::string text = ToDeviceText(password);
    const size_t head = text.size() < kPasswordHead ? text.size() : kPasswordHead;
    std::memcpy(page + kPasswordHeadAt, text.data(), head);
    const size_t tail = text.size() - head < kPasswordTail ? text.size() - head : kPasswordTail;
    std::memcpy(page + kPasswordTailAt, text.data() + head, tail);
    WipeText(text);
    return true;
}

bool SpecificUSBChipsetUSBest::PutHint(const std::wstring& hint)
{
    if (hint.size() > kHintBytes) {
        ReportChipError(*this, scsi_result::kHintTooLong);
        return false;
    }
    std::memset(Data() + kHintAt, 0, kHintBytes);
    PutDeviceText(Data() + kHintAt, kHintBytes, hint);
    return true;
}

// Expects the finished page in the buffer and writes it to both blocks. The first copy is erased
// and written before the second is erased, and a failure stops the loop there. Reports four steps
// when asked to.
bool SpecificUSBChipsetUSBest::UpdateSystemPage(bool steps)
{
    ApplyChecksums();
    for (const uint32_t address : {0u, m_blockSectors}) {
        if (!ErasePage(address))
            return false;
        if (steps)
            ReportStep(1);
        if (!WritePage(address))
            return false;
        if (steps)
            ReportStep(1);
    }
    return true;
}

// Copies the pages of both blocks except page 0, which the update writes itself. The copies are
// interleaved: page i of block b sits at index 2 * (i - 1) + b, so page 3 of block 1 is at index
// 5. RestorePages relies on the same order. Uses the transfer buffer, so page 0 must be read
// afterwards.
bool SpecificUSBChipsetUSBest::SavePages(std::vector<uint8_t>& copies, bool steps)
{
    const uint32_t pages = m_pagesPerBlock > 1 ? m_pagesPerBlock - 1 : 0;
    copies.assign(size_t(2) * pages * m_pageSize, 0);
    for (uint32_t i = 1; i <= pages; ++i) {
        for (const uint32_t block : {0u, 1u}) {
            if (!ReadPage(i + block * m_blockSectors)) {
                WipeBytes(copies.data(), copies.size());
                copies.clear();
                return false;
            }
            std::memcpy(copies.data() + (size_t(2) * (i - 1) + block) * m_pageSize, Data(), m_pageSize);
            if (steps)
                ReportStep(1);
        }
    }
    return true;
}

bool SpecificUSBChipsetUSBest::RestorePages(std::vector<uint8_t>& copies, bool steps)
{
    const uint32_t pages = m_pagesPerBlock > 1 ? m_pagesPerBlock - 1 : 0;
    // Copies of the wrong size are not written at all, and the call fails.
    bool ok = copies.size() == size_t(2) * pages * m_pageSize;
    // Every page goes back, also after one fails: a page left out is lost.
    for (uint32_t i = 1; copies.size() == size_t(2) * pages * m_pageSize && i <= pages; ++i) {
        for (const uint32_t block : {0u, 1u}) {
            std::memcpy(Data(), copies.data() + (size_t(2) * (i - 1) + block) * m_pageSize, m_pageSize);
            // The write stands before the && so that it still runs when ok is already false.
            ok = WritePage(i + block * m_blockSectors) && ok;
            if (steps)
                ReportStep(1);
        }
    }
    WipeBytes(copies.data(), copies.size());
    copies.clear();
    copies.shrink_to_fit();
    WipeBytes(Data(), m_pageSize);
    return ok;
}

// The edit works on page 0 in the transfer buffer and returns false to stop before anything is
// erased.
template <class Edit>
bool SpecificUSBChipsetUSBest::RewriteSystemPage(Edit edit)
{
    // The page size and the blocks come from the geometry.
    if (!m_opened && !Open())
        return false;
    std::vector<uint8_t> copies;
    if (!SavePages(copies, true))
        return false;
    // Page 0 is read only now because SavePages used the same buffer. The restore has a statement
    // of its own, so a failed update does not skip it.
    const bool ok = ReadPage(0) && edit() && UpdateSystemPage(true);
    const bool restored = RestorePages(copies, true);
    return ok && restored;
}

// --- hidden area ----------------------------------------------------------

bool SpecificUSBChipsetUSBest::ReadHiddenInfo()
{
    if (!m_hiddenEnabled || !HasBlock())
        return false;
    // The answer overwrites the transfer buffer; HiddenTransfer saves the data of a write around
    // this call.
    PrepareCommand(true, true);
    Header().DataTransferLength = 512;
    Cdb()[0] = 0xFD;
    Cdb()[1] = 0x0C;
    if (!ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH))
        return false;
    m_hiddenStart = Little32(Data());
    m_hiddenSize = Little32(Data() + 4);
    m_hiddenInfoRead = true;
    return true;
}

// The address counts from the start of the hidden area, and m_hiddenStart is added just before
// sending. In a hidden area of 100 sectors a transfer of 32 may start at 68 but not at 69; the sum
// is made in 64 bits so a huge address cannot wrap past the check.
bool SpecificUSBChipsetUSBest::HiddenTransfer(uint8_t operation, bool dataIn, uint32_t address, uint32_t count)
{
    if (!m_hiddenInfoRead) {
        // The position's answer lands in the transfer buffer, which holds
        // the sectors a write is about to send.
        std::vector<uint8_t> sectors;
        // The limit on count is tested here already, so the copy does not read beyond the transfer
        // buffer.
        if (!dataIn && count <= kMaxHiddenSectors)
            sectors.assign(Data(), Data() + size_t(count) * 512);
        const bool read = ReadHiddenInfo();
        if (!sectors.empty()) {
            std::memcpy(Data(), sectors.data(), sectors.size());
            WipeBytes(sectors.data(), sectors.size());
        }
        if (!read)
            return false;
    }
    // Only inside the hidden area: a transfer that reaches past its end
    // would land in the user's data.
    if (count == 0 || count > kMaxHiddenSectors || uint64_t(address) + count > m_hiddenSize)
        return false;
    PrepareCommand(dataIn, dataIn);
    Header().DataTransferLength = count * 512;
    Cdb()[0] = 0xFD;
    Cdb()[1] = operation;
    PutBig32(Cdb() + 2, address + m_hiddenStart);
    Cdb()[7] = uint8_t(count >> 8);
    Cdb()[8] = uint8_t(count);
    return ExecuteCommand(false, IOCTL_SCSI_PASS_THROUGH);
}

bool SpecificUSBChipsetUSBest::HiddenRead(uint32_t address, uint32_t count)
{
    return HasBlock() && HiddenTransfer(0x0E, true, address, count);
}

// The caller puts count * 512 bytes into the transfer buffer first.
bool SpecificUSBChipsetUSBest::HiddenWrite(uint32_t address, uint32_t count)
{
    return HasBlock() && HiddenTransfer(0x0F, false, address, count);
}

// --- contract -------------------------------------------------------------

bool SpecificUSBChipsetUSBest::Open()
{
    // All state from an earlier device is reset first, since ReadChipId changes only the flags it
    // recognizes.
    m_hiddenInfoRead = false;
    m_alternateWrite = false;
    m_flashMode = false;
    m_hiddenEnabled = true;
    m_opened = false;
    if (!ReadGeometry())
        return false;
    // Looks at the geometry answer, which is still in the transfer buffer because no command has
    // run since.
    bool blank = true;
    for (int i = 0; i < 8; ++i)
        blank = blank && Data()[i] == 0;
    // A controller that was never configured gets the factory page in both
    // system blocks.
    if (blank && !(WriteDefaultPage(0) && WriteDefaultPage(32)))
        return false;
    uint8_t probe = 0;
    // ReadChipId comes last because its answer overwrites the buffer. A failure here does not fail
    // Open, which depends only on capacity and block size.
    if (Probe(probe) && ReadSystemPage())
        ReadChipId();
    m_opened = m_capacity != 0 && m_blockSectors != 0;
    return m_opened;
}

bool SpecificUSBChipsetUSBest::Login(const std::wstring& password, int)
{
    if (!m_opened)
        Open();
    if (password.size() > size_t(GetMaxPasswordLength())) {
        ReportChipError(*this, scsi_result::kPasswordTooLong);
        return false;
    }
    const std::wstring& given = password.empty() ? m_password : password;
    if (given != m_storedPassword) {
        ReportChipError(*this, scsi_result::kWrongPassword);
        return false;
    }
    // When the secure area is already active nothing is switched. Otherwise the comma expression
    // refreshes m_loggedIn without letting the state decide ok, so the next line tests both before
    // remembering the password.
    const bool ok = ReadState() || (SelectArea(true) && Apply() && (ReadState(), true));
    if (ok && m_loggedIn && !password.empty())
        m_password = password;
    return ok;
}

// With flag 0 it reports progress: one step when already logged out, two when it has to switch.
// The step total in Repartition counts on this.
bool SpecificUSBChipsetUSBest::Logout(int flag)
{
    if (!m_opened)
        Open();
    if (!ReadState()) {
        if (flag == 0)
            ReportStep(1);
        return true;
    }
    const bool selected = SelectArea(false);
    if (flag == 0)
        ReportStep(1);
    const bool applied = selected && Apply();
    if (flag == 0)
        ReportStep(1);
    if (!applied)
        return false;
    ReadState();
    return true;
}

bool SpecificUSBChipsetUSBest::IsPartitioned()
{
    uint8_t answer = 0xFF;
    return Probe(answer) && answer == 0;
}

// Borrows the caller's handle for one probe. The previous handle must be attached again before
// returning, because the attached pointer refers to a local variable. A failed probe gives false
// in zero, while the return value stays 0.
long SpecificUSBChipsetUSBest::ProbeVolume(HANDLE volume, bool& zero)
{
    HANDLE handle = volume;
    HANDLE* previous = AttachDeviceHandle(&handle);
    uint8_t answer = 0xFF;
    const bool ok = Probe(answer);
    AttachDeviceHandle(previous);
    zero = ok && answer == 0;
    return 0;
}

long SpecificUSBChipsetUSBest::IsVolumeAccessible(HANDLE volume, wchar_t, const std::wstring&, bool& result)
{
    return ProbeVolume(volume, result);
}

long SpecificUSBChipsetUSBest::IsVolumeSecure(HANDLE volume, wchar_t, const std::wstring&, bool& result)
{
    return ProbeVolume(volume, result);
}

long SpecificUSBChipsetUSBest::IsVolumeLocked(HANDLE volume, wchar_t, const std::wstring&, bool& result)
{
    return ProbeVolume(volume, result);
}

bool SpecificUSBChipsetUSBest::SetPassword(const std::wstring& password)
{
    if (!RewriteSystemPage([&] { return PutPassword(password); }))
        return false;
    // The host copies follow only after the page is written and the other pages are back.
    m_storedPassword = password;
    m_password = password;
    return true;
}

bool SpecificUSBChipsetUSBest::SetHint(const std::wstring& hint)
{
    if (!RewriteSystemPage([&] { return PutHint(hint); }))
        return false;
    m_hint = hint;
    return true;
}

bool SpecificUSBChipsetUSBest::ChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                              const std::wstring& hint)
{
    if (!m_loggedIn && !Login(oldPassword, 1))
        return false;
    // Password and hint go into one rewrite, so the blocks are erased once and a refusal of either
    // text leaves both unwritten.
    if (!RewriteSystemPage([&] { return PutPassword(newPassword) && PutHint(hint); }))
        return false;
    m_storedPassword = newPassword;
    m_password = newPassword;
    m_hint = hint;
    return true;
}

long SpecificUSBChipsetUSBest::Repartition(const std::wstring& currentPassword, const std::wstring& newPassword,
                                           const std::wstring& hint, uint64_t secureBytes, uint64_t cdBytes, int)
{
    if (!m_opened)
        Open();
    if (!RepartitionLengthsFit(*this, currentPassword, newPassword, hint))
        return kChipFailed;
    const uint64_t total = m_capacity / 512;
    uint64_t secure = secureBytes / 512;
    const uint64_t cd = cdBytes / 512;
    if (!m_opened || m_capacity < secureBytes || m_blockSectors == 0 || secure + cd > total)
        return kChipFailed;
    // The public area is rounded down to whole blocks, because the page stores it in blocks, and
    // the secure area takes the remainder. With 100,000 sectors, no CD area, 40,000 secure sectors
    // and 256 per block, public becomes 234 blocks or 59,904 sectors and secure grows to 40,096.
    const uint64_t publicSectors = (total - cd - secure) / m_blockSectors * m_blockSectors;
    uint16_t publicBlocks = kNoSecureArea;
    if (secure > 0) {
        secure = total - publicSectors - cd;
        // A block count equal to the marker would be read back as having no secure area, and a
        // larger one would not fit.
        if (publicSectors / m_blockSectors >= kNoSecureArea)
            return kChipFailed;
        publicBlocks = uint16_t(publicSectors / m_blockSectors);
    }
    // The CD size is stored in 16 bits, so 65,535 sectors is the most the page can hold.
    if (publicSectors == 0 || cd > 0xFFFF)
        return kChipFailed;
    const bool withSecure = secure > 0;
    const int fileSteps = m_files ? m_files->GetTotalSteps() : 0;
    // Four steps per page: saving and restoring take 2 * (pages - 1) each and the update takes
    // four. The 13 covers the single steps including those from Logout, which is one step longer
    // when logged in and so balances the step after Apply. A secure area adds two.
    if (IoJobNotifier* notifier = Notifier())
        notifier->NotifyProgress(0,
                                 (fileSteps > 0 ? fileSteps : 0) + 4 * int(m_pagesPerBlock) + 13 +
                                     m_formatter.GetStepCount(uint32_t(publicSectors)) +
                                     (withSecure ? m_formatter.GetStepCount(uint32_t(secure)) + 2 : 0),
                                 nullptr);

    ReadState();
    ReportStep(1);
    if (!currentPassword.empty()) {
        if (m_loggedIn ? currentPassword != m_password : !Login(currentPassword, 1)) {
            if (m_loggedIn)
                ReportChipError(*this, scsi_result::kWrongPassword);
            return kChipFailed;
        }
    }
    ReportStep(1);
    if (!m_loggedIn) {
        Apply();
        ReportStep(1);
    }
    if (!Logout(0))
        return kChipFailed;
    ReportStep(1);
    if (!LockVolume())
        return kChipFailed;
    ReportStep(1);

    std::vector<uint8_t> copies;
    if (!SavePages(copies, true))
        return kChipFailed;
    // SavePages has used the buffer, so page 0 is read after it; the edits then stay in the buffer
    // until UpdateSystemPage sends them.
    bool ok = ReadPage(0) && PutPassword(newPassword) && PutHint(hint);
    if (ok) {
        PutLittle16(Data() + 38, uint16_t(cd));
        PutLittle16(Data() + 40, publicBlocks);
        ReportStep(1);
        // Turning flash mode on transfers no data, so the edited page in the buffer survives it.
        ok = (!m_flashMode || FlashModeOn(0)) && UpdateSystemPage(true);
    }
    // The restore is called first in the expression so that it also runs after a failed update. It
    // writes pages too, which is why flash mode ends only after it.
    ok = RestorePages(copies, true) && ok;
    if (ok && m_flashMode)
        ok = FlashModeOff();
    if (!ok)
        return kChipFailed;

    if (!LockVolume())
        return kChipFailed;
    m_storedPassword = newPassword;
    m_password = newPassword;
    m_hint = hint;
    m_storedCdSectors = uint16_t(cd);
    m_cdSize = cd * 512;
    ReportStep(1);
    if (!m_formatter.Format(0, uint32_t(publicSectors)))
        return kChipFailed;
    if (m_files && (!m_files->SelectArea(0) || !m_files->WriteAll()))
        return kChipFailed;
    ReportStep(1);
    if (!Finish())
        return kChipFailed;
    ReportStep(1);
    // Controllers without the hidden commands have no hidden area to find.
    if (m_hiddenEnabled && !ReadHiddenInfo())
        return kChipFailed;
    ReportStep(1);

    if (withSecure) {
        if (!SelectArea(true))
            return kChipFailed;
        ReportStep(1);
        if (!LockVolume())
            return kChipFailed;
        ReportStep(1);
        // Each area is addressed from 0, so the state must confirm that the secure area is active
        // before this format; otherwise it would land on the public area just written.
        if (!Apply() || !ReadState() || !m_formatter.Format(0, uint32_t(secure)))
            return kChipFailed;
    } else if (!Apply()) {
        return kChipFailed;
    }
    ReportStep(1);
    if (!Close(0))
        return kChipFailed;
    ReportStep(1);
    // Keeps the rounded size, not the requested one: 40,096 sectors give 20,529,152 bytes.
    m_secureSize = secure * 512;
    m_hint = hint;
    return kChipDone;
}
