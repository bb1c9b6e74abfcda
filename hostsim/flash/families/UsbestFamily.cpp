// USBest controllers: "UT" in INQUIRY bytes 36-37; the F2 00 query answers
// the flash geometry, and the F8 page read (byte 5 04, then 03) tells the
// plain controller, the LTT one (42535512) and the LTT fingerprint guest
// (CE782580) apart.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class UsbestFamily final : public FlashFamily {
public:
    enum class Kind { Plain, Ltt, Guest };
    explicit UsbestFamily(Kind kind) : m_kind(kind) {}

    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x00}; }
    std::array<uint8_t, 4> ChipId() const override { return {'U', 'T', '1', '6'}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] == 0xF2 && cdb[1] == 0x00) {
            // Small-page flash: B 0x00, F 0x00 (512-byte pages).
            const uint8_t answer[11] = {};
            Answer(request, reply, answer, sizeof(answer));
            return true;
        }
        if (cdb[0] != 0xF8 || cdb[8] != 0x01 || (cdb[5] != 0x04 && cdb[5] != 0x03))
            return false;
        uint8_t answer[4096] = {};
        uint32_t mark = 0;
        if (cdb[5] == 0x04 && m_kind == Kind::Ltt)
            mark = 0x42535512;
        if (cdb[5] == 0x03 && m_kind == Kind::Guest)
            mark = 0xCE782580;
        std::memcpy(answer, &mark, 4);
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }

private:
    Kind m_kind;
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
