/*
 * Keeps the item pairs and child mappings of one folder pair and turns them into a nested stream
 * record and back. A record holds the two folders, the rule, the child flag and the pairs, then
 * the children in the same layout when the flag is set, so reading and writing recurse. Lookup and
 * removal by either side share one linear search. The stream's version must be set before reading,
 * because it decides how long each item is.
 */
#include "outlook/state/MFolderMapping.h"

namespace {

// The smallest item pair in a file: each item holds its identifier's count
// and, from version 1 on, three values.
std::int64_t MinItemPairBytes(int version)
{
    // Bounds the pair count before memory is reserved: with 320 bytes left, a version 0 file can
    // claim at most 40 pairs and a later one at most 10.
    return version == 0 ? 2 * 4 : 2 * 16;
}

int ReadItem(MMPrivateStream& stream, SyncItemId& item)
{
    item.id = std::make_unique<MEntryID>();
    if (item.id->Read(stream) != 0)
        return -1;
    // Version 0 items end after the identifier; the time and read flag keep their default 0.
    if (stream.GetVersion() == 0)
        return 0;
    std::int32_t high = 0, low = 0, read = 0;
    if (stream.ReadInt32(&high) != 0 || stream.ReadInt32(&low) != 0 || stream.ReadInt32(&read) != 0)
        return -1;
    item.modificationTimeHigh = static_cast<std::uint32_t>(high);
    item.modificationTimeLow = static_cast<std::uint32_t>(low);
    item.readFlag = static_cast<std::uint32_t>(read);
    return 0;
}

// Writes the three values whatever the stream's version, so the result reads back only as version
// 1 or later.
int WriteItem(MMPrivateStream& stream, const SyncItemId* item)
{
    if (!item)
        return -3;
    if (mmapi_utils::WriteEntryID(stream, item->id.get()) != 0 ||
        stream.WriteInt32(static_cast<std::int32_t>(item->modificationTimeHigh)) != 0 ||
        stream.WriteInt32(static_cast<std::int32_t>(item->modificationTimeLow)) != 0)
        return -1;
    return stream.WriteInt32(static_cast<std::int32_t>(item->readFlag));
}

bool HasId(const std::unique_ptr<MEntryID>& id)
{
    return id && id->GetSize() > 0;
}

} // namespace

MFolderMapping::MFolderMapping(std::wstring computerPath, std::unique_ptr<MEntryID> computerId,
                               std::wstring devicePath, std::unique_ptr<MEntryID> deviceId)
    : m_computerId(std::move(computerId)), m_deviceId(std::move(deviceId)),
      m_computerPath(std::move(computerPath)), m_devicePath(std::move(devicePath))
{
}

void MFolderMapping::GetComputerFolder(std::wstring& path, MEntryID** id) const
{
    path = m_computerPath;
    if (id)
        *id = m_computerId.get();
}

void MFolderMapping::GetDeviceFolder(std::wstring& path, MEntryID** id) const
{
    path = m_devicePath;
    if (id)
        *id = m_deviceId.get();
}

void MFolderMapping::SetDeviceFolder(const std::wstring& path, std::unique_ptr<MEntryID> id)
{
    m_devicePath = path;
    m_deviceId = std::move(id);
}

void MFolderMapping::AddItemPair(SyncItemId computer, SyncItemId device)
{
    m_pairs.push_back({std::make_unique<SyncItemId>(std::move(computer)),
                       std::make_unique<SyncItemId>(std::move(device))});
}

// A null id skips the loop and gets the not-found value. Same rejects empty identifiers, so a pair
// whose item on that side has an empty one is never found.
std::size_t MFolderMapping::FindPair(const MEntryID* id, bool computerSide) const
{
    std::size_t index = 0;
    for (; id && index < m_pairs.size(); ++index) {
        const SyncItemId* side = computerSide ? m_pairs[index].computer.get() : m_pairs[index].device.get();
        if (side && MEntryID::Same(side->id.get(), id))
            return index;
    }
    return m_pairs.size();
}

// The item lives on the heap, so the pointer survives growth of the pair list but not removal of
// its pair.
SyncItemId* MFolderMapping::FindDeviceItem(const MEntryID* id) const
{
    const std::size_t index = FindPair(id, true);
    return index < m_pairs.size() ? m_pairs[index].device.get() : nullptr;
}

SyncItemId* MFolderMapping::FindComputerItem(const MEntryID* id) const
{
    const std::size_t index = FindPair(id, false);
    return index < m_pairs.size() ? m_pairs[index].computer.get() : nullptr;
}

