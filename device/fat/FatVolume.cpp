#include "device/fat/FatVolume.h"

#include "device/facade/USBNotifier.h"
#include "device/fat/IScsiIo.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kLongNameAttributes = 0x0F;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t(Get16(p + 2)) << 16); }
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool ForbiddenInShortName(wchar_t c)
{
    return c < 0x20 || std::wcschr(L"\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// Characters a short name may hold as they are.
bool PlainShortNameChar(wchar_t c)
{
    if (c >= L'A' && c <= L'Z') return true;
    if (c >= L'a' && c <= L'z') return true;
    if (c >= L'0' && c <= L'9') return true;
    return c < 0x80 && std::wcschr(L"!#$%&'()-@^_`{}~", c) != nullptr;
}

// 0 no cased letter or all upper, 1 all lower, 2 mixed.
int CaseOf(const std::wstring& text)
{
    bool lower = false, upper = false;
    for (wchar_t c : text) {
        lower |= c >= L'a' && c <= L'z';
        upper |= c >= L'A' && c <= L'Z';
    }
    return lower && upper ? 2 : lower ? 1 : 0;
}

// Short names are read in the OEM code page; a character it cannot hold
// (or holds only as a look-alike) becomes "_".
std::string ToOem(const std::wstring& text, size_t limit, bool& lossy)
{
    std::string out;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'.') {
            lossy = true;
            continue;
        }
        char bytes[8];
        int n = 1;
        bytes[0] = '_';
        if (ForbiddenInShortName(c)) {
            lossy = true;
        } else {
            BOOL usedDefault = FALSE;
            wchar_t upper = wchar_t(std::towupper(c));
            n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, &upper, 1, bytes, sizeof bytes, "_",
                                    &usedDefault);
            if (n <= 0 || usedDefault || static_cast<uint8_t>(bytes[0]) == kDeleted) {
                bytes[0] = '_';
                n = 1;
                lossy = true;
            }
        }
        if (out.size() + size_t(n) > limit) {
            lossy = true;
            break;
        }
        out.append(bytes, size_t(n));
    }
    return out;
}

bool Taken(const std::vector<std::string>& taken, const uint8_t name[11])
{
    const std::string key(reinterpret_cast<const char*>(name), 11);
    return std::find(taken.begin(), taken.end(), key) != taken.end();
}

uint16_t DosTime(const SYSTEMTIME& t) { return uint16_t(t.wHour * 2048 + t.wMinute * 32 + t.wSecond / 2); }
uint16_t DosDate(const SYSTEMTIME& t)
{
    if (t.wYear < 1980)
        return 1 * 32 + 1;
    if (t.wYear > 2107)
        return uint16_t(127 * 512 + 12 * 32 + 31);
    return uint16_t((t.wYear - 1980) * 512 + t.wMonth * 32 + t.wDay);
}

SYSTEMTIME LocalTime(const FILETIME& time)
{
    SYSTEMTIME utc = {}, local = {};
    if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        local = {};
        local.wYear = 1980;
        local.wMonth = 1;
        local.wDay = 1;
    }
    return local;
}

// The name a short entry stands for ("README.TXT"), in its case flags.
std::wstring ShortDisplayName(const uint8_t* raw)
{
    std::wstring name;
    for (int i = 0; i < 8 && raw[i] != ' '; ++i)
        name += wchar_t(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]);
    if (raw[8] != ' ') {
        name += L'.';
        for (int i = 8; i < 11 && raw[i] != ' '; ++i)
            name += wchar_t(raw[i]);
    }
    return name;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

FatVolume::FatVolume(IScsiIo* device, IoJobNotifier* notifier)
    : m_device(device), m_buffer(device ? device->GetTransferBuffer() : nullptr), m_notifier(notifier),
      m_saved(new uint8_t[2 * 512]())
{
}

FatVolume::~FatVolume() = default;

void FatVolume::SetAreaStart(uint32_t firstSector)
{
    m_areaStart = firstSector;
    m_mounted = false;
}

bool FatVolume::ReadSector(uint32_t sector) const
{
    return m_device->ReadBufferedSectors(m_areaStart + sector, 1);
}

