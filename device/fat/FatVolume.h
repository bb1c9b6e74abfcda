#pragma once
// Writes files into, and deletes files from, the root directory of a FAT12,
// FAT16 or FAT32 volume on an area of a device, through its sector I/O. The
// device's transfer buffer carries every directory and data transfer; the
// FAT sectors in use are held in two saved sectors of the volume's own.
#include <windows.h>   // DeleteFile is a macro of it: declared and defined alike

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IScsiIo;
class IoJobNotifier;

// One 32-byte directory entry as read, compared and written.
struct FatDirEntry {
    bool longName = false;
    uint8_t raw[32] = {};
};

class FatVolume {
public:
    static constexpr uint32_t kStepBytes = 5120;

    FatVolume(IScsiIo* device, IoJobNotifier* notifier);
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    // Every sector number of the volume counts from here; unmounts.
    void SetAreaStart(uint32_t firstSector);
    bool IsMounted() const { return m_mounted; }
    int FatType() const { return m_fatType; }

    bool Mount();
    // Directory 0 or 1 is the root directory.
    bool WriteHostFile(const std::wstring& path, uint32_t directory);
    // Only the file name and extension of `name` count; the long name or the
    // short name matches, regardless of case.
    bool DeleteFile(const std::wstring& name, uint32_t directory);
    int GetFileSteps(const std::wstring& path) const;

    // The 11-byte short name and case flags a host file of that name gets in
    // a directory whose short names are `taken`; true when a long name is
    // written as well.
    static bool MakeShortName(const std::wstring& name, const std::vector<std::string>& taken, uint8_t out[11],
                              uint8_t& caseFlags);
    static uint8_t ShortNameChecksum(const uint8_t name[11]);
    // Long-name entries, highest ordinal first.
    static std::vector<FatDirEntry> BuildLongNameEntries(const std::wstring& name, const uint8_t shortName[11]);

private:
    struct Slot {
        uint32_t sector;
        uint32_t index;   // entry within the sector
    };

    // FAT entries, through the two saved sectors.
    uint32_t GetEntry(uint32_t cluster);
    void SetEntry(uint32_t cluster, uint32_t value);
    bool IsEndOfChain(uint32_t value) const;
    uint8_t* FatByte(uint32_t offset);
    bool FlushFatSlot(int slot);
    bool FlushFat();
    void DropFatCache();
    uint32_t FindFreeCluster();
    bool AllocateClusters(uint32_t count, std::vector<uint32_t>& chain);
    bool FreeClusters(std::vector<uint32_t> clusters);
    bool WalkChain(uint32_t first, std::vector<uint32_t>& rest);
    bool ValidCluster(uint32_t cluster) const { return cluster >= 2 && cluster < m_clusters + 2; }

    uint32_t RootDirectory(uint32_t directory) const;
    uint32_t ClusterSector(uint32_t cluster) const { return m_firstDataSector + (cluster - 2) * m_sectorsPerCluster; }
    bool DirectorySectors(uint32_t directory, std::vector<uint32_t>& sectors);
    bool ShortNames(const std::vector<uint32_t>& sectors, std::vector<std::string>& names);
    bool AddEntries(uint32_t directory, const std::vector<FatDirEntry>& entries, std::vector<Slot>& placed);
    bool MarkDeleted(const std::vector<Slot>& slots);
    bool WriteData(void* file, uint32_t size, const std::vector<uint32_t>& chain);
    void Step(int count);

    bool ReadSector(uint32_t sector) const;
    bool WriteSector(uint32_t sector, uint32_t count = 1) const;

    IScsiIo* m_device;
    uint8_t* m_buffer;
    bool m_mounted = false;
    int m_fatType = 0;
    uint32_t m_sectorsPerCluster = 0;
    uint32_t m_fatCopies = 2;
    uint32_t m_reserved = 0;
    uint32_t m_firstDataSector = 0;
    uint32_t m_fatSectors = 0;
    uint32_t m_bytesPerSector = 512;
    uint32_t m_rootStart = 0;
    uint32_t m_rootSectors = 0;
    IoJobNotifier* m_notifier;
    uint32_t m_lastAllocated = 0;
    uint32_t m_areaStart = 0;
    uint32_t m_clusters = 0;
    uint32_t m_rootCluster = 2;
    uint32_t m_fsInfoSector = 0;
    bool m_fsInfoStale = false;

    // Two saved FAT sectors (an entry may straddle two), kept off the stack.
    std::unique_ptr<uint8_t[]> m_saved;
    uint32_t m_savedSector[2] = {};
    bool m_savedValid[2] = {};
    bool m_savedDirty[2] = {};
    int m_savedNext = 0;
    bool m_fatFailed = false;
};
