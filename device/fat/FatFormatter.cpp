#include "device/fat/FatFormatter.h"

#include "device/facade/USBNotifier.h"
#include "device/fat/IScsiIo.h"

#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kChunk = 32;                 // sectors per write
constexpr uint32_t kSectorsPerCluster = 4;
constexpr uint32_t kRootSectors = 32;           // 512 root entries
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

// The BPB fields both templates share, then the type's own part.
void FillCommon(uint8_t* s, const uint8_t jump[3], const char* oem, uint8_t spc, uint16_t reserved,
                uint16_t sectorsPerTrack, uint32_t total32)
{
    std::memset(s, 0, 512);
    std::memcpy(s, jump, 3);
    std::memcpy(s + 3, oem, 8);
    Put16(s + 11, 512);
    s[13] = spc;
    Put16(s + 14, reserved);
    s[16] = 2;
    s[21] = 0xF8;
    Put16(s + 24, sectorsPerTrack);
    Put16(s + 26, 255);
    Put32(s + 32, total32);
    s[510] = 0x55;
    s[511] = 0xAA;
}

void SmallTemplate(uint8_t* s)
{
    static const uint8_t jump[3] = {0xEB, 0x3E, 0x90};
    FillCommon(s, jump, "MSWIN4.1", 8, 1, 32, 0);
    s[36] = 0x80;
    s[38] = 0x29;
    static const uint8_t serial[4] = {0x37, 0x58, 0xD8, 0x30};
    std::memcpy(s + 39, serial, 4);
    std::memcpy(s + 43, "NO NAME    ", 11);
    std::memcpy(s + 54, "FAT16   ", 8);
    static const uint8_t halt[3] = {0xF4, 0xEB, 0xFD};   // hlt; jmp back: not a system disk
    std::memcpy(s + 64, halt, 3);
}

void Fat32Template(uint8_t* s)
{
    static const uint8_t jump[3] = {0xEB, 0x58, 0x90};
    FillCommon(s, jump, "MSDOS5.0", 2, 32, 63, 247808);
    Put32(s + 36, 961);
    Put32(s + 44, 2);
    Put16(s + 48, 1);
    Put16(s + 50, 6);
    s[64] = 0x00;
    s[65] = 0x00;   // the dirty flag: a fresh volume is clean
    s[66] = 0x29;
    static const uint8_t serial[4] = {0x98, 0x10, 0x21, 0xD8};
    std::memcpy(s + 67, serial, 4);
    std::memcpy(s + 71, "NO NAME    ", 11);
    std::memcpy(s + 82, "FAT32   ", 8);
    static const uint8_t halt[3] = {0xF4, 0xEB, 0xFD};
    std::memcpy(s + 90, halt, 3);
}

uint32_t NewSerial()
{
    GUID guid;
    return SUCCEEDED(CoCreateGuid(&guid)) ? guid.Data1 : 0;
}

// Bytes the FAT of `type` needs for clusters + 2 entries.
uint64_t FatBytes(int type, uint64_t clusters)
{
    const uint64_t entries = clusters + 2;
    if (type == 12)
        return (entries * 3 + 1) / 2;
    return entries * (type == 16 ? 2 : 4);
}

uint32_t Overhead(int type) { return type == 32 ? 32 : 1 + kRootSectors; }

// First estimate as the rule of thumb gives it (single precision quotients),
// then grown until the FAT holds an entry for every cluster it describes.
FatFormatter::Layout Plan(int type, uint32_t count)
{
    FatFormatter::Layout layout;
    const uint32_t overhead = Overhead(type);
    if (count <= overhead + 2)
        return layout;
    const double bytesPerEntry = type == 12 ? 1.5 : type == 16 ? 2.0 : 4.0;
    const double data = double(count - overhead);
    const float first = float(data * bytesPerEntry / 2048.0);
    const uint32_t estimate = uint32_t(std::ceil(first));
    const float back = float(2.0 * estimate * bytesPerEntry / 2048.0);
    uint32_t fat = estimate - uint32_t(std::floor(back));
    if (fat == 0)
        fat = 1;
    for (;;) {
        if (uint64_t(overhead) + 2ull * fat >= count)
            return FatFormatter::Layout{};
        const uint32_t clusters = (count - overhead - 2 * fat) / kSectorsPerCluster;
        if (uint64_t(fat) * 512 >= FatBytes(type, clusters)) {
            layout.type = type;
            layout.fatSectors = fat;
            layout.clusters = clusters;
            return layout;
        }
        ++fat;
    }
}

// A FAT larger than it needs to be, so that the cluster count stays within
// the type (sizes between where one type ends and the next can begin).
FatFormatter::Layout Shrink(FatFormatter::Layout layout, uint32_t count, uint32_t maxClusters)
{
    const uint32_t overhead = Overhead(layout.type);
    while (layout.clusters > maxClusters) {
        ++layout.fatSectors;
        layout.clusters = (count - overhead - 2 * layout.fatSectors) / kSectorsPerCluster;
    }
    return layout;
}

}  // namespace

FatFormatter::FatFormatter(IScsiIo* device, IoJobNotifier* notifier)
    : m_device(device), m_buffer(device ? device->GetTransferBuffer() : nullptr), m_notifier(notifier)
{
}