bool FatVolume::WriteSector(uint32_t sector, uint32_t count) const
{
    return m_device->WriteBufferedSectors(m_areaStart + sector, count);
}

bool FatVolume::Mount()
{
    m_mounted = false;
    if (!m_device || !m_buffer || !ReadSector(0))
        return false;
    const uint8_t* boot = m_buffer;
    const uint32_t bytesPerSector = Get16(boot + 11);
    const uint32_t sectorsPerCluster = boot[13];
    const uint32_t reserved = Get16(boot + 14);
    const uint32_t fat16Sectors = Get16(boot + 22);
    const uint32_t fatSectors = fat16Sectors ? fat16Sectors : Get32(boot + 36);
    // A cluster must fit the transfer buffer.
    if (bytesPerSector != 512 || sectorsPerCluster < 1 || sectorsPerCluster > 32 || reserved == 0 ||
        boot[16] != 2 || fatSectors == 0)
        return false;
    const uint32_t total = Get16(boot + 19) ? Get16(boot + 19) : Get32(boot + 32);
    const uint32_t rootSectors = (Get16(boot + 17) * 32u + 511) / 512;
    const uint64_t overhead = uint64_t(reserved) + 2ull * fatSectors + rootSectors;
    if (total <= overhead)
        return false;
    const uint32_t clusters = uint32_t((total - overhead) / sectorsPerCluster);
    m_fatType = clusters <= 4084 ? 12 : clusters < 65525 ? 16 : 32;
    // The FAT must hold an entry for every cluster.
    const uint64_t fatBytes = m_fatType == 12 ? (uint64_t(clusters + 2) * 3 + 1) / 2
                                              : uint64_t(clusters + 2) * (m_fatType / 8);
    if (uint64_t(fatSectors) * 512 < fatBytes)
        return false;
    m_sectorsPerCluster = sectorsPerCluster;
    m_reserved = reserved;
    m_fatSectors = fatSectors;
    m_rootStart = reserved + 2 * fatSectors;
    m_rootSectors = m_fatType == 32 ? 0 : rootSectors;
    m_firstDataSector = m_rootStart + m_rootSectors;
    m_clusters = clusters;
    m_rootCluster = m_fatType == 32 ? Get32(boot + 44) : 0;
    m_fsInfoSector = m_fatType == 32 ? Get16(boot + 48) : 0;
    m_fsInfoStale = false;
    if (m_fatType == 32 && !ValidCluster(m_rootCluster))
        return false;
    DropFatCache();
    m_mounted = true;
    return true;
}

// --- FAT entries -----------------------------------------------------------

void FatVolume::DropFatCache()
{
    m_savedValid[0] = m_savedValid[1] = false;
    m_savedDirty[0] = m_savedDirty[1] = false;
    m_fatFailed = false;
}

bool FatVolume::FlushFatSlot(int slot)
{
    if (!m_savedValid[slot] || !m_savedDirty[slot])
        return true;
    if (m_fatType == 32 && !m_fsInfoStale && m_fsInfoSector != 0 && m_fsInfoSector < m_reserved) {
        // The free count and next-free hint no longer hold: mark them unknown.
        if (!ReadSector(m_fsInfoSector))
            return false;
        if (Get32(m_buffer) == 0x41615252 && Get32(m_buffer + 484) == 0x61417272) {
            Put32(m_buffer + 488, 0xFFFFFFFF);
            Put32(m_buffer + 492, 0xFFFFFFFF);
            if (!WriteSector(m_fsInfoSector))
                return false;
        }
        m_fsInfoStale = true;
    }
    for (uint32_t copy = 0; copy < m_fatCopies; ++copy) {
        std::memcpy(m_buffer, m_saved.get() + slot * 512, 512);
        if (!WriteSector(m_reserved + copy * m_fatSectors + m_savedSector[slot]))
            return false;
    }
    m_savedDirty[slot] = false;
    return true;
}

bool FatVolume::FlushFat()
{
    const bool ok = FlushFatSlot(0) && FlushFatSlot(1) && !m_fatFailed;
    if (!ok)
        DropFatCache();
    return ok;
}

