// A controller without a vendor command set: the standard commands only.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

namespace {

class GenericFamily final : public FlashFamily {
public:
    std::array<uint8_t, 4> Signature() const override { return {0x04, 0x02, 0x1F, 0x00}; }
};

}  // namespace

std::unique_ptr<FlashFamily> MakeGenericFamily()
{
    return std::make_unique<GenericFamily>();
}

}  // namespace hostsim
