/*
 * Answers SCSI commands for one simulated flash device and keeps its sectors in a file or in
 * memory. Run takes a command past the faults that stop it, then offers it to the family, then to
 * Standard, and logs the outcome last. Reads and writes go through Transfer, which maps the host's
 * addresses from the family's view onto the image. Run, Lock, Unlock and Control take m_lock,
 * which is not recursive, so code they call must not enter these four again. The constructor sets
 * up sectors, areas and image before it applies the tree's fault lines.
 */
#include "hostsim/flash/FlashStick.h"

#include "device/scsi/BigEndian.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace hostsim {

namespace {

constexpr uint32_t kSector = 512;
// Used when the tree gives no positive capacity: 67108864 bytes, which is 131072 sectors of 512.
constexpr long long kDefaultCapacity = 64LL << 20;

// "02021F00" as four bytes in that order; fallback when absent or malformed.
std::array<uint8_t, 4> HexBytes(const std::wstring& text, std::array<uint8_t, 4> fallback)
{
    if (text.size() != 8)
        return fallback;
    std::array<uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i) {
        wchar_t* end = nullptr;
        const std::wstring pair = text.substr(size_t(i) * 2, 2);
        const unsigned long value = std::wcstoul(pair.c_str(), &end, 16);
        // Both characters must be consumed: for "1G" the parse stops at G, so the whole text is
        // dropped and no byte of it mixes with the fallback.
        if (!end || *end)
            return fallback;
        bytes[size_t(i)] = uint8_t(value);
    }
    return bytes;
}

// Fills a fixed-width INQUIRY field: longer text is cut, shorter text is padded with spaces, and
// no terminator is written. A character outside ASCII becomes '?', so one character stays one
// byte.
void PutText(uint8_t* field, size_t size, const std::wstring& text)
{
    std::memset(field, ' ', size);
    for (size_t i = 0; i < size && i < text.size(); ++i)
        field[i] = text[i] < 0x80 ? uint8_t(text[i]) : uint8_t('?');
}

}  // namespace

// The default view shows the host the public area alone. Without one it is 0+0, and Transfer then
// refuses every sector.
void FlashFamily::View(const FlashStick& stick, uint32_t& first, uint32_t& count) const
{
    const FlashArea* area = stick.FindArea(1);
    first = area ? area->first : 0;
    count = area ? area->count : 0;
}

// Returns the first area of the kind. The pointer goes into m_areas, so it must not be kept across
// a change made through Areas().
const FlashArea* FlashStick::FindArea(int kind) const
{
    for (const FlashArea& area : m_areas)
        if (area.kind == kind)
            return &area;
    return nullptr;
}