uint8_t* FatVolume::FatByte(uint32_t offset)
{
    const uint32_t sector = offset / 512;
    for (int slot = 0; slot < 2; ++slot)
        if (m_savedValid[slot] && m_savedSector[slot] == sector)
            return m_saved.get() + slot * 512 + offset % 512;
    // Replace the sector that was loaded first; the other may hold the first
    // half of a straddling FAT12 entry.
    const int slot = m_savedNext;
    m_savedNext ^= 1;
    uint8_t* data = m_saved.get() + slot * 512;
    if (sector >= m_fatSectors || !FlushFatSlot(slot) || !ReadSector(m_reserved + sector)) {
        m_fatFailed = true;
        m_savedValid[slot] = false;
        std::memset(data, 0xFF, 512);   // reads as used, so nothing is taken from it
        return data + offset % 512;
    }
    std::memcpy(data, m_buffer, 512);
    m_savedSector[slot] = sector;
    m_savedValid[slot] = true;
    m_savedDirty[slot] = false;
    return data + offset % 512;
}

uint32_t FatVolume::GetEntry(uint32_t cluster)
{
    switch (m_fatType) {
    case 12: {
        const uint32_t offset = cluster + cluster / 2;
        const uint32_t low = *FatByte(offset);
        const uint32_t value = low | (uint32_t(*FatByte(offset + 1)) << 8);
        return cluster & 1 ? value >> 4 : value & 0xFFF;
    }
    case 16: {
        const uint32_t low = *FatByte(cluster * 2);
        return low | (uint32_t(*FatByte(cluster * 2 + 1)) << 8);
    }
    default: {
        uint8_t* p = FatByte(cluster * 4);
        return Get32(p) & 0x0FFFFFFF;
    }
    }
}

