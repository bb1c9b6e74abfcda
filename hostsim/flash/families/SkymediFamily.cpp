// Skymedi controllers: D8 01 serial, D8 02 the stored password (readable),
// D8 03 set password, D8 09 capacity, D8 0A set layout (public and secure
// sectors, or all sectors and 0), D8 0D commit, C8 00 finish, and the
// switch pair D8 04 then D8 0B, which toggles the view between the public
// and the secure area when the device has one.
//
// The areas: public from sector 0, secure after it. From a set layout until
// the finish the host addresses the whole device (it lays the areas at
// their physical sectors); afterwards the public area, or the secure area
// while the pair has toggled to it. READ CAPACITY follows the view.
#include "device/scsi/BigEndian.h"
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class SkymediFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x1F, 0x00}; }

    bool Execute(FlashStick& stick, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] == 0xC8 && cdb[1] == 0x00) {
            m_laying = false;
            const uint8_t answer[512] = {};
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        if (cdb[0] != 0xD8)
            return false;
        Start(stick);
        const uint32_t total = stick.Sectors();
        const bool out = cdb[1] == 0x03 || cdb[1] == 0x0A;
        if (out && (!request.data || request.length < (cdb[1] == 0x03 ? 16u : 8u))) {
            reply.Check(0x05, 0x24, 0x00);
            return true;
        }
        switch (cdb[1]) {
        case 0x01: {
            uint8_t answer[512] = {};
            const std::wstring& serial = stick.Disk().serial;
            for (size_t i = 0; i < serial.size() && i < 24; ++i)
                answer[i] = uint8_t(serial[i]);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        case 0x02:
            Answer(request, reply, m_password.data(), 16);
            return true;
        case 0x03:
            std::memcpy(m_password.data(), request.data, 16);
            Save(stick);
            reply.transferred = 16;
            return true;
        case 0x04:
            m_armed = true;
            return true;
        case 0x0B:
            if (m_armed && stick.FindArea(2))
                m_secureView = !m_secureView;
            m_armed = false;
            return true;
        case 0x09: {
            uint8_t answer[512] = {};
            PutBig32(answer, total);
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        case 0x0A: {
            const uint32_t first = Big32(request.data), second = Big32(request.data + 4);
            if (first == 0 || uint64_t(first) + second > total) {
                reply.Check(0x05, 0x24, 0x00);
                return true;
            }
            std::vector<FlashArea>& areas = stick.Areas();
            areas.clear();
            areas.push_back({1, 0, first});
            if (second > 0)
                areas.push_back({2, first, second});
            m_laying = true;
            m_secureView = false;
            Save(stick);
            reply.transferred = 8;
            return true;
        }
        case 0x0D:
            return true;
        default:
            return false;
        }
    }

    void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const override
    {
        const FlashArea* secure = stick.FindArea(2);
        if (m_laying) {
            first = 0;
            count = stick.Sectors();
        } else if (m_secureView && secure) {
            first = secure->first;
            count = secure->count;
        } else {
            FlashFamily::View(stick, first, count);
        }
    }

private:
    void Start(FlashStick& stick)
    {
        if (m_started)
            return;
        m_started = true;
        std::vector<uint8_t> state;
        if (!stick.ReadControllerState(state) || state.size() != 24)
            return;
        std::memcpy(m_password.data(), state.data(), 16);
        const uint32_t first = Big32(state.data() + 16), second = Big32(state.data() + 20);
        if (first == 0 || uint64_t(first) + second > stick.Sectors())
            return;
        std::vector<FlashArea>& areas = stick.Areas();
        areas.clear();
        areas.push_back({1, 0, first});
        if (second > 0)
            areas.push_back({2, first, second});
    }

    void Save(FlashStick& stick) const
    {
        std::vector<uint8_t> state(24);
        std::memcpy(state.data(), m_password.data(), 16);
        const FlashArea* publicArea = stick.FindArea(1);
        const FlashArea* secure = stick.FindArea(2);
        PutBig32(state.data() + 16, publicArea ? publicArea->count : stick.Sectors());
        PutBig32(state.data() + 20, secure ? secure->count : 0);
        stick.WriteControllerState(state);
    }

    bool m_started = false;
    bool m_laying = false;
    bool m_armed = false;
    bool m_secureView = false;
    std::array<uint8_t, 16> m_password{};
};

}  // namespace

std::unique_ptr<FlashFamily> MakeSkymediFamily()
{
    return std::make_unique<SkymediFamily>();
}

}  // namespace hostsim
