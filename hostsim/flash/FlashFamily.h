#pragma once
// One controller family of the simulated flash device: what its INQUIRY
// says (signature bytes 2-5, chip id bytes 36-39), the vendor commands it
// answers (each family answers its own probes and commands only) and the
// sectors the host addresses. A family model is one file in families/ with
// its row in FlashFamilies.cpp.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace hostsim {

class FlashStick;

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;
    uint8_t targetId = 0;
    bool dataIn = false;
    uint8_t* data = nullptr;   // the caller's data: filled for data-in, read for data-out
    uint32_t length = 0;
};

struct ScsiReply {
    uint8_t status = 0;        // 0 good, 2 check condition
    uint8_t sense[18] = {};
    uint32_t transferred = 0;

    // Check condition with fixed-format sense data.
    void Check(uint8_t key, uint8_t asc, uint8_t ascq)
    {
        status = 2;
        sense[0] = 0x70;
        sense[2] = key;
        sense[7] = 10;
        sense[12] = asc;
        sense[13] = ascq;
    }
};

class FlashFamily {
public:
    virtual ~FlashFamily() = default;

    virtual std::array<uint8_t, 4> Signature() const = 0;
    virtual std::array<uint8_t, 4> ChipId() const { return {}; }
    // A command of the family's own set; false leaves it to the standard
    // commands, and a command nobody knows is refused (05/20/00).
    virtual bool Execute(FlashStick&, const ScsiRequest&, ScsiReply&) { return false; }
    // The sectors the host addresses: the first of the view and its count.
    virtual void View(const FlashStick& stick, uint32_t& first, uint32_t& count) const;
    // Whether the command log hides this CDB byte: a family whose commands
    // carry a password in the CDB hides those bytes.
    virtual bool HidesCdbByte(const uint8_t*, int) const { return false; }
    // A test control line of the family's own (word and value); false for a
    // word it does not take. Runs under the stick's lock.
    virtual bool Control(FlashStick&, const std::wstring&, const std::wstring&, std::wstring&) { return false; }
};

// The family model of a tree's family= name; null for a name none has.
std::unique_ptr<FlashFamily> MakeFlashFamily(const std::wstring& name);

}  // namespace hostsim
