#pragma once
// Lays a fresh FAT12, FAT16 or FAT32 file system onto an area of a device
// through its sector I/O, using the device's transfer buffer as the only
// work buffer. One progress step per 32-sector write.
#include <cstdint>

class IScsiIo;
class IoJobNotifier;

class FatFormatter {
public:
    struct Layout {
        int type = 0;            // 12, 16 or 32; 0 when the area is too small
        uint32_t fatSectors = 0;
        uint32_t clusters = 0;
        uint32_t writes = 0;     // 32-sector chunks that Format writes
    };

    FatFormatter(IScsiIo* device, IoJobNotifier* notifier);
    void SetNotifier(IoJobNotifier* notifier) { m_notifier = notifier; }
    bool Format(uint32_t firstSector, uint32_t sectorCount);
    int GetStepCount(uint32_t sectorCount) const;

    // The FAT type, FAT size and cluster count chosen for an area of that
    // many sectors (4 sectors per cluster).
    static Layout PlanLayout(uint32_t sectorCount);

private:
    bool FormatSmall(uint32_t first, uint32_t count, const Layout& layout);
    bool FormatFat32(uint32_t first, uint32_t count, const Layout& layout);
    bool WriteChunk(uint32_t lba);

    IScsiIo* m_device;
    uint8_t* m_buffer;
    IoJobNotifier* m_notifier;
    uint32_t m_bufferSize = 16384;
};
