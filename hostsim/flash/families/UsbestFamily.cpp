// USBest controllers: "UT" in INQUIRY bytes 36-37. The controller keeps its
// configuration in a system page at the first page of two flash blocks
// (page addresses 0 and S, S the block's sectors; a block holds P pages),
// reached with raw page commands: F8 read, FA write (FA 6C .. C6 on "UT11"
// chips, which refuse the plain form), FE erase (the whole block to FF; a
// write can only clear bits, as in NAND). The layout follows the first
// system page whose check bytes hold (block 0's, else block 1's; none: one
// public area): public from sector 0 (bytes 40-41 blocks of S sectors, FFFF
// all but the CD), the secure area after it, the CD area at the end. F2
// answers the geometry, F3 the probe (0), F6 whether the secure area is
// selected; FC chooses an area and F4 applies the choice; F5 finish, F1
// close; FD 13/16 flash mode on/off; FD 0C/0E/0F the hidden area's
// position, reads and writes (refused by chips "UT01"-"UT04" and "SIS4").
// Pages 3 and 4 of block 0 carry the marks by which identification tells
// the fingerprint controller (page 4, 42535512) and its guest (page 3,
// CE782580) from the plain one. Pages are kept in "<image>.ctl".
//
// Test controls: "geometry ID,FLAGS,P,V,PAGESIZE" (the answer's flash id,
// flags, pages per block and block-sectors field, and the page size the
// flash really has), "blank 1" (the geometry answer is all zeros),
// "snapshot" then "samepages" (1 when pages 1 to P-1 of both blocks are as
// at the snapshot), "failwrite N" and "failerase N" (the Nth page write or
// erase from now fails, 03/0C/00), "page ADDRESS" (the page in hex),
// "selected" (0 or 1), "flashmode" (0 or 1).
#include "hostsim/flash/families/FamilyMakers.h"

#include <map>
#include <vector>

