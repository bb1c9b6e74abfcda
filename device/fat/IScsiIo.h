#pragma once
// Sector I/O of a flash controller: 512-byte sectors addressed from the
// start of the device. The buffered forms move at most 32 sectors through
// the controller's 16,384-byte transfer buffer; every transfer answers
// whether it succeeded.
#include <cstdint>

class IScsiIo {
public:
    static constexpr uint32_t kSectorSize = 512;
    static constexpr uint32_t kTransferBufferSize = 16384;
    static constexpr uint32_t kMaxBufferedSectors = kTransferBufferSize / kSectorSize;

    virtual bool WriteSectors(uint32_t lba, uint32_t count, const void* buffer) = 0;
    virtual bool WriteBufferedSectors(uint32_t lba, uint32_t count) = 0;
    virtual bool ReadSectors(uint32_t lba, uint32_t count, void* buffer) = 0;
    virtual bool ReadBufferedSectors(uint32_t lba, uint32_t count) = 0;
    // The 16,384-byte data area of the command block; none when it is missing.
    virtual uint8_t* GetTransferBuffer() = 0;

protected:
    ~IScsiIo() = default;
};