void FatVolume::SetEntry(uint32_t cluster, uint32_t value)
{
    auto mark = [&](uint32_t offset) {
        const uint32_t sector = offset / 512;
        for (int slot = 0; slot < 2; ++slot)
            if (m_savedValid[slot] && m_savedSector[slot] == sector)
                m_savedDirty[slot] = true;
    };
    switch (m_fatType) {
    case 12: {
        const uint32_t offset = cluster + cluster / 2;
        uint8_t* first = FatByte(offset);
        if (cluster & 1)
            *first = uint8_t((*first & 0x0F) | ((value << 4) & 0xF0));
        else
            *first = uint8_t(value);
        mark(offset);
        uint8_t* second = FatByte(offset + 1);
        if (cluster & 1)
            *second = uint8_t(value >> 4);
        else
            *second = uint8_t((*second & 0xF0) | ((value >> 8) & 0x0F));
        mark(offset + 1);
        break;
    }
    case 16:
        *FatByte(cluster * 2) = uint8_t(value);
        mark(cluster * 2);
        *FatByte(cluster * 2 + 1) = uint8_t(value >> 8);
        mark(cluster * 2 + 1);
        break;
    default: {
        uint8_t* p = FatByte(cluster * 4);
        Put32(p, (Get32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
        mark(cluster * 4);
        break;
    }
    }
}

bool FatVolume::IsEndOfChain(uint32_t value) const
{
    return value > (m_fatType == 32 ? 0x0FFFFFF7u : m_fatType == 16 ? 0xFFF7u : 0xFF7u);
}

uint32_t FatVolume::FindFreeCluster()
{
    for (uint32_t cluster = 2; cluster < m_clusters + 2 && !m_fatFailed; ++cluster)
        if (GetEntry(cluster) == 0)
            return cluster;
    return 0;
}

bool FatVolume::AllocateClusters(uint32_t count, std::vector<uint32_t>& chain)
{
    chain.clear();
    if (count == 0)
        return true;
    // Find them all first: a volume that cannot take the file keeps its FAT.
    for (uint32_t cluster = 2; cluster < m_clusters + 2 && chain.size() < count; ++cluster) {
        if (GetEntry(cluster) == 0)
            chain.push_back(cluster);
        if (m_fatFailed)
            break;
    }
    if (chain.size() < count || m_fatFailed) {
        chain.clear();
        DropFatCache();
        return false;
    }
    for (size_t i = 0; i < chain.size(); ++i)
        SetEntry(chain[i], i + 1 < chain.size() ? chain[i + 1] : kEndOfChain);
    m_lastAllocated = chain.back();
    if (FlushFat())
        return true;
    // One copy may hold the chain already: give the clusters back in both.
    FreeClusters(chain);
    chain.clear();
    return false;
}

bool FatVolume::FreeClusters(std::vector<uint32_t> clusters)
{
    std::sort(clusters.begin(), clusters.end());
    for (uint32_t cluster : clusters)
        if (ValidCluster(cluster))
            SetEntry(cluster, 0);
    return FlushFat();
}

bool FatVolume::WalkChain(uint32_t first, std::vector<uint32_t>& rest)
{
    rest.clear();
    uint32_t cluster = first;
    for (;;) {
        const uint32_t next = GetEntry(cluster);
        if (m_fatFailed)
            return false;
        if (IsEndOfChain(next))
            return true;
        // A link outside the volume, or a loop, ends the walk.
        if (!ValidCluster(next) || rest.size() >= m_clusters)
            return false;
        rest.push_back(next);
        cluster = next;
    }
}

// --- Directories -------------------------------------------------------------

uint32_t FatVolume::RootDirectory(uint32_t directory) const
{
    if (directory < 2)
        return m_fatType == 32 ? m_rootCluster : 0;
    return directory;
}

bool FatVolume::DirectorySectors(uint32_t directory, std::vector<uint32_t>& sectors)
{
    sectors.clear();
    if (directory == 0) {
        for (uint32_t i = 0; i < m_rootSectors; ++i)
            sectors.push_back(m_rootStart + i);
        return true;
    }
    if (!ValidCluster(directory))
        return false;
    std::vector<uint32_t> rest;
    if (!WalkChain(directory, rest))
        return false;
    rest.insert(rest.begin(), directory);
    for (uint32_t cluster : rest)
        for (uint32_t i = 0; i < m_sectorsPerCluster; ++i)
            sectors.push_back(ClusterSector(cluster) + i);
    return true;
}

bool FatVolume::ShortNames(const std::vector<uint32_t>& sectors, std::vector<std::string>& names)
{
    names.clear();
    for (uint32_t sector : sectors) {
        if (!ReadSector(sector))
            return false;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t* raw = m_buffer + i * 32;
            if (raw[0] == 0)
                return true;
            if (raw[0] != kDeleted && raw[11] != kLongNameAttributes)
                names.emplace_back(reinterpret_cast<const char*>(raw), 11);
        }
    }
    return true;
}

bool FatVolume::AddEntries(uint32_t directory, const std::vector<FatDirEntry>& entries, std::vector<Slot>& placed)
{
    placed.clear();
    std::vector<uint32_t> sectors;
    if (!DirectorySectors(directory, sectors))
        return false;
    // The first run of free slots long enough; else the free slots at the end.
    const size_t want = entries.size();
    size_t run = 0, runStart = 0;
    bool found = false;
    for (size_t s = 0; s < sectors.size() && !found; ++s) {
        if (!ReadSector(sectors[s]))
            return false;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t first = m_buffer[i * 32];
            if (first == 0 || first == kDeleted) {
                if (run++ == 0)
                    runStart = s * 16 + i;
                if (run == want) {
                    found = true;
                    break;
                }
            } else {
                run = 0;
            }
        }
    }
    if (!found) {
        if (directory == 0)
            return false;   // the fixed root is full
        // Continue in a new cluster linked from the directory's last one.
        if (run == 0)
            runStart = sectors.size() * 16;
        const uint32_t lastCluster = (sectors.back() - m_firstDataSector) / m_sectorsPerCluster + 2;
        const uint32_t added = FindFreeCluster();
        if (added == 0) {
            DropFatCache();
            return false;
        }
        std::memset(m_buffer, 0, m_sectorsPerCluster * 512);
        if (!WriteSector(ClusterSector(added), m_sectorsPerCluster))
            return false;
        SetEntry(added, kEndOfChain);
        SetEntry(lastCluster, added);
        if (!FlushFat())
            return false;
        for (uint32_t i = 0; i < m_sectorsPerCluster; ++i)
            sectors.push_back(ClusterSector(added) + i);
    }
    size_t slot = runStart;
    size_t next = 0;
    while (next < want) {
        const uint32_t sector = sectors[slot / 16];
        if (!ReadSector(sector))
            return false;
        std::vector<Slot> here;
        while (next < want && sectors[slot / 16] == sector) {
            std::memcpy(m_buffer + (slot % 16) * 32, entries[next].raw, 32);
            here.push_back({sector, uint32_t(slot % 16)});
            ++slot;
            ++next;
            if (slot / 16 >= sectors.size())
                break;
        }
        if (!WriteSector(sector))
            return false;
        placed.insert(placed.end(), here.begin(), here.end());
    }
    return true;
}