int MFolderMapping::RemoveByComputerItem(const MEntryID* id)
{
    const std::size_t index = FindPair(id, true);
    if (index < m_pairs.size())
        m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

int MFolderMapping::RemoveByDeviceItem(const MEntryID* id)
{
    const std::size_t index = FindPair(id, false);
    if (index < m_pairs.size())
        m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

void MFolderMapping::AddChild(std::unique_ptr<MFolderMapping> child)
{
    if (!child || child->m_computerPath.empty() || !HasId(child->m_computerId))
        return;
    const std::wstring key = child->m_computerPath;
    m_children[key] = std::move(child);
}

// Leaves pairs and children alone; ReadAtDepth clears those separately.
void MFolderMapping::Reset()
{
    m_computerPath.clear();
    m_devicePath.clear();
    m_computerId.reset();
    m_deviceId.reset();
    m_syncRule = 0;
    m_hasChildMappings = false;
}

int MFolderMapping::Read(MMPrivateStream& stream)
{
    return ReadAtDepth(stream, 0);
}

int MFolderMapping::ReadAtDepth(MMPrivateStream& stream, int depth)
{
    Reset();
    ClearChildren();
    ClearItemPairs();
    m_computerId = std::make_unique<MEntryID>();
    auto deviceId = std::make_unique<MEntryID>();
    if (stream.ReadString(m_computerPath) != 0 || m_computerId->Read(stream) != 0 ||
        stream.ReadString(m_devicePath) != 0 || deviceId->Read(stream) != 0)
        return -1;
    // An empty device identifier becomes null, so GetDeviceId tells whether one was stored.
    // WriteEntryID turns the null back into a count of 0. The computer identifier, by contrast,
    // stays an object even when empty.
    if (deviceId->GetSize() > 0)
        m_deviceId = std::move(deviceId);
    std::int32_t rule = 0, flag = 0, pairs = 0;
    if (stream.ReadInt32(&rule) != 0 || stream.ReadInt32(&flag) != 0)
        return -1;
    m_syncRule = rule;
    m_hasChildMappings = flag != 0;
    if (stream.ReadCount(&pairs, MinItemPairBytes(stream.GetVersion())) != 0)
        return -1;
    m_pairs.reserve(static_cast<std::size_t>(pairs));
    for (std::int32_t i = 0; i < pairs; ++i) {
        SyncItemId computer, device;
        if (ReadItem(stream, computer) != 0 || ReadItem(stream, device) != 0)
            return -1;
        AddItemPair(std::move(computer), std::move(device));
    }
    if (!m_hasChildMappings)
        return 0;
    std::int32_t children = 0;
    // The top record has depth 0. Depth 63 may still have children, at depth 64; a record at depth
    // 64 is accepted only with its child flag clear.
    if (depth >= kMaxNesting || stream.ReadCount(&children, kMinRecordBytes) != 0)
        return -1;
    for (std::int32_t i = 0; i < children; ++i) {
        auto child = std::make_unique<MFolderMapping>();
        const int result = child->ReadAtDepth(stream, depth + 1);
        // Nothing is rolled back on failure: the pairs and children read so far stay in this
        // mapping.
        if (result != 0)
            return result;
        // AddChild may drop the child or replace one with the same path, so the map can end up
        // smaller than the count read.
        AddChild(std::move(child));
    }
    return 0;
}

int MFolderMapping::Write(MMPrivateStream& stream) const
{
    if (stream.WriteString(m_computerPath) != 0 || mmapi_utils::WriteEntryID(stream, m_computerId.get()) != 0 ||
        stream.WriteString(m_devicePath) != 0 || mmapi_utils::WriteEntryID(stream, m_deviceId.get()) != 0 ||
        stream.WriteInt32(m_syncRule) != 0 || stream.WriteInt32(m_hasChildMappings ? 1 : 0) != 0 ||
        stream.WriteInt32(static_cast<std::int32_t>(m_pairs.size())) != 0)
        return -1;
    for (const ItemPair& pair : m_pairs) {
        int result = WriteItem(stream, pair.computer.get());
        if (result == 0)
            result = WriteItem(stream, pair.device.get());
        if (result != 0)
            return result;
    }
    // AddChild does not set this flag, so children are saved only if SetHasChildMappings(true) was
    // called or the flag was read as set.
    if (!m_hasChildMappings)
        return 0;
    if (stream.WriteInt32(static_cast<std::int32_t>(m_children.size())) != 0)
        return -1;
    // The map iterates in path order, so children are written sorted by computer path, not in the
    // order they were added.
    for (const auto& [path, child] : m_children) {
        const int result = child ? child->Write(stream) : -3;
        if (result != 0)
            return result;
    }
    return 0;
}
