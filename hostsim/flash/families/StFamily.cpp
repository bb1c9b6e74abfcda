// ST controllers: identified by the F1 20 query (8 bytes).
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class StFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x00, 0x1F}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        if (request.cdb[0] != 0xF1 || request.cdb[1] != 0x20)
            return false;
        const uint8_t answer[8] = {0x53, 0x54, 0x01, 0x00};
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeStFamily()
{
    return std::make_unique<StFamily>();
}

}  // namespace hostsim