bool FatVolume::MarkDeleted(const std::vector<Slot>& slots)
{
    size_t i = 0;
    while (i < slots.size()) {
        const uint32_t sector = slots[i].sector;
        if (!ReadSector(sector))
            return false;
        for (; i < slots.size() && slots[i].sector == sector; ++i)
            m_buffer[slots[i].index * 32] = kDeleted;
        if (!WriteSector(sector))
            return false;
    }
    return true;
}

// --- Names ---------------------------------------------------------------

uint8_t FatVolume::ShortNameChecksum(const uint8_t name[11])
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

bool FatVolume::MakeShortName(const std::wstring& name, const std::vector<std::string>& taken, uint8_t out[11],
                              uint8_t& caseFlags)
{
    std::memset(out, ' ', 11);
    caseFlags = 0;
    const size_t dot = name.rfind(L'.');
    const bool hasExtension = dot != std::wstring::npos && dot != 0;
    const std::wstring base = hasExtension ? name.substr(0, dot) : name;
    const std::wstring extension = hasExtension ? name.substr(dot + 1) : std::wstring();

    const bool plain = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                       std::all_of(base.begin(), base.end(), PlainShortNameChar) &&
                       std::all_of(extension.begin(), extension.end(), PlainShortNameChar);
    if (plain) {
        for (size_t i = 0; i < base.size(); ++i)
            out[i] = uint8_t(std::towupper(base[i]));
        for (size_t i = 0; i < extension.size(); ++i)
            out[8 + i] = uint8_t(std::towupper(extension[i]));
        const int baseCase = CaseOf(base), extensionCase = CaseOf(extension);
        if (!Taken(taken, out)) {
            if (baseCase != 2 && extensionCase != 2) {
                caseFlags = uint8_t((baseCase == 1 ? 0x08 : 0) | (extensionCase == 1 ? 0x10 : 0));
                return false;
            }
            return true;
        }
    }

    // A name of its own with a numeric tail where needed; the long name
    // keeps the host name.
    bool lossy = false;
    std::string shortBase = ToOem(base, 8, lossy);
    bool extensionLossy = false;
    const std::string shortExtension = ToOem(extension, 3, extensionLossy);
    lossy |= extensionLossy;
    if (shortBase.empty()) {
        shortBase = "_";
        lossy = true;
    }
    std::memset(out, ' ', 11);
    std::memcpy(out + 8, shortExtension.data(), shortExtension.size());
    std::memcpy(out, shortBase.data(), shortBase.size());
    if (!lossy && !Taken(taken, out))
        return true;
    for (unsigned k = 1; k <= 999998; ++k) {
        const std::string tail = "~" + std::to_string(k);
        const size_t at = std::min(shortBase.size(), 8 - tail.size());
        std::memset(out, ' ', 8);
        std::memcpy(out, shortBase.data(), at);
        std::memcpy(out + at, tail.data(), tail.size());
        if (!Taken(taken, out))
            return true;
    }
    return true;
}