namespace hostsim {

namespace {

constexpr uint32_t kHiddenStart = 0x00100000;
constexpr uint32_t kHiddenSectors = 64;

uint32_t Big32At(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

class UsbestFamily final : public FlashFamily {
public:
    enum class Kind { Plain, Ltt, Guest };
    explicit UsbestFamily(Kind kind) : m_kind(kind) {}

    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x00}; }
    std::array<uint8_t, 4> ChipId() const override { return {'U', 'T', '1', '6'}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        Start(stick);
        const uint8_t* cdb = request.cdb;
        switch (cdb[0]) {
        case 0xF2: {
            uint8_t answer[11] = {};
            if (!m_blank) {
                const uint32_t blocks = stick.Sectors() / BlockSectors();
                answer[0] = m_id;
                answer[1] = m_flags;
                answer[2] = uint8_t(m_pages);
                answer[5] = 1;
                answer[6] = 1;
                answer[7] = uint8_t(m_sectorsField >> 8);
                answer[8] = uint8_t(m_sectorsField);
                answer[9] = uint8_t(blocks >> 8);
                answer[10] = uint8_t(blocks);
            }
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        case 0xF8:
        case 0xFA:
        case 0xFE:
            PageCommand(stick, request, reply);
            return true;
        case 0xF3:
        case 0xF6: {
            const uint8_t answer[1] = {uint8_t(cdb[0] == 0xF6 && m_selected ? 1 : 0)};
            Answer(request, reply, answer, 1);
            return true;
        }
        case 0xFC:
            m_pending = cdb[8] != 0;
            return true;
        case 0xF4:
            if (m_pending && !stick.FindArea(2))
                reply.Check(0x05, 0x24, 0x00);
            else
                m_selected = m_pending;
            return true;
        case 0xF5:
        case 0xF1:
            return true;
        case 0xFD:
            return Vendor(stick, request, reply);
        default:
            return false;
        }
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        const FlashArea* area = stick.FindArea(m_selected && stick.FindArea(2) ? 2 : 1);
        first = area ? area->first : 0;
        count = area ? area->count : 0;
    }

    bool Control(FlashStick& stick, const std::wstring& word, const std::wstring& value,
                 std::wstring& answer) override
    {
        if (word == L"geometry") {
            unsigned v[5] = {};
            if (swscanf(value.c_str(), L"%i,%i,%i,%i,%i", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 || v[2] < 5 ||
                v[2] > 255 || (v[4] != 512 && v[4] != 1024 && v[4] != 2048 && v[4] != 4096))
                return answer = L"error geometry", true;
            m_id = uint8_t(v[0]), m_flags = uint8_t(v[1]), m_pages = v[2], m_sectorsField = uint16_t(v[3]);
            m_pageSize = v[4];
            m_started = false;
            m_flash.clear();
        } else if (word == L"blank")
            m_blank = value != L"0";
        else if (word == L"snapshot") {
            Start(stick);
            m_snapshot = OtherPages();
        } else if (word == L"samepages")
            answer = OtherPages() == m_snapshot ? L"1" : L"0";
        else if (word == L"failwrite")
            m_failWrite = unsigned(std::wcstoul(value.c_str(), nullptr, 10));
        else if (word == L"failerase")
            m_failErase = unsigned(std::wcstoul(value.c_str(), nullptr, 10));
        else if (word == L"page") {
            Start(stick);
            wchar_t hex[4];
            for (uint8_t byte : Page(uint32_t(std::wcstoul(value.c_str(), nullptr, 0)))) {
                swprintf(hex, 4, L"%02x", byte);
                answer += hex;
            }
        } else if (word == L"selected")
            answer = m_selected ? L"1" : L"0";
        else if (word == L"flashmode")
            answer = m_flashMode ? L"1" : L"0";
        else
            return false;
        return true;
    }

private:
    using PageBytes = std::vector<uint8_t>;

    uint32_t BlockSectors() const { return m_pageSize * m_pages / 512; }

    bool ValidAddress(uint32_t address) const
    {
        return address / BlockSectors() < 2 && address % BlockSectors() < m_pages;
    }

    PageBytes Page(uint32_t address) const
    {
        const auto found = m_flash.find(address);
        return found != m_flash.end() ? found->second : PageBytes(m_pageSize, 0xFF);
    }

    std::vector<PageBytes> OtherPages() const
    {
        std::vector<PageBytes> pages;
        for (uint32_t block = 0; block < 2; ++block)
            for (uint32_t i = 1; i < m_pages; ++i)
                pages.push_back(Page(block * BlockSectors() + i));
        return pages;
    }

    // The chip id the stick answers: the tree's chipid= or the family's.
    std::string Chip(const FlashStick& stick) const
    {
        const std::wstring& text = stick.Disk().chipId;
        if (text.size() != 8)
            return "UT16";
        std::string chip;
        for (size_t i = 0; i < 8; i += 2)
            chip += char(std::wcstoul(text.substr(i, 2).c_str(), nullptr, 16));
        return chip;
    }

    bool HiddenCommands(const FlashStick& stick) const
    {
        const std::string chip = Chip(stick);
        return chip != "SIS4" && !(chip.compare(0, 3, "UT0") == 0 && chip[3] >= '1' && chip[3] <= '4');
    }

    static bool SystemPageHolds(const PageBytes& page)
    {
        if (page.size() < 130 || page[0] == 0xFF)
            return false;
        unsigned head = 0, tail = 0, all = 0;
        for (int i = 0; i < 64; ++i)
            head += page[size_t(i)];
        for (int i = 64; i < 128; ++i)
            tail += page[size_t(i)];
        all = (head + tail) & 0xFFFF;
        return head % 256 == 0 && tail % 256 == 0 && page[128] == uint8_t((all & 0xFF) | (all >> 8));
    }

    // The areas as the valid system page describes them.
    void Layout(FlashStick& stick)
    {
        const uint32_t total = stick.Sectors();
        uint32_t publicSectors = total, cd = 0;
        for (const uint32_t address : {0u, BlockSectors()}) {
            const PageBytes page = Page(address);
            if (!SystemPageHolds(page))
                continue;
            cd = std::min<uint32_t>(uint32_t(page[38] | (page[39] << 8)), total);
            const uint32_t blocks = uint32_t(page[40] | (page[41] << 8));
            publicSectors = blocks == 0xFFFF ? total - cd : std::min(blocks * BlockSectors(), total - cd);
            break;
        }
        std::vector<FlashArea>& areas = stick.Areas();
        areas = {{1, 0, publicSectors}};
        const uint32_t secure = total - cd - publicSectors;
        if (secure > 0)
            areas.push_back({2, publicSectors, secure});
        if (cd > 0)
            areas.push_back({4, total - cd, cd});
    }

    void PageCommand(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply)
    {
        const uint8_t* cdb = request.cdb;
        const uint32_t address = Big32At(cdb + 2);
        if (!ValidAddress(address))
            return reply.Check(0x05, 0x21, 0x00);
        if (cdb[0] == 0xFE) {
            if (m_failErase && --m_failErase == 0)
                return reply.Check(0x03, 0x0C, 0x00);
            const uint32_t base = address / BlockSectors() * BlockSectors();
            for (uint32_t i = 0; i < m_pages; ++i)
                m_flash.erase(base + i);
            const uint8_t answer[1] = {0};
            Answer(request, reply, answer, 1);
            return Changed(stick);
        }
        const uint32_t count = uint32_t(cdb[7] << 8 | cdb[8]);
        if (count != 1 || !request.data || request.length != m_pageSize || request.dataIn != (cdb[0] == 0xF8))
            return reply.Check(0x05, 0x24, 0x00);
        if (cdb[0] == 0xF8) {
            const PageBytes page = Page(address);
            Answer(request, reply, page.data(), m_pageSize);
            return;
        }
        const bool alternate = Chip(stick) == "UT11";
        if (alternate ? cdb[1] != 0x6C || cdb[9] != 0xC6 : cdb[1] != 0 || cdb[9] != 0)
            return reply.Check(0x05, 0x24, 0x00);
        if (m_failWrite && --m_failWrite == 0)
            return reply.Check(0x03, 0x0C, 0x00);
        const PageBytes page = Page(address);
        for (uint32_t i = 0; i < m_pageSize; ++i)
            if ((page[i] & request.data[i]) != request.data[i])
                return reply.Check(0x03, 0x0C, 0x00);   // a bit that only an erase sets
        m_flash[address].assign(request.data, request.data + m_pageSize);
        reply.transferred = m_pageSize;
        Changed(stick);
    }

    bool Vendor(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply)
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[1] == 0x13 || cdb[1] == 0x16) {
            m_flashMode = cdb[1] == 0x13;
            return true;
        }
        if (cdb[1] != 0x0C && cdb[1] != 0x0E && cdb[1] != 0x0F)
            return false;
        if (!HiddenCommands(stick)) {
            reply.Check(0x05, 0x20, 0x00);
            return true;
        }
        if (cdb[1] == 0x0C) {
            uint8_t answer[512] = {};
            std::memcpy(answer, &kHiddenStart, 4);
            std::memcpy(answer + 4, &kHiddenSectors, 4);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        const uint32_t address = Big32At(cdb + 2), count = uint32_t(cdb[7] << 8 | cdb[8]);
        const bool write = cdb[1] == 0x0F;
        if (address < kHiddenStart || uint64_t(address) + count > uint64_t(kHiddenStart) + kHiddenSectors) {
            reply.Check(0x05, 0x21, 0x00);
            return true;
        }
        if (!request.data || request.length < count * 512 || request.dataIn == write) {
            reply.Check(0x05, 0x24, 0x00);
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            PageBytes& sector = m_hidden[address - kHiddenStart + i];
            sector.resize(512);
            if (write)
                std::memcpy(sector.data(), request.data + size_t(i) * 512, 512);
            else
                std::memcpy(request.data + size_t(i) * 512, sector.data(), 512);
        }
        reply.transferred = count * 512;
        return true;
    }

    // A fresh controller: its factory system page in both blocks, and
    // pages of their own in the rest of the blocks; or the pages it kept.
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        if (Load(stick))
            return Layout(stick);
        m_flash.clear();
        PageBytes system(m_pageSize, 0);
        system[0] = 30;
        system[1] = 3;
        const std::wstring& serial = stick.Disk().serial;
        for (size_t i = 0; i < serial.size() && i < 14; ++i)
            system[2 + 2 * i] = uint8_t(serial[i]);
        system[40] = system[41] = 0xFF;
        std::memcpy(system.data() + 72, "USBest  USB2FlashStorage", 24);
        unsigned sum = 0;
        for (int i = 0; i < 63; ++i)
            sum += system[size_t(i)];
        system[63] = uint8_t(0x100 - sum % 256);
        sum = 0;
        for (int i = 64; i < 127; ++i)
            sum += system[size_t(i)];
        system[127] = uint8_t(0x100 - sum % 256);
        sum = 0;
        for (int i = 0; i < 128; ++i)
            sum += system[size_t(i)];
        system[128] = uint8_t((sum & 0xFF) | ((sum >> 8) & 0xFF));
        for (uint32_t block = 0; block < 2; ++block) {
            m_flash[block * BlockSectors()] = system;
            for (uint32_t i = 1; i < m_pages; ++i) {
                PageBytes page(m_pageSize);
                for (uint32_t b = 0; b < m_pageSize; ++b)
                    page[b] = uint8_t(block * 131 + i * 7 + b);
                m_flash[block * BlockSectors() + i] = page;
            }
        }
        const uint32_t mark = m_kind == Kind::Ltt ? 0x42535512 : m_kind == Kind::Guest ? 0xCE782580 : 0;
        std::memcpy(m_flash[m_kind == Kind::Ltt ? 4 : 3].data(), &mark, 4);
        Changed(stick);
    }

