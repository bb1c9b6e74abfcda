/*
 * Translates between volume devices and drive letters by asking the Windows mount manager about
 * one name at a time. QueryName lays the question out in m_input, QueryPoints sends it and leaves
 * the answer in m_output, and the two public lookups then pick entries and texts out of that
 * buffer. Both buffers are reused by later queries, so an answer has to be read before the next
 * question is put.
 */
#include "device/adapter/MountPointManager.h"

#include "device/light/MountManagerBlocks.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

MountPointEntry EntryAt(const std::vector<BYTE>& output, size_t index)
{
    MountPointEntry entry;
    // Entries lie in a plain byte buffer, so one is copied out instead of being read through a
    // cast pointer that might be misaligned. The caller keeps index within the buffer.
    std::memcpy(&entry, output.data() + sizeof(MountPointsHeader) + index * sizeof(MountPointEntry), sizeof(entry));
    return entry;
}

} // namespace

MountPointManager::MountPointManager(IDeviceDiscovery& discovery) : m_discovery(discovery)
{
    ::SetLastError(0);
    m_manager = m_discovery.OpenMountManager();
    m_error = m_manager == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    m_output.assign(kMountPointsMinimumOutput, 0);
}

MountPointManager::~MountPointManager()
{
    if (m_manager != INVALID_HANDLE_VALUE)
        m_discovery.CloseMountManager(m_manager);
}

bool MountPointManager::PrepareInput(size_t byteCount)
{
    // The name's length travels in 16 bits.
    if (byteCount > 0xFFFF)
        return false;
    const size_t size = byteCount + kMountPointInputHeader;
    // The buffer grows but does not shrink, so bytes of an earlier, longer name can stay behind
    // the new one. The length field in the header marks where the name ends.
    if (m_input.size() < size)
        m_input.assign(size, 0);
    std::memset(m_input.data(), 0, kMountPointInputHeader);
    return true;
}

bool MountPointManager::QueryPoints()
{
    if (m_manager == INVALID_HANDLE_VALUE)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD returned = 0;
        if (m_discovery.QueryMountPoints(m_manager, m_input.data(), static_cast<DWORD>(m_input.size()),
                                         m_output.data(), static_cast<DWORD>(m_output.size()), &returned))
            return true;
        // Only a first try that failed for lack of room goes on; its header then carries the size
        // the manager needs.
        if (attempt == 1 || ::GetLastError() != ERROR_MORE_DATA)
            return false;
        MountPointsHeader header;
        std::memcpy(&header, m_output.data(), sizeof(header));
        // A size that already fits means a larger buffer would not help, so the query fails
        // instead of repeating itself.
        if (header.size <= m_output.size())
            return false;
        try {
            m_output.assign(header.size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return false;
}

bool MountPointManager::QueryName(const std::wstring& name, bool byLink)
{
    const size_t bytes = name.size() * sizeof(wchar_t);
    if (!PrepareInput(bytes))
        return false;
    std::memcpy(m_input.data() + kMountPointInputHeader, name.data(), bytes);
    MountPointEntry fields{};
    if (byLink) {
        // Offsets count from the start of the input, so the name begins right after the header.
        // "\DosDevices\E:" is 14 characters, 28 bytes, in an input of at least 50.
        fields.symbolicLinkNameOffset = kMountPointInputHeader;
        fields.symbolicLinkNameLength = static_cast<USHORT>(bytes);
    } else {
        fields.deviceNameOffset = kMountPointInputHeader;
        fields.deviceNameLength = static_cast<USHORT>(bytes);
    }
    std::memcpy(m_input.data(), &fields, kMountPointInputHeader);
    return QueryPoints();
}

bool MountPointManager::OutputText(ULONG offset, USHORT length, std::wstring& text) const
{
    // Offset and length come from the answer, so their end is checked before bytes are copied. A
    // length of 5 bytes would give 2 characters.
    if (static_cast<size_t>(offset) + length > m_output.size())
        return false;
    text.assign(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), m_output.data() + offset, text.size() * sizeof(wchar_t));
    return true;
}

wchar_t MountPointManager::GetDriveLetter(const std::wstring& deviceName)
{
    if (m_manager == INVALID_HANDLE_VALUE || !QueryName(deviceName, false))
        return 0;
    MountPointsHeader header;
    std::memcpy(&header, m_output.data(), sizeof(header));
    // The count in the header is trusted no further than the number of entries the buffer can
    // hold.
    const size_t room = (m_output.size() - sizeof(MountPointsHeader)) / sizeof(MountPointEntry);
    for (size_t i = 0; i < header.numberOfMountPoints && i < room; ++i) {
        const MountPointEntry entry = EntryAt(m_output, i);
        std::wstring link;
        // The letter follows the 12 characters of "\DosDevices\", hence index 12. Links of another
        // length, such as volume GUID names, are passed over.
        if (entry.symbolicLinkNameLength == kDriveLinkBytes &&
            OutputText(entry.symbolicLinkNameOffset, entry.symbolicLinkNameLength, link))
            return link[12];
    }
    return 0;
}

std::optional<std::wstring> MountPointManager::GetVolumeInterfaceOfDrive(wchar_t letter)
{
    if (m_manager == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::wstring link = std::wstring(kDosDevicesPrefix) + letter + L":";
    if (!QueryName(link, true))
        return std::nullopt;
    MountPointsHeader header;
    std::memcpy(&header, m_output.data(), sizeof(header));
    if (header.numberOfMountPoints == 0)
        return std::nullopt;
    const MountPointEntry entry = EntryAt(m_output, 0);
    std::wstring id;
    if (!OutputText(entry.uniqueIdOffset, entry.uniqueIdLength, id))
        return std::nullopt;
    // The id is raw bytes, so it is cut at its first null character before it is treated as a
    // path.
    id.resize(wcsnlen(id.c_str(), id.size()));
    if (id.size() >= 2)
        id[1] = L'\\';
    if (m_removableOnly && _wcsnicmp(id.c_str(), L"\\\\?\\Storage", 11) != 0)
        return std::nullopt;
    return id;
}