std::vector<FatDirEntry> FatVolume::BuildLongNameEntries(const std::wstring& name, const uint8_t shortName[11])
{
    static const int kPlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const uint8_t checksum = ShortNameChecksum(shortName);
    std::vector<FatDirEntry> entries;
    for (size_t k = 1; 13 * (k - 1) <= name.size(); ++k) {
        FatDirEntry entry;
        entry.longName = true;
        entry.raw[0] = uint8_t(k);
        entry.raw[11] = kLongNameAttributes;
        entry.raw[13] = checksum;
        for (int i = 0; i < 13; ++i) {
            const size_t at = 13 * (k - 1) + size_t(i);
            const uint16_t c = at < name.size() ? uint16_t(name[at]) : at == name.size() ? 0x0000 : 0xFFFF;
            Put16(entry.raw + kPlaces[i], c);
        }
        entries.push_back(entry);
    }
    entries.back().raw[0] |= 0x40;
    std::reverse(entries.begin(), entries.end());
    return entries;
}

// --- Files -----------------------------------------------------------------

void FatVolume::Step(int count)
{
    if (m_notifier && count > 0)
        m_notifier->NotifyProgress(1, count, nullptr);
}

int FatVolume::GetFileSteps(const std::wstring& path) const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return int(2 + (size + kStepBytes - 1) / kStepBytes);
}

bool FatVolume::WriteData(void* file, uint32_t size, const std::vector<uint32_t>& chain)
{
    // Clusters that lie one after another go out together, as many as the
    // transfer buffer holds.
    const uint32_t clusterBytes = m_sectorsPerCluster * 512;
    const size_t perTransfer = std::max<uint32_t>(1, IScsiIo::kTransferBufferSize / clusterBytes);
    uint64_t written = 0;
    uint64_t reported = 0;
    size_t i = 0;
    while (i < chain.size()) {
        size_t run = 1;
        while (run < perTransfer && i + run < chain.size() && chain[i + run] == chain[i] + run)
            ++run;
        const bool last = i + run == chain.size();
        const uint32_t piece = last ? size - uint32_t(written) : uint32_t(run) * clusterBytes;
        if (last)
            std::memset(m_buffer, 0, run * clusterBytes);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(file), m_buffer, piece, &got, nullptr) || got != piece)
            return false;
        if (!WriteSector(ClusterSector(chain[i]), uint32_t(run) * m_sectorsPerCluster))
            return false;
        written += piece;
        i += run;
        if (!last) {
            const uint64_t due = written / kStepBytes;
            Step(int(due - reported));
            reported = due;
        }
    }
    Step(int((uint64_t(size) + kStepBytes - 1) / kStepBytes - reported));
    return true;
}

bool FatVolume::WriteHostFile(const std::wstring& path, uint32_t directory)
{
    if (!m_device || !m_buffer)
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    if (!m_mounted && !Mount())
        return false;
    directory = RootDirectory(directory);
    LARGE_INTEGER size64;
    // FAT holds sizes below 4 GiB.
    if (!GetFileSizeEx(file, &size64) || size64.QuadPart > 0xFFFFFFFFll)
        return false;
    const uint32_t size = uint32_t(size64.QuadPart);
    const uint32_t clusterBytes = m_sectorsPerCluster * 512;
    const uint32_t clusters = uint32_t((uint64_t(size) + clusterBytes - 1) / clusterBytes);

    std::vector<uint32_t> chain;
    if (!AllocateClusters(clusters, chain))
        return false;
    Step(1);

    std::vector<uint32_t> sectors;
    std::vector<std::string> taken;
    if (!DirectorySectors(directory, sectors) || !ShortNames(sectors, taken)) {
        FreeClusters(chain);
        return false;
    }
    const std::wstring name = FileNameOf(path);
    FatDirEntry entry;
    uint8_t caseFlags = 0;
    const bool longName = MakeShortName(name, taken, entry.raw, caseFlags);
    DWORD attributes = GetFileAttributesW(path.c_str());
    entry.raw[11] = uint8_t(attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & 0x3F);
    entry.raw[12] = caseFlags;
    FILETIME created = {}, accessed = {}, modified = {};
    GetFileTime(file, &created, &accessed, &modified);
    const SYSTEMTIME c = LocalTime(created), a = LocalTime(accessed), m = LocalTime(modified);
    entry.raw[13] = uint8_t((c.wSecond % 2 ? 100 : 0) + c.wMilliseconds / 10);
    Put16(entry.raw + 14, DosTime(c));
    Put16(entry.raw + 16, DosDate(c));
    Put16(entry.raw + 18, DosDate(a));
    const uint32_t first = chain.empty() ? 0 : chain.front();
    Put16(entry.raw + 20, first >> 16);
    Put16(entry.raw + 22, DosTime(m));
    Put16(entry.raw + 24, DosDate(m));
    Put16(entry.raw + 26, first & 0xFFFF);
    Put32(entry.raw + 28, size);
    std::vector<FatDirEntry> entries;
    if (longName)
        entries = BuildLongNameEntries(name, entry.raw);
    entries.push_back(entry);

    // A file that could not be placed or copied leaves nothing behind.
    std::vector<Slot> placed;
    if (!AddEntries(directory, entries, placed)) {
        MarkDeleted(placed);
        FreeClusters(chain);
        return false;
    }
    Step(1);
    if (size != 0 && !WriteData(file, size, chain)) {
        MarkDeleted(placed);
        FreeClusters(chain);
        return false;
    }
    return true;
}