// True only when the whole file was read; an empty file counts as a valid, empty state. A failed
// read may already have resized the vector, so its content means something only after true.
bool FlashStick::ReadControllerState(std::vector<uint8_t>& state) const
{
    if (m_disk.image.empty())
        return false;
    HANDLE file = ::CreateFileW((m_disk.image + L".ctl").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    DWORD read = 0;
    // The limit of 1 MiB is checked before the resize, so an oversized file cannot cause a huge
    // allocation, and the size fits the DWORD that ReadFile takes.
    bool ok = ::GetFileSizeEx(file, &size) && size.QuadPart < (1 << 20);
    if (ok) {
        state.resize(size_t(size.QuadPart));
        ok = ::ReadFile(file, state.data(), DWORD(state.size()), &read, nullptr) && read == state.size();
    }
    ::CloseHandle(file);
    return ok;
}

// Failure is not reported: the caller gets no result, and the previous .ctl file stays in force.
void FlashStick::WriteControllerState(const std::vector<uint8_t>& state) const
{
    if (m_disk.image.empty())
        return;
    // Written beside and renamed over: the old state or the new one.
    const std::wstring path = m_disk.image + L".ctl", next = path + L".new";
    HANDLE file = ::CreateFileW(next.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    // The flush comes before the rename, so the new name does not replace a good state with data
    // that has not reached the disk.
    const bool ok = ::WriteFile(file, state.data(), DWORD(state.size()), &written, nullptr) &&
                    written == state.size() && ::FlushFileBuffers(file);
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ::DeleteFileW(next.c_str());
}

FlashStick::FlashStick(const DiskDesc& disk, std::unique_ptr<FlashFamily> family)
    : m_disk(disk), m_family(std::move(family))
{
    // The tree's own bytes win over the family's; a missing or malformed text falls back to the
    // family's answer.
    m_signature = HexBytes(disk.signature, m_family->Signature());
    m_chipId = HexBytes(disk.chipId, m_family->ChipId());
    const long long capacity = disk.capacity > 0 ? disk.capacity : kDefaultCapacity;
    // A partial last sector is dropped, so 1000 bytes give 1 sector. The cap keeps the count
    // within 32 bits.
    m_sectors = uint32_t(std::min<long long>(capacity / kSector, 0xFFFFFFFFLL));
    m_areas.push_back({1, 0, m_sectors});
    if (!disk.image.empty()) {
        m_image = ::CreateFileW(disk.image.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0,
                                nullptr);
        LARGE_INTEGER size{};
        // A shorter image grows to the full capacity; a longer one keeps its length, and the part
        // beyond m_sectors is out of reach because ReadImage and WriteImage check the range.
        if (m_image != INVALID_HANDLE_VALUE && ::GetFileSizeEx(m_image, &size) &&
            size.QuadPart < (long long)m_sectors * kSector) {
            LARGE_INTEGER end;
            end.QuadPart = (long long)m_sectors * kSector;
            ::SetFilePointerEx(m_image, end, nullptr, FILE_BEGIN);
            ::SetEndOfFile(m_image);
        }
    }
    // Fault lines use the same syntax as the test controls and are separated by semicolons, which
    // leaves the comma free for the list that formatprogress takes.
    std::wistringstream faults(disk.inject);
    std::wstring line;
    while (std::getline(faults, line, L';'))
        Control(line);
}

FlashStick::~FlashStick()
{
    if (m_image != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_image);
}

// Addresses here count from the start of the device, not of the view. The file pointer is shared
// by reads and writes, so the seek and the transfer must stay together under the stick's lock.
bool FlashStick::ReadImage(uint32_t lba, uint32_t count, uint8_t* out)
{
    // Added in 64 bits: in 32 bits, sector 0xFFFFFFFF plus a count of 1 would wrap to 0 and pass.
    if (uint64_t(lba) + count > m_sectors)
        return false;
    if (m_image == INVALID_HANDLE_VALUE) {
        for (uint32_t i = 0; i < count; ++i) {
            // A sector never written has no entry and reads as zeros; find is used instead of []
            // so that reading does not create entries.
            auto it = m_memory.find(lba + i);
            if (it == m_memory.end())
                std::memset(out + size_t(i) * kSector, 0, kSector);
            else
                std::memcpy(out + size_t(i) * kSector, it->second.data(), kSector);
        }
        return true;
    }
    LARGE_INTEGER at;
    at.QuadPart = (long long)lba * kSector;
    DWORD read = 0;
    if (!::SetFilePointerEx(m_image, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(m_image, out, count * kSector, &read, nullptr))
        return false;
    // A file shorter than expected ends the read early; the rest of the caller's buffer is zeroed
    // so it holds no stale bytes.
    std::memset(out + read, 0, count * kSector - read);
    return true;
}

bool FlashStick::WriteImage(uint32_t lba, uint32_t count, const uint8_t* in)
{
    if (uint64_t(lba) + count > m_sectors)
        return false;
    if (m_image == INVALID_HANDLE_VALUE) {
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(m_memory[lba + i].data(), in + size_t(i) * kSector, kSector);
        return true;
    }
    LARGE_INTEGER at;
    at.QuadPart = (long long)lba * kSector;
    DWORD written = 0;
    return ::SetFilePointerEx(m_image, at, nullptr, FILE_BEGIN) &&
           ::WriteFile(m_image, in, count * kSector, &written, nullptr) && written == count * kSector;
}

// Clears the whole device, including areas outside the host's view. The area table itself is left
// as it is.
void FlashStick::Erase()
{
    m_memory.clear();
    if (m_image == INVALID_HANDLE_VALUE)
        return;
    // Cut to nothing and grow again: the image is all zeros and sparse.
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(m_image, zero, nullptr, FILE_BEGIN);
    ::SetEndOfFile(m_image);
    LARGE_INTEGER end;
    end.QuadPart = (long long)m_sectors * kSector;
    ::SetFilePointerEx(m_image, end, nullptr, FILE_BEGIN);
    ::SetEndOfFile(m_image);
}

// The caller passes a fresh reply: a command that succeeds leaves status and sense untouched, so
// leftovers would be taken for its result.
bool FlashStick::Run(const ScsiRequest& request, ScsiReply& reply, DWORD& error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Counted before the faults, so commands that fail in the driver call are included.
    ++m_sends;
    // Time-outs are used up first, and one command uses up one count. With semtimeout 2 and
    // devnotexist 1, two commands time out, the third meets the vanished device and the fourth is
    // processed.
    if (m_semTimeout > 0 || m_devNotExist > 0) {
        error = m_semTimeout > 0 ? ERROR_SEM_TIMEOUT : ERROR_DEV_NOT_EXIST;
        (m_semTimeout > 0 ? m_semTimeout : m_devNotExist) -= 1;
        Log(request, reply, error == ERROR_SEM_TIMEOUT ? L"semtimeout" : L"devnotexist");
        return false;
    }
    // A missing medium lasts until a control line turns it off, and while it does, pending unit
    // attentions are not used up.
    if (m_noMedium) {
        reply.Check(0x02, 0x3A, 0x00);
    } else if (m_unitAttention > 0) {
        --m_unitAttention;
        // The command is not carried out; the host has to send it again once the count is down to
        // zero.
        reply.Check(0x06, 0x28, 0x00);
    } else if (!m_family->Execute(*this, request, reply)) {
        Standard(request, reply);
    }
    // The command has already run here, so its effects and transferred length stay; only its good
    // status is replaced. A command that failed does not use up this count.
    if (reply.status == 0 && m_vendorOk > 0) {
        --m_vendorOk;
        reply.Check(0x09, 0x83, 0x00);
    } else if (m_emptySense > 0) {
        // Reached only when the branch above was not taken. It blanks the sense even of a command
        // that had failed for a reason of its own.
        --m_emptySense;
        reply.status = 2;
        std::memset(reply.sense, 0, sizeof(reply.sense));
    }
    Log(request, reply, nullptr);
    return true;
}

// Handles what the family declined. A good outcome is simply a return, since the reply starts with
// status 0.
void FlashStick::Standard(const ScsiRequest& request, ScsiReply& reply)
{
    const uint8_t* cdb = request.cdb;
    uint8_t* data = request.data;
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        return;
    case 0x12: {  // INQUIRY: the allocation length, or the transfer when it gives none
        uint8_t answer[96] = {};
        answer[1] = 0x80;
        std::memcpy(answer + 2, m_signature.data(), 4);
        answer[7] = 0;
        PutText(answer + 8, 8, m_disk.vendor);
        PutText(answer + 16, 16, m_disk.product);
        PutText(answer + 32, 4, L"1.00");
        std::memcpy(answer + 36, m_chipId.data(), 4);
        // An allocation length of 36 returns bytes 0 to 35 and so leaves out the chip id at 36-39.
        // The second limit keeps the copy inside the 96-byte answer.
        uint32_t length = cdb[4] ? std::min<uint32_t>(cdb[4], request.length) : request.length;
        length = std::min<uint32_t>(length, sizeof(answer));
        if (data)
            std::memcpy(data, answer, length);
        reply.transferred = length;
        return;
    }
    case 0x25: {  // READ CAPACITY(10) of the view
        uint32_t first = 0, count = 0;
        m_family->View(*this, first, count);
        if (!data || request.length < 8)
            return reply.Check(0x05, 0x24, 0x00);
        // The command reports the last address, not the count: a view of 131072 sectors answers
        // 0x1FFFF.
        PutBig32(data, count - 1);
        PutBig32(data + 4, kSector);
        reply.transferred = 8;
        return;
    }
    case 0x1A: {  // MODE SENSE(6): the header, its byte 2 the write protection,
                  // byte 3 the length of the block descriptor that follows
                  // unless DBD (byte 1 bit 3) declines it
        const bool descriptor = !(cdb[1] & 0x08);
        const uint8_t header[4] = {uint8_t(descriptor ? 11 : 3), 0, uint8_t(m_writeProtect ? 0x80 : 0),
                                   uint8_t(descriptor ? 8 : 0)};
        const uint32_t length = std::min<uint32_t>({cdb[4], request.length, 4});
        if (data)
            std::memcpy(data, header, length);
        reply.transferred = length;
        return;
    }
    case 0x04:  // FORMAT UNIT
        // Checked before Erase, so a protected stick keeps its data.
        if (m_writeProtect)
            return reply.Check(0x07, 0x27, 0x00);
        Erase();
        // The erasing is already done; this only makes the following REQUEST SENSE commands report
        // progress. Other commands are not held back meanwhile.
        m_formatting = true;
        m_formatAt = 0;
        return;
    case 0x03: {  // REQUEST SENSE: format progress while formatting
        uint8_t sense[18] = {0x70};
        sense[7] = 10;
        // Each request takes one step. With the default list, three requests report 0x4000, 0x8000
        // and 0xC000, that is 25, 50 and 75 percent of 65536, and the fourth ends the formatting
        // with empty sense.
        if (m_formatting && m_formatAt < m_formatSteps.size()) {
            const uint16_t progress = m_formatSteps[m_formatAt++];
            sense[2] = 0x02;
            sense[12] = 0x04;
            sense[13] = 0x04;
            sense[15] = 0x80;
            sense[16] = uint8_t(progress >> 8);
            sense[17] = uint8_t(progress);
        } else {
            m_formatting = false;
        }
        const uint32_t length = std::min<uint32_t>({cdb[4], request.length, 18});
        if (data)
            std::memcpy(data, sense, length);
        reply.transferred = length;
        return;
    }
    case 0x28:
    case 0x2A:
        return Transfer(cdb[0] == 0x2A, request, reply);
    default:
        return reply.Check(0x05, 0x20, 0x00);
    }
}

// The checks run from address to buffer to write protection, and the first that fails decides the
// sense. Nothing is moved unless all of them pass.
void FlashStick::Transfer(bool write, const ScsiRequest& request, ScsiReply& reply)
{
    const uint32_t lba = Big32(request.cdb + 2);
    const uint32_t count = (uint32_t(request.cdb[7]) << 8) | request.cdb[8];
    uint32_t first = 0, view = 0;
    m_family->View(*this, first, view);
    // The address counts from the start of the view. For a view of 500 sectors from 1000, address
    // 499 with count 1 passes and reaches image sector 1499; count 2 is refused.
    if (uint64_t(lba) + count > view)
        return reply.Check(0x05, 0x21, 0x00);
    // The last test catches a wrong direction: a write needs data-out, a read data-in.
    if (!request.data || request.length < count * kSector || request.dataIn == write)
        return reply.Check(0x05, 0x24, 0x00);
    if (write && m_writeProtect)
        return reply.Check(0x07, 0x27, 0x00);
    const bool ok = write ? WriteImage(first + lba, count, request.data) : ReadImage(first + lba, count, request.data);
    if (!ok)
        return reply.Check(write ? 0x03 : 0x03, write ? 0x0C : 0x11, 0x00);
    reply.transferred = count * kSector;
}

// The refusal lasts until a control line clears it. The lock is a plain flag, not a count: locking
// twice succeeds, and one Unlock releases it.
bool FlashStick::Lock(DWORD& error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_refuseLock) {
        error = ERROR_ACCESS_DENIED;
        m_log.push_back(L"lock refused");
        return false;
    }
    m_locked = true;
    m_log.push_back(L"lock");
    return true;
}

void FlashStick::Unlock()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_locked = false;
}

