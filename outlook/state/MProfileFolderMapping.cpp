/*
 * Holds the folder mappings of each profile pairing and the list of pairings, and streams both as
 * a count followed by that many records. Reading empties the object first and then appends each
 * record as it is completed, so a failure leaves the earlier ones in place. The records pass the
 * stream on to their folder mappings, whose item layout depends on its version, so the version
 * must be set before the list is read.
 */
#include "outlook/state/MProfileFolderMapping.h"


namespace {

// The smallest profile mapping in a file: two empty strings and a count.
constexpr std::int64_t kMinProfileMappingBytes = 6 + 6 + 4;

std::unique_ptr<MEntryID> CopyOf(const MEntryID* id)
{
    // A deep copy, so the new mapping does not depend on the caller's identifier; null stays null.
    return id ? std::make_unique<MEntryID>(*id) : nullptr;
}

} // namespace

MProfileFolderMapping::MProfileFolderMapping(std::wstring computerProfile, std::wstring deviceProfile)
    : m_computerProfile(std::move(computerProfile)), m_deviceProfile(std::move(deviceProfile))
{
    m_mappings.reserve(static_cast<std::size_t>(m_reserveStep));
}

MFolderMapping* MProfileFolderMapping::GetMapping(int index) const
{
    return index >= 0 && index < GetMappingCount() ? m_mappings[static_cast<std::size_t>(index)].get() : nullptr;
}

void MProfileFolderMapping::AddMapping(std::unique_ptr<MFolderMapping> mapping)
{
    // Capacity doubles when the step is reached: adding the 21st mapping reserves 40 and the 41st
    // reserves 80. Clear does not lower the step.
    if (GetMappingCount() >= m_reserveStep) {
        m_mappings.reserve(static_cast<std::size_t>(m_reserveStep) * 2);
        m_reserveStep *= 2;
    }
    m_mappings.push_back(std::move(mapping));
}

int MProfileFolderMapping::RemoveMapping(int index, std::unique_ptr<MFolderMapping>& removed)
{
    if (index < 0 || index >= GetMappingCount())
        return -3;
    // Moved out before the erase, which would otherwise destroy the mapping. A mapping that
    // removed already held is deleted here.
    removed = std::move(m_mappings[static_cast<std::size_t>(index)]);
    m_mappings.erase(m_mappings.begin() + index);
    return 0;
}

MFolderMapping* MProfileFolderMapping::FindOrAddMapping(const std::wstring& computerPath, const MEntryID* computerId,
                                                        const std::wstring& devicePath, const MEntryID* deviceId)
{
    for (std::size_t i = 0; i < m_mappings.size();) {
        MFolderMapping* mapping = m_mappings[i].get();
        // Same is false for null or empty identifiers, so without a computer identifier nothing
        // matches and a new mapping is appended.
        if (!mapping || !MEntryID::Same(mapping->GetComputerId(), computerId)) {
            ++i;
            continue;
        }
        if (MEntryID::Same(mapping->GetDeviceId(), deviceId))
            return mapping;
        // The index stays put, because the next mapping slides into the erased place.
        m_mappings.erase(m_mappings.begin() + static_cast<std::ptrdiff_t>(i));
    }
    AddMapping(std::make_unique<MFolderMapping>(computerPath, CopyOf(computerId), devicePath, CopyOf(deviceId)));
    // The list keeps ownership; the pointer stays valid while the list grows, until this mapping
    // is removed.
    return m_mappings.back().get();
}

int MProfileFolderMapping::Read(MMPrivateStream& stream)
{
    Clear();
    m_computerProfile.clear();
    m_deviceProfile.clear();
    if (stream.ReadString(m_computerProfile) != 0 || stream.ReadString(m_deviceProfile) != 0)
        return -1;
    return ReadRecords<MFolderMapping>(stream, MFolderMapping::kMinRecordBytes,
                                       [this](std::unique_ptr<MFolderMapping> m) { AddMapping(std::move(m)); });
}

int MProfileFolderMapping::Write(MMPrivateStream& stream) const
{
    if (stream.WriteString(m_computerProfile) != 0 || stream.WriteString(m_deviceProfile) != 0 ||
        stream.WriteInt32(GetMappingCount()) != 0)
        return -1;
    // WriteRecords writes no count of its own, so the count must go out just before it, where
    // ReadRecords expects it.
    return WriteRecords(stream, m_mappings);
}

MProfileFolderMapping* MProfileFolderMappingList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_mappings[static_cast<std::size_t>(index)].get() : nullptr;
}

void MProfileFolderMappingList::Clear()
{
    while (!m_mappings.empty())
        m_mappings.pop_back();
}

int MProfileFolderMappingList::RemoveByDeviceProfile(const std::wstring& deviceProfile)
{
    std::erase_if(m_mappings, [&](const std::unique_ptr<MProfileFolderMapping>& mapping) {
        // The null test comes first because the comparison dereferences the entry. A length of -1
        // means zero-terminated and TRUE ignores case; being ordinal, the result does not depend
        // on the user's locale.
        return !mapping || ::CompareStringOrdinal(mapping->GetDeviceProfile().c_str(), -1, deviceProfile.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    return 0;
}

int MProfileFolderMappingList::Read(MMPrivateStream& stream)
{
    Clear();
    return ReadRecords<MProfileFolderMapping>(stream, kMinProfileMappingBytes,
                                              [this](std::unique_ptr<MProfileFolderMapping> m) { Add(std::move(m)); });
}

int MProfileFolderMappingList::Write(MMPrivateStream& stream) const
{
    if (stream.WriteInt32(GetCount()) != 0)
        return -1;
    return WriteRecords(stream, m_mappings);
}
