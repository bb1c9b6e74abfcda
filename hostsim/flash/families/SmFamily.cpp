// SM controllers: every command is F0/F1 with CDB byte 11 = 1 (the F0 04
// partition info also identifies the family). The controller keeps a
// security block (password, hint, layout), a configuration page (USB
// strings, serial, the CD-ROM switch at byte 402) and its areas, laid from
// sector 0 as CD, public, secure with a CD area and as secure, public
// without one.
//
// What the host addresses: from the repartition start (F0 2C) until the
// next login or logout, the whole device, so the host lays the areas at
// their physical sectors; afterwards the public area while the secure area
// is locked, and the whole device while it is unlocked. A login is accepted
// on a device without a stored password. A failed login answers 09/81/00.
#include "device/scsi/BigEndian.h"
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

// A USB string descriptor's text: length at at, UTF-16 from at + 2.
void PutDescriptor(uint8_t* page, size_t at, const std::wstring& text, size_t maxChars)
{
    const size_t chars = std::min(text.size(), maxChars);
    page[at] = uint8_t(chars * 2 + 2);
    page[at + 1] = 3;
    for (size_t i = 0; i < chars; ++i) {
        page[at + 2 + i * 2] = uint8_t(text[i]);
        page[at + 3 + i * 2] = uint8_t(text[i] >> 8);
    }
}

class SmFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x53}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xF0 && cdb[0] != 0xF1)
            return false;
        Start(stick);
        const bool start = cdb[0] == 0xF0 && cdb[1] == 0x2C && cdb[11] == 0;
        if (!start && cdb[11] != 0x01)
            return false;
        uint8_t block[512] = {};
        const bool out = !request.dataIn;
        if (out && (!request.data || request.length < 512) && !start) {
            reply.Check(0x05, 0x24, 0x00);
            return true;
        }
        const uint16_t op = uint16_t(cdb[0] << 8 | cdb[1]);
        switch (op) {
        case 0xF004:
            Info(block);
            Answer(request, reply, block, sizeof(block));
            return true;
        case 0xF002:
            Answer(request, reply, m_page.data(), 512);
            return true;
        case 0xF103:
            if (cdb[8] != 0x20)
                return false;
            std::memcpy(m_page.data(), request.data, 512);
            Save(stick);
            reply.transferred = 512;
            return true;
        case 0xF005:
            Answer(request, reply, m_security.data(), 512);
            return true;
        case 0xF110:
            if (!ApplySecurityBlock(stick, request.data))
                reply.Check(0x05, 0x24, 0x00);
            else
                reply.transferred = 512;
            return true;
        case 0xF111:
            m_repartitioning = false;
            reply.transferred = 512;
            if (request.data[64] != 1) {
                m_unlocked = false;
            } else if (m_security[64] == 1 &&
                       (request.data[65] != m_security[65] ||
                        std::memcmp(request.data + 66, m_security.data() + 66, std::min<uint8_t>(m_security[65], 11)))) {
                m_unlocked = false;
                reply.Check(0x09, 0x81, 0x00);
            } else {
                m_unlocked = true;
            }
            return true;
        case 0xF02C:
            if (!start)
                return false;
            m_repartitioning = true;
            return true;
        default:
            return false;
        }
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        if (!m_started || m_repartitioning || m_unlocked) {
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
        m_public = m_total;
        m_page[0] = 18;
        PutDescriptor(m_page.data(), 22, stick.Disk().vendor, 29);
        PutDescriptor(m_page.data(), 84, stick.Disk().product, 28);
        const std::wstring& serial = stick.Disk().serial;
        for (size_t i = 0; i < serial.size() && i < 20; ++i) {
            m_page[148 + i * 2] = uint8_t(serial[i]);
            m_page[149 + i * 2] = uint8_t(serial[i] >> 8);
        }
        std::vector<uint8_t> state;
        if (stick.ReadControllerState(state) && state.size() == 1032) {
            std::memcpy(m_security.data(), state.data(), 512);
            std::memcpy(m_page.data(), state.data() + 512, 512);
            std::memcpy(&m_public, state.data() + 1024, 4);
            std::memcpy(&m_cd, state.data() + 1028, 4);
            if (uint64_t(m_public) + m_cd > m_total)
                m_public = m_total, m_cd = 0;
        }
        Lay(stick);
    }

    void Save(const FlashStick& stick) const
    {
        std::vector<uint8_t> state(1032);
        std::memcpy(state.data(), m_security.data(), 512);
        std::memcpy(state.data() + 512, m_page.data(), 512);
        std::memcpy(state.data() + 1024, &m_public, 4);
        std::memcpy(state.data() + 1028, &m_cd, 4);
        stick.WriteControllerState(state);
    }

    void Info(uint8_t* block) const
    {
        if (m_cd > 0) {
            block[480] = 2;
            PutBig16(block + 482, m_public / 1024);
            PutBig16(block + 484, m_cd / 1024);
        }
        PutBig32(block + 500, m_public);
        std::memcpy(block + 504, &m_total, 4);
        block[510] = m_unlocked ? 1 : 0;
    }

    // A write during a repartition (or marked 0x5A) lays the areas it names.
    bool ApplySecurityBlock(FlashStick& stick, const uint8_t* block)
    {
        if (m_repartitioning || block[499] == 0x5A) {
            uint32_t cd = 0, publicSectors = m_total;
            if (block[480] == 2) {
                cd = uint32_t(Big16(block + 484)) * 1024;
                publicSectors = uint32_t(Big16(block + 482)) * 1024;
            } else if (block[64] == 1) {
                publicSectors = Big32(block + 500);
            }
            if (uint64_t(cd) + publicSectors > m_total)
                return false;
            m_cd = cd;
            m_public = publicSectors;
            Lay(stick);
        }
        std::memcpy(m_security.data(), block, 512);
        Save(stick);
        return true;
    }

    void Lay(FlashStick& stick) const
    {
        const uint32_t secure = m_total - m_public - m_cd;
        std::vector<FlashArea>& areas = stick.Areas();
        areas.clear();
        if (m_cd > 0) {
            areas.push_back({4, 0, m_cd});
            areas.push_back({1, m_cd, m_public});
            if (secure > 0)
                areas.push_back({2, m_cd + m_public, secure});
        } else {
            if (secure > 0)
                areas.push_back({2, 0, secure});
            areas.push_back({1, secure, m_public});
        }
    }

    bool m_started = false;
    bool m_repartitioning = false;
    bool m_unlocked = false;
    uint32_t m_total = 0, m_public = 0, m_cd = 0;
    std::array<uint8_t, 512> m_security{};
    std::array<uint8_t, 512> m_page{};
};

}  // namespace

std::unique_ptr<FlashFamily> MakeSmFamily()
{
    return std::make_unique<SmFamily>();
}

}  // namespace hostsim