bool FlashStick::RefusesOpen() const
{
    return m_sharing;
}

// Called at the end of Run, so the line shows what the host gets, injected faults included. The
// note replaces status and sense when the driver call itself failed and there are none.
void FlashStick::Log(const ScsiRequest& request, const ScsiReply& reply, const wchar_t* note)
{
    std::wstring line;
    wchar_t hex[4];
    for (int i = 0; i < request.cdbLength && i < 16; ++i) {
        swprintf(hex, 4, i ? L" %02X" : L"%02X", request.cdb[i]);
        // A hidden byte still takes its place as "..", so the positions of the others stay
        // readable.
        line += !m_family->HidesCdbByte(request.cdb, i) ? hex : i ? L" .." : L"..";
    }
    wchar_t tail[96];
    if (note)
        swprintf(tail, 96, L" -> %ls", note);
    else
        swprintf(tail, 96, L" -> status=%02X sense=%02X/%02X/%02X length=%u", reply.status, reply.sense[2],
                 reply.sense[12], reply.sense[13], reply.transferred);
    m_log.push_back(line + tail);
}

// Takes no lock, because Control calls it while holding m_lock.
std::wstring FlashStick::Dump() const
{
    uint32_t first = 0, view = 0;
    m_family->View(*this, first, view);
    wchar_t text[512];
    swprintf(text, 512,
             L"serial=%ls family=%ls signature=%02X%02X%02X%02X sectors=%u view=%u+%u sends=%u locked=%d "
             L"writeprotect=%d nomedium=%d unitattention=%u formatting=%d areas=",
             m_disk.serial.c_str(), m_disk.family.c_str(), m_signature[0], m_signature[1], m_signature[2],
             m_signature[3], m_sectors, first, view, m_sends, m_locked, m_writeProtect, m_noMedium,
             m_unitAttention, m_formatting);
    std::wstring dump = text;
    for (const FlashArea& area : m_areas) {
        // Areas are written as kind:first+count with commas between them; a fresh stick of default
        // size gives "1:0+131072".
        swprintf(text, 512, L"%ls%d:%u+%u", &area == &m_areas.front() ? L"" : L",", area.kind, area.first,
                 area.count);
        dump += text;
    }
    return dump;
}

