#pragma once
// Sector I/O over an image file, standing in for a flash controller's
// READ(10)/WRITE(10): sector n of the device is bytes n x 512 of the file.
// A guard names the area under test; any write outside it fails, is
// counted and never reaches the file.
#include "device/fat/IScsiIo.h"

#include <windows.h>

#include <memory>
#include <string>

namespace hostsim {

class ImageScsiIo : public IScsiIo {
public:
    explicit ImageScsiIo(const std::wstring& path);
    ~ImageScsiIo();
    ImageScsiIo(const ImageScsiIo&) = delete;
    ImageScsiIo& operator=(const ImageScsiIo&) = delete;

    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    void SetGuard(uint32_t firstSector, uint32_t sectorCount);
    // Writes refused by the guard, and the first of them ("lba+count").
    unsigned GuardHits() const { return m_guardHits; }
    const std::wstring& FirstGuardHit() const { return m_firstHit; }
    // Fails the nth write (1 = the first) as a device error would; 0 = none.
    void FailWrite(unsigned nth) { m_failAt = nth; }
    unsigned Writes() const { return m_writes; }

    bool WriteSectors(uint32_t lba, uint32_t count, const void* buffer) override;
    bool WriteBufferedSectors(uint32_t lba, uint32_t count) override;
    bool ReadSectors(uint32_t lba, uint32_t count, void* buffer) override;
    bool ReadBufferedSectors(uint32_t lba, uint32_t count) override;
    uint8_t* GetTransferBuffer() override { return m_buffer.get(); }

private:
    bool Transfer(bool write, uint32_t lba, uint32_t count, void* data);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::unique_ptr<uint8_t[]> m_buffer;
    bool m_guarded = false;
    uint64_t m_guardFirst = 0, m_guardEnd = 0;
    unsigned m_guardHits = 0;
    std::wstring m_firstHit;
    unsigned m_failAt = 0;
    unsigned m_writes = 0;
};

}  // namespace hostsim
