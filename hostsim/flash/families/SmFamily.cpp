// SM controllers: identified by the F0 04 query with byte 11 set.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class SmFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x53}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        if (request.cdb[0] != 0xF0 || request.cdb[1] != 0x04 || request.cdb[11] != 0x01)
            return false;
        const uint8_t answer[512] = {};
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeSmFamily()
{
    return std::make_unique<SmFamily>();
}

}  // namespace hostsim
