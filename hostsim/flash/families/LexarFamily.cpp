// Lexar controllers: D0 19 identify (ATA IDENTIFY DEVICE layout), D0 20/21
// configuration block read and write, D0 22 state, D0 23 login (byte 2 = 1)
// and logout. A block write whose CRC-16/UMTS over bytes 32-287 (at 510,
// little-endian) is wrong is refused with 05/24/00; byte 7 is kept as
// written (0xFF while the host changes the layout). A wrong password, and
// every other refusal of a login, answers check condition with no sense.
//
// The areas: public from sector 0, secure after it. The host addresses the
// whole device while byte 7 is 0xFF or the secure area is unlocked, else
// the public area.
#include "device/scsi/BigEndian.h"
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

// Bit by bit, most significant first: polynomial 0x8005, initial 0.
uint16_t Crc(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x8000 ? uint16_t(crc << 1 ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

void PutAscii(uint8_t* field, size_t size, const std::wstring& text)
{
    std::memset(field, ' ', size);
    for (size_t i = 0; i < size && i < text.size(); ++i)
        field[i] = uint8_t(text[i]);
}

class LexarFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x01, 0x01, 0x1F, 0x00}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xD0)
            return false;
        Start(stick);
        switch (cdb[1]) {
        case 0x19: {
            if (cdb[8] != 0xA0 || cdb[9] != 0xEC)
                return false;
            uint8_t answer[512] = {};
            PutAscii(answer + 20, 16, stick.Disk().serial);
            PutAscii(answer + 54, 8, stick.Disk().vendor);
            PutAscii(answer + 60, 16, stick.Disk().product);
            std::memcpy(answer + 120, &m_total, 4);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        case 0x20:
            Answer(request, reply, m_block.data(), 512);
            return true;
        case 0x21:
            if (!request.data || request.length < 512 || !Store(stick, request.data))
                reply.Check(0x05, 0x24, 0x00);
            else
                reply.transferred = 512;
            return true;
        case 0x22: {
            const uint8_t state[2] = {uint8_t(m_unlocked ? 1 : 0), 0};
            Answer(request, reply, state, sizeof(state));
            return true;
        }
        case 0x23:
            if (!request.data || request.length < 24) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            reply.transferred = 24;
            if (cdb[2] == 0) {
                m_unlocked = false;
            } else if (request.data[0] == m_block[72] && m_block[72] >= 1 &&
                       std::memcmp(request.data + 1, m_block.data() + 73, std::min<size_t>(m_block[72] - 1, 11)) ==
                           0) {
                m_unlocked = true;
            } else {
                m_unlocked = false;
                reply.status = 2;   // no sense: a wrong password
            }
            return true;
        default:
            return false;
        }
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        if (!m_started || m_block[7] == 0xFF || m_unlocked) {
            first = 0;
            count = stick.Sectors();
            return;
        }
        FlashFamily::View(stick, first, count);
    }

private:
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        m_total = stick.Sectors();
        PutBig32(m_block.data() + 32, m_total - 1);
        PutBig32(m_block.data() + 68, m_total);
        Seal();
        std::vector<uint8_t> state;
        if (stick.ReadControllerState(state) && state.size() == 512) {
            Store(stick, state.data(), false);
        }
    }

    void Seal()
    {
        const uint16_t crc = Crc(m_block.data() + 32, 256);
        m_block[510] = uint8_t(crc);
        m_block[511] = uint8_t(crc >> 8);
    }

    bool Store(FlashStick& stick, const uint8_t* block, bool save = true)
    {
        if (Crc(block + 32, 256) != uint16_t(block[510] | block[511] << 8))
            return false;
        const uint32_t secure = Big32(block + 64), publicSectors = Big32(block + 68);
        if (uint64_t(secure) + publicSectors != m_total || publicSectors == 0)
            return false;
        std::memcpy(m_block.data(), block, 512);
        std::vector<FlashArea>& areas = stick.Areas();
        areas.clear();
        areas.push_back({1, 0, publicSectors});
        if (secure > 0)
            areas.push_back({2, publicSectors, secure});
        if (save)
            stick.WriteControllerState(std::vector<uint8_t>(m_block.begin(), m_block.end()));
        return true;
    }

    bool m_started = false;
    bool m_unlocked = false;
    uint32_t m_total = 0;
    std::array<uint8_t, 512> m_block{};
};

}  // namespace

std::unique_ptr<FlashFamily> MakeLexarFamily()
{
    return std::make_unique<LexarFamily>();
}

}  // namespace hostsim
