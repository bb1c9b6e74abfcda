/*
 * Sector transfers are turned into reads and writes of one open image file, and all four public
 * calls end in Transfer, which alone applies the guard, the write count and the planned failure.
 * The plain calls use the caller's memory and the buffered ones the object's own buffer. SetGuard
 * and FailWrite affect only the writes that come after them.
 */
#include "hostsim/imageio/ImageScsiIo.h"

#include <cstring>

namespace hostsim {

ImageScsiIo::ImageScsiIo(const std::wstring& path) : m_buffer(new uint8_t[kTransferBufferSize]())
{
    m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

ImageScsiIo::~ImageScsiIo()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

void ImageScsiIo::SetGuard(uint32_t firstSector, uint32_t sectorCount)
{
    m_guarded = true;
    m_guardFirst = firstSector;
    // The end is exclusive and 64 bits wide, so it cannot wrap. SetGuard(100, 50) gives 150: a
    // write of 149+1 passes and 149+2 is refused.
    m_guardEnd = uint64_t(firstSector) + sectorCount;
}

bool ImageScsiIo::Transfer(bool write, uint32_t lba, uint32_t count, void* data)
{
    if (m_file == INVALID_HANDLE_VALUE || count == 0)
        return false;
    if (write) {
        // Refused writes count too, so the number given to FailWrite includes them.
        ++m_writes;
        if (m_guarded && (lba < m_guardFirst || uint64_t(lba) + count > m_guardEnd)) {
            if (m_guardHits++ == 0)
                m_firstHit = std::to_wstring(lba) + L"+" + std::to_wstring(count);
            return false;
        }
        if (m_writes == m_failAt)
            return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(lba) * kSectorSize;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN))
        return false;
    const DWORD bytes = count * kSectorSize;
    DWORD done = 0;
    if (write)
        return WriteFile(m_file, data, bytes, &done, nullptr) && done == bytes;
    // A read at the end of the file succeeds with fewer bytes: in a 700-byte image, sector 1
    // yields 188 bytes and 324 zeros.
    if (!ReadFile(m_file, data, bytes, &done, nullptr))
        return false;
    // Past the end of the image reads as zeros, as a sparse file's holes do.
    std::memset(static_cast<uint8_t*>(data) + done, 0, bytes - done);
    return true;
}

bool ImageScsiIo::WriteSectors(uint32_t lba, uint32_t count, const void* buffer)
{
    return Transfer(true, lba, count, const_cast<void*>(buffer));
}

bool ImageScsiIo::WriteBufferedSectors(uint32_t lba, uint32_t count)
{
    // The limit is tested first, so an oversized request never reaches Transfer and is not counted
    // as a write.
    return count <= kMaxBufferedSectors && Transfer(true, lba, count, m_buffer.get());
}

bool ImageScsiIo::ReadSectors(uint32_t lba, uint32_t count, void* buffer)
{
    return Transfer(false, lba, count, buffer);
}

bool ImageScsiIo::ReadBufferedSectors(uint32_t lba, uint32_t count)
{
    return count <= kMaxBufferedSectors && Transfer(false, lba, count, m_buffer.get());
}

}  // namespace hostsim
