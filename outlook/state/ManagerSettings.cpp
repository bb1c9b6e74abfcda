/*
 * Holds the sync settings in memory and moves them to and from a small state file. The setters
 * only change members; SaveManagerState writes the signature and hands the stream to
 * WriteFilterState, while LoadManagerState checks that signature and lets ReadFilterState fill the
 * members. Both directions share one fixed value order, so a change to one needs the same change
 * in the other.
 */
#include "outlook/state/ManagerSettings.h"

#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/StateFile.h"

#include <cstdint>

namespace {

constexpr char kSignature[] = "0001QJMGRSTG";
constexpr DWORD kSignatureSize = sizeof(kSignature) - 1;
static_assert(kSignatureSize == 12);

} // namespace

bool IsMailKind(int kind)
{
    // Kinds 5 to 10, appointments to other items, lie between the two tests and give false.
    return (kind >= 1 && kind <= 4) || kind == 11;
}

int ManagerSettings::SetMaxMessageSize(DWORD bytes)
{
    m_maxMessageSize = bytes;
    return 0;
}

int ManagerSettings::SetMaxAttachmentSize(DWORD bytes)
{
    m_maxAttachmentSize = bytes;
    return 0;
}

int ManagerSettings::SetDateFilter(DWORD low, DWORD high, BYTE after)
{
    m_dateFilter.dwLowDateTime = low;
    m_dateFilter.dwHighDateTime = high;
    // Any nonzero byte becomes true, so a direction set as 5 is read back by GetDateFilter as 1.
    m_dateAfter = after != 0;
    return 0;
}

int ManagerSettings::SetConflictMode(int mode)
{
    m_conflictMode = mode;
    return 0;
}

int ManagerSettings::GetDateFilter(FILETIME* out, BYTE* after) const
{
    // Either pointer may be null when the caller wants only the other value.
    if (out)
        *out = m_dateFilter;
    if (after)
        *after = m_dateAfter ? 1 : 0;
    return 0;
}

int ManagerSettings::WriteFilterState(MMPrivateStream& stream) const
{
    // The high half of the date goes before the low half. Limits above 0x7FFFFFFF are stored as
    // negative numbers, which the cast back to DWORD on reading restores.
    const std::int32_t values[] = {
        static_cast<std::int32_t>(m_maxMessageSize), static_cast<std::int32_t>(m_maxAttachmentSize),
        m_dateAfter ? 1 : 0, static_cast<std::int32_t>(m_dateFilter.dwHighDateTime),
        static_cast<std::int32_t>(m_dateFilter.dwLowDateTime), m_conflictMode};
    for (std::int32_t value : values)
        if (stream.WriteInt32(value) != 0)
            return -1;
    return 0;
}

int ManagerSettings::ReadFilterState(MMPrivateStream& stream)
{
    std::int32_t value = 0;
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_maxMessageSize = static_cast<DWORD>(value);
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_maxAttachmentSize = static_cast<DWORD>(value);
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_dateAfter = value > 0;
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_dateFilter.dwHighDateTime = static_cast<DWORD>(value);
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_dateFilter.dwLowDateTime = static_cast<DWORD>(value);
    if (stream.ReadInt32(&value) != 0)
        return -1;
    m_conflictMode = value;
    return 0;
}

int ManagerSettings::SaveManagerState(const std::wstring& deviceFolder, MDeviceStorage* storage) const
{
    if (deviceFolder.empty())
        return -1;
    const std::wstring path = deviceFolder + kManagerStateFileName;
    // Comes before WriteStateFile, so a failure here returns with nothing written.
    if (storage && !storage->DecryptFile(path))
        return -1;
    return WriteStateFile(path, [&](MMPrivateStream& stream) {
        if (stream.WriteBytes(kSignature, kSignatureSize) != 0)
            return -1;
        return WriteFilterState(stream);
    });
}

int ManagerSettings::LoadManagerState(const std::wstring& deviceFolder, MDeviceStorage* storage)
{
    const std::wstring path = deviceFolder + kManagerStateFileName;
    if (storage && !storage->DecryptFile(path))
        return -1;
    win32::File file;
    if (!OpenStateFile(path, file))
        return 0;
    // The check leaves the file position at byte 12, where the first value starts, so the stream
    // needs no seek.
    if (!BeginsWith(file, kSignature, kSignatureSize))
        return 0;
    MMPrivateStream stream(file.Get());
    return ReadFilterState(stream);
}
