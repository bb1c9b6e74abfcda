// Phison controllers: identified by the 06 05 query (528 bytes, byte 390
// the controller's mark 08), sent to target 1.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class PhisonFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x00, 0x01, 0x1F, 0x00}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        if (request.cdb[0] != 0x06 || request.cdb[1] != 0x05 || request.cdb[8] != 0x80)
            return false;
        uint8_t answer[528] = {};
        answer[390] = 0x08;
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakePhisonFamily()
{
    return std::make_unique<PhisonFamily>();
}

}  // namespace hostsim
