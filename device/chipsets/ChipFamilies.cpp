// The controller families' fixed answers and command-preparation changes.
#include "device/scsi/ChipTraits.h"
#include "device/scsi/InfoManager.h"

namespace {

using namespace controller_type;

PrepareChanges Prepare(int cdbLength, int timeout, int sense, int target, int index0 = -1, uint8_t value0 = 0,
                       int index1 = -1, uint8_t value1 = 0)
{
    PrepareChanges changes;
    changes.cdbLength = cdbLength;
    changes.timeoutSeconds = timeout;
    changes.senseLength = sense;
    changes.targetId = target;
    changes.cdb[0] = {index0, value0};
    changes.cdb[1] = {index1, value1};
    return changes;
}

const ChipTraits kFamilies[] = {
    // type       name        sense            prepare (cdb length, time-out, sense, target, cdb bytes)
    //                                         capabilities  password hint  area rule   flags rule
    {kUnknown, L"Unknown", SenseTable::B, Prepare(-1, -1, -1, -1), 0x0200, 0, 0, AreaRule::Zero, FlagsRule::One},
    // OTI: 8 password characters, all its set-password block and login CDB hold.
    {kOti, L"OTI", SenseTable::O, Prepare(-1, -1, -1, -1, 14, 0x4F, 15, 0x54), 0xC5FB, 8, 32, AreaRule::Own,
     FlagsRule::X},
    {kLexar, L"Lexar", SenseTable::L, Prepare(10, 10, 18, -1), 0xA1F7, 11, 34, AreaRule::P, FlagsRule::Base},
    {kSt, L"ST", SenseTable::T, Prepare(-1, -1, -1, -1), 0xCD97, 16, 254, AreaRule::P, FlagsRule::Own},
    {kSm, L"SM", SenseTable::S, Prepare(-1, -1, -1, -1, 11, 0x01), 0x81F7, 11, 15, AreaRule::P, FlagsRule::Base},
    {kPhison, L"Phison", SenseTable::L, Prepare(10, 8, 24, 1), 0x95F7, 16, 32, AreaRule::P, FlagsRule::Base},
    {kKtc, L"KTC", SenseTable::K, Prepare(10, 2, -1, 1, 0, 0xFE, 1, 0xFE), 0x81F7, 32, 16, AreaRule::P,
     FlagsRule::Base},
    {kUsbest, L"USBest", SenseTable::K, Prepare(10, 2, -1, 1), 0x81F7, 12, 32, AreaRule::U, FlagsRule::Base},
    // The fingerprint sensor drives: the USBest sense table, their own capabilities.
    {kUsbestLttGuest, L"USBestLTT", SenseTable::K, Prepare(-1, -1, -1, -1), 0x58003, 10, 32, AreaRule::Zero,
     FlagsRule::Own},
    {kUsbestLttGuestS501, L"USBestLTT_S501", SenseTable::K, Prepare(-1, -1, -1, -1), 0x58003, 10, 32,
     AreaRule::Zero, FlagsRule::Own},
    {kSmLttGuest, L"SMLTT", SenseTable::K, Prepare(-1, -1, -1, -1), 0x18003, 10, 32, AreaRule::Zero, FlagsRule::Own},
    {kJmLttGuest, L"JMLTT", SenseTable::K, Prepare(-1, -1, -1, -1), 0x18003, 10, 32, AreaRule::Zero, FlagsRule::Own},
    {kSkymedi, L"Skymedi", SenseTable::O, Prepare(10, -1, 0, -1), 0x05FB, 16, 32, AreaRule::U, FlagsRule::X},
};

}  // namespace

const ChipTraits* FindChipTraits(int type)
{
    for (const ChipTraits& traits : kFamilies)
        if (traits.type == type)
            return &traits;
    return nullptr;
}