    void Changed(FlashStick& stick)
    {
        Layout(stick);
        std::vector<uint8_t> state;
        for (const auto& [address, page] : m_flash) {
            const uint8_t head[4] = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                     uint8_t(address >> 24)};
            state.insert(state.end(), head, head + 4);
            state.insert(state.end(), page.begin(), page.end());
        }
        stick.WriteControllerState(state);
    }

    bool Load(FlashStick& stick)
    {
        std::vector<uint8_t> state;
        if (!stick.ReadControllerState(state) || state.empty() || state.size() % (4 + m_pageSize) != 0)
            return false;
        m_flash.clear();
        for (size_t at = 0; at < state.size(); at += 4 + m_pageSize) {
            const uint32_t address = state[at] | (state[at + 1] << 8) | (state[at + 2] << 16) |
                                     (uint32_t(state[at + 3]) << 24);
            m_flash[address].assign(state.begin() + long(at + 4), state.begin() + long(at + 4 + m_pageSize));
        }
        return true;
    }

    Kind m_kind;
    // A large-page flash: 2,048-byte pages, 64 to a block (256 sectors).
    uint8_t m_id = 0x98, m_flags = 0x18;
    uint32_t m_pages = 64, m_pageSize = 2048;
    uint16_t m_sectorsField = 256;
    bool m_blank = false;
    bool m_started = false;
    std::map<uint32_t, PageBytes> m_flash;
    std::map<uint32_t, PageBytes> m_hidden;
    std::vector<PageBytes> m_snapshot;
    bool m_pending = false, m_selected = false, m_flashMode = false;
    unsigned m_failWrite = 0, m_failErase = 0;
};

}  // namespace

std::unique_ptr<FlashFamily> MakeUsbestFamily()
{
    return std::make_unique<UsbestFamily>(UsbestFamily::Kind::Plain);
}

std::unique_ptr<FlashFamily> MakeUsbestLttFamily()
{
    return std::make_unique<UsbestFamily>(UsbestFamily::Kind::Ltt);
}

std::unique_ptr<FlashFamily> MakeUsbestGuestFamily()
{
    return std::make_unique<UsbestFamily>(UsbestFamily::Kind::Guest);
}

}  // namespace hostsim
