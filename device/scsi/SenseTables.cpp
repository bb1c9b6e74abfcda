#include "device/scsi/SenseTables.h"

#include <iterator>

namespace {

// One row per sense value; a column per table in the order of SenseTable,
// 0 where the table does not list the value.
struct SenseRow {
    uint32_t sense;
    uint16_t code[6];
};

constexpr SenseRow kRows[] = {
    //  value       B    S    L    K    O    T
    {0x00000, {256, 256, 263, 256, 256, 256}},
    {0x00040, {0, 0, 0, 263, 0, 0}},
    {0x2003A, {257, 257, 257, 257, 257, 257}},
    {0x50020, {258, 258, 258, 258, 258, 258}},
    {0x50021, {0, 258, 0, 0, 0, 258}},
    {0x50024, {259, 259, 259, 259, 259, 259}},
    {0x60028, {260, 260, 260, 260, 260, 0}},
    {0x62800, {260, 260, 0, 0, 0, 260}},
    {0x60E3F, {261, 261, 261, 261, 261, 261}},
    {0x70027, {262, 262, 262, 262, 262, 262}},
    {0x90081, {263, 263, 0, 0, 263, 263}},
    {0x9CACA, {263, 263, 0, 0, 0, 263}},
    {0x90082, {264, 264, 264, 264, 264, 264}},
    {0x90083, {265, 265, 265, 265, 265, 265}},
    {0x90084, {266, 266, 266, 266, 266, 266}},
    {0x90085, {267, 267, 267, 267, 267, 267}},
    {0x9CBCA, {0, 0, 0, 0, 0, 278}},
};

}  // namespace

uint32_t MapSense(SenseTable table, uint32_t sense)
{
    for (const SenseRow& row : kRows)
        if (row.sense == sense) {
            const uint16_t code = row.code[static_cast<int>(table)];
            return code ? code : scsi_result::kOtherSense;
        }
    return scsi_result::kOtherSense;
}
