// Skymedi controllers: identified by the D8 09 query (4 bytes).
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

// Matches on the first two CDB bytes alone, without checking target, direction or length, and
// keeps no state between commands.
class SkymediFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x1F, 0x00}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        if (request.cdb[0] != 0xD8 || request.cdb[1] != 0x09)
            return false;
        const uint8_t answer[4] = {0x53, 0x4B, 0x01, 0x00};
        // The reply never exceeds the four bytes: a 512-byte request still gets 4, and transferred
        // says 4.
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeSkymediFamily()
{
    return std::make_unique<SkymediFamily>();
}

}  // namespace hostsim