std::wstring FlashStick::Control(const std::wstring& line)
{
    std::wistringstream in(line);
    std::wstring word, value;
    in >> word >> value;
    if (word.empty())
        return {};
    std::lock_guard<std::mutex> guard(m_lock);
    // A missing or non-numeric value gives 0, so "nomedium" alone turns that fault off.
    const unsigned number = unsigned(std::wcstoul(value.c_str(), nullptr, 10));
    if (word == L"log") {
        std::wstring text;
        for (const std::wstring& entry : m_log)
            text += entry + L"\n";
        return text;
    }
    if (word == L"sends")
        return std::to_wstring(m_sends);
    if (word == L"dump")
        return Dump();
    if (word == L"clearlog") {
        m_log.clear();
        // The send counter restarts with the log, so the two cover the same stretch of commands.
        m_sends = 0;
        return {};
    }
    if (word == L"unitattention") m_unitAttention = number;
    else if (word == L"vendorok") m_vendorOk = number;
    else if (word == L"emptysense") m_emptySense = number;
    else if (word == L"semtimeout") m_semTimeout = number;
    else if (word == L"devnotexist") m_devNotExist = number;
    else if (word == L"writeprotect") m_writeProtect = number != 0;
    else if (word == L"nomedium") m_noMedium = number != 0;
    else if (word == L"refuselock") m_refuseLock = number != 0;
    else if (word == L"sharing") m_sharing = number != 0;
    else if (word == L"formatprogress") {
        m_formatSteps.clear();
        std::wistringstream steps(value);
        std::wstring step;
        // The value ends at the first blank, so the steps must be joined by commas alone. Base 0
        // accepts 0x4000 as well as 16384; an empty list makes a format look finished at the first
        // request.
        while (std::getline(steps, step, L','))
            if (!step.empty())
                m_formatSteps.push_back(uint16_t(std::wcstoul(step.c_str(), nullptr, 0)));
    } else {
        // The built-in words are tried first, so a family cannot redefine one of them.
        std::wstring answer;
        if (m_family->Control(*this, word, value, answer))
            return answer;
        return L"error unknown control " + word;
    }
    return {};
}

}  // namespace hostsim
