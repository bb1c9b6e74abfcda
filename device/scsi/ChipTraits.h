#pragma once
// What a controller family changes of the shared machinery, as data: its
// sense table, the header changes of its command preparation, its fixed
// answers and which common rule its area and security-flag queries follow.
// The families' rows live in device/chipsets/ChipFamilies.cpp.
#include "device/scsi/SenseTables.h"

#include <cstdint>

// AreaToPartitionIndex: P public at 0 and secure after the public area;
// U the view moves with the login; Zero every area at 0; Own the family's.
enum class AreaRule { P, U, Zero, Own };
// GetSecurityFlags: Base (secure, public), X (secure, CD, public), One (the
// public area alone), Own the family's.
enum class FlagsRule { Base, X, One, Own };

struct PrepareChanges {
    int cdbLength = -1;     // -1: keep the default
    int timeoutSeconds = -1;
    int senseLength = -1;
    int targetId = -1;
    struct CdbByte {
        int index = -1;     // -1: none
        uint8_t value = 0;
    } cdb[2];
};

struct ChipTraits {
    int type;               // the controller type of the factory
    const wchar_t* name;
    SenseTable sense;
    PrepareChanges prepare;
    uint32_t capabilities;
    int maxPasswordLength;
    int maxHintLength;
    AreaRule areaRule;
    FlagsRule flagsRule;
};

// The row of a controller type; null for types no family has.
const ChipTraits* FindChipTraits(int type);