FatFormatter::Layout FatFormatter::PlanLayout(uint32_t count)
{
    Layout layout;
    const Layout fat12 = Plan(12, count);
    if (fat12.type == 0)
        return layout;
    if (fat12.clusters <= kMaxFat12Clusters) {
        layout = fat12;
    } else {
        const Layout fat16 = Plan(16, count);
        if (fat16.clusters <= kMaxFat12Clusters) {
            layout = Shrink(fat12, count, kMaxFat12Clusters);
        } else if (fat16.clusters <= kMaxFat16Clusters) {
            layout = fat16;
        } else {
            const Layout fat32 = Plan(32, count);
            layout = fat32.clusters > kMaxFat16Clusters ? fat32 : Shrink(fat16, count, kMaxFat16Clusters);
        }
    }
    if (layout.type == 32)
        layout.writes = 1 + (3 * 512 * 4 + 2 * layout.fatSectors + kChunk) / kChunk;
    else
        layout.writes = 1 + (2 * layout.fatSectors + kChunk) / kChunk;
    // The format writes whole chunks: an area that cannot hold them is refused.
    if (uint64_t(layout.writes) * kChunk > count)
        return Layout{};
    return layout;
}

int FatFormatter::GetStepCount(uint32_t sectorCount) const
{
    if (!m_device)
        return 0;
    return int(PlanLayout(sectorCount).writes);
}

bool FatFormatter::WriteChunk(uint32_t lba)
{
    if (!m_device->WriteBufferedSectors(lba, kChunk))
        return false;
    if (m_notifier)
        m_notifier->NotifyProgress(1, 1, nullptr);
    std::memset(m_buffer, 0, m_bufferSize);
    return true;
}

bool FatFormatter::Format(uint32_t firstSector, uint32_t sectorCount)
{
    if (!m_device || !m_buffer)
        return false;
    const Layout layout = PlanLayout(sectorCount);
    if (layout.type == 0 || uint64_t(firstSector) + sectorCount > 0xFFFFFFFFull)
        return false;
    return layout.type == 32 ? FormatFat32(firstSector, sectorCount, layout)
                             : FormatSmall(firstSector, sectorCount, layout);
}

bool FatFormatter::FormatSmall(uint32_t first, uint32_t count, const Layout& layout)
{
    std::memset(m_buffer, 0, m_bufferSize);
    uint8_t* boot = m_buffer;
    SmallTemplate(boot);
    if (layout.type == 12) {
        Put16(boot + 19, count);
        boot[58] = '2';
    } else if (count < 65536) {
        Put16(boot + 19, count);
    } else {
        Put16(boot + 19, 0);
        Put32(boot + 32, count);
    }
    boot[13] = kSectorsPerCluster;
    Put16(boot + 17, 512);
    Put16(boot + 22, layout.fatSectors);
    Put32(boot + 39, NewSerial());
    const uint32_t start = layout.type == 12 ? 0x00FFFFF8u : 0xFFFFFFF8u;
    const uint32_t startLen = layout.type == 12 ? 3 : 4;
    auto putStart = [&](uint32_t offset) {
        uint8_t bytes[4];
        Put32(bytes, start);
        std::memcpy(m_buffer + offset, bytes, startLen);
    };
    putStart(512);
    const uint32_t secondFat = 1 + layout.fatSectors;
    for (uint32_t i = 0; i < layout.writes; ++i) {
        const uint32_t chunk = i * kChunk;
        if (secondFat >= chunk && secondFat < chunk + kChunk)
            putStart((secondFat - chunk) * 512);
        if (!WriteChunk(first + chunk))
            return false;
    }
    return true;
}

bool FatFormatter::FormatFat32(uint32_t first, uint32_t count, const Layout& layout)
{
    std::memset(m_buffer, 0, m_bufferSize);
    uint8_t* info = m_buffer + 512;
    Put32(info, 0x41615252);
    Put32(info + 484, 0x61417272);
    Put32(info + 488, 0xFFFFFFFF);
    Put32(info + 492, 2);
    info[510] = 0x55;
    info[511] = 0xAA;
    uint8_t* boot = m_buffer;
    Fat32Template(boot);
    Put32(boot + 32, count);
    boot[13] = kSectorsPerCluster;
    Put32(boot + 36, layout.fatSectors);
    Put32(boot + 67, NewSerial());
    std::memcpy(m_buffer + 6 * 512, m_buffer, 2 * 512);
    if (!WriteChunk(first))
        return false;
    auto putStart = [&](uint32_t offset) {
        Put32(m_buffer + offset, 0xFFFFFFF8);
        Put32(m_buffer + offset + 4, 0x0FFFFFFF);
        Put32(m_buffer + offset + 8, 0x0FFFFFFF);
    };
    putStart(0);
    const uint32_t secondFat = layout.fatSectors;   // relative to the first FAT
    for (uint32_t i = 0; i + 1 < layout.writes; ++i) {
        const uint32_t chunk = i * kChunk;
        if (secondFat >= chunk && secondFat < chunk + kChunk)
            putStart((secondFat - chunk) * 512);
        if (!WriteChunk(first + 32 + chunk))
            return false;
    }
    return true;
}