bool FatVolume::DeleteFile(const std::wstring& name, uint32_t directory)
{
    if (!m_device || !m_buffer || (!m_mounted && !Mount()))
        return false;
    directory = RootDirectory(directory);
    const std::wstring wanted = FileNameOf(name);
    if (wanted.empty())
        return false;
    std::vector<uint32_t> sectors;
    if (!DirectorySectors(directory, sectors))
        return false;

    // The long name being gathered: its slots, characters and checksum.
    std::vector<Slot> longSlots;
    std::wstring longName;
    int expected = 0;
    uint8_t checksum = 0;
    std::vector<Slot> victim;
    uint32_t firstCluster = 0;
    for (size_t s = 0; s < sectors.size() && victim.empty(); ++s) {
        if (!ReadSector(sectors[s]))
            return false;
        bool end = false;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t* raw = m_buffer + i * 32;
            if (raw[0] == 0) {
                end = true;
                break;
            }
            if (raw[0] == kDeleted) {
                expected = 0;
                continue;
            }
            if (raw[11] == kLongNameAttributes) {
                const int ordinal = raw[0] & 0x1F;
                if (raw[0] & 0x40) {
                    longSlots.clear();
                    longName.assign(size_t(ordinal) * 13, 0);
                    checksum = raw[13];
                    expected = ordinal;
                } else if (expected == 0 || ordinal != expected - 1 || raw[13] != checksum) {
                    expected = 0;
                    continue;
                } else {
                    expected = ordinal;
                }
                if (ordinal == 0) {
                    expected = 0;
                    continue;
                }
                static const int kPlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
                for (int k = 0; k < 13; ++k)
                    longName[size_t(ordinal - 1) * 13 + k] = wchar_t(Get16(raw + kPlaces[k]));
                longSlots.push_back({sectors[s], i});
                continue;
            }
            const bool hasLong = expected == 1 && ShortNameChecksum(raw) == checksum;
            expected = 0;
            if (raw[11] & 0x08)   // the volume label
                continue;
            std::wstring full;
            if (hasLong)
                full = longName.substr(0, longName.find(L'\0'));
            if ((hasLong && SameNameIgnoringCase(full, wanted)) ||
                SameNameIgnoringCase(ShortDisplayName(raw), wanted)) {
                if (hasLong)
                    victim = longSlots;
                victim.push_back({sectors[s], i});
                firstCluster = Get16(raw + 26) | (m_fatType == 32 ? uint32_t(Get16(raw + 20)) << 16 : 0);
                break;
            }
        }
        if (end)
            break;
    }
    if (victim.empty() || !MarkDeleted(victim))
        return false;
    if (!ValidCluster(firstCluster))
        return true;
    std::vector<uint32_t> chain;
    const bool walked = WalkChain(firstCluster, chain);
    chain.insert(chain.begin(), firstCluster);
    return FreeClusters(chain) && walked;
}
