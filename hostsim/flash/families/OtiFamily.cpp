// OTI controllers: identified by the F0 00 ... 4F 54 query, which answers
// the controller's name.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class OtiFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x02, 0x02, 0x1F, 0x00}; }
    bool Execute(FlashStick&, const ScsiRequest& request, ScsiReply& reply) override
    {
        const uint8_t* cdb = request.cdb;
        if (cdb[0] != 0xF0 || cdb[1] != 0x00 || cdb[14] != 0x4F || cdb[15] != 0x54)
            return false;
        uint8_t answer[512] = {'O', 'T', 'I', '2', '1', '6', '8', ' '};
        Answer(request, reply, answer, sizeof(answer));
        return true;
    }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeOtiFamily()
{
    return std::make_unique<OtiFamily>();
}

}  // namespace hostsim
