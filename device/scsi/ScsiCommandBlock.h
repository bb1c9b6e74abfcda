#pragma once
// The pass-through request the driver receives whole: the x86-64
// SCSI_PASS_THROUGH header (or its direct form, with the data pointer in
// place of the data offset), the sense area and the 16 KB transfer buffer.
#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

struct ScsiCommandBlock {
    union {
        SCSI_PASS_THROUGH buffered;
        SCSI_PASS_THROUGH_DIRECT direct;
    } header;
    uint8_t sense[32];
    uint8_t data[16384];
};

// The layouts of the 64-bit driver: a 56-byte header whose data offset is
// pointer-sized, the sense area right after it, the data 8-aligned.
static_assert(sizeof(SCSI_PASS_THROUGH) == 56, "x86-64 SCSI_PASS_THROUGH");
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56, "x86-64 SCSI_PASS_THROUGH_DIRECT");
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12, "x86-64 SCSI_PASS_THROUGH");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 24, "x86-64 SCSI_PASS_THROUGH");
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 32, "x86-64 SCSI_PASS_THROUGH");
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 36, "x86-64 SCSI_PASS_THROUGH");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24, "x86-64 SCSI_PASS_THROUGH_DIRECT");
static_assert(offsetof(ScsiCommandBlock, sense) == 56, "sense right after the header");
static_assert(offsetof(ScsiCommandBlock, data) == 88, "data after 32 bytes of sense");
static_assert(sizeof(ScsiCommandBlock) == 88 + 16384, "no tail padding");

// The bytes sent for each form: the buffered form carries its data, the
// direct form only the header and the sense area.
inline constexpr DWORD kScsiRequestHead = offsetof(ScsiCommandBlock, data);
inline constexpr uint8_t kScsiSenseLength = 24;
