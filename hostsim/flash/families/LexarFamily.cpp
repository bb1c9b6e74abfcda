// Lexar controllers: identified by the D0 20 query.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

// A matching query gets a block of zeros, and a false return declines any other command; nothing
// is kept between calls.
class LexarFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x01, 0x01, 0x1F, 0x00}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        if (request.cdb[0] != 0xD0 || request.cdb[1] != 0x20)
            return false;
        const uint8_t answer[512] = {};
        // Cut to the requested length: a 36-byte request gets 36 zeros and transferred becomes 36.
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeLexarFamily()
{
    return std::make_unique<LexarFamily>();
}

}  // namespace hostsim
