/*
 * Copies identifier bytes into an owned buffer, compares them and moves them to and from a record
 * stream. Construction and reading both keep size and buffer in step: either the buffer holds
 * exactly that many bytes, or the size is 0 and there is no buffer.
 */
#include "outlook/state/MEntryID.h"

#include <cstring>
#include <new>

namespace mmapi_utils {

MEntryID::MEntryID(std::int32_t count, const BYTE* bytes)
{
    Assign(count, bytes);
}

MEntryID::MEntryID(const MEntryID& other)
{
    Assign(other.m_size, other.m_data.get());
}

void MEntryID::Assign(std::int32_t count, const BYTE* bytes)
{
    m_data.reset();
    m_size = 0;
    if (count <= 0 || !bytes)
        return;
    m_data.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(count)]);
    if (!m_data)
        return;
    std::memcpy(m_data.get(), bytes, static_cast<std::size_t>(count));
    m_size = count;
}

bool MEntryID::IsEqual(std::int32_t count, const BYTE* bytes) const
{
    return m_data && bytes && count == m_size && std::memcmp(m_data.get(), bytes, static_cast<std::size_t>(count)) == 0;
}

int MEntryID::Read(MMPrivateStream& stream)
{
    m_data.reset();
    m_size = 0;
    std::int32_t count = 0;
    if (stream.ReadInt32(&count) != 0)
        return -1;
    if (count <= 0)
        return 0;
    // Checked before allocating, so a damaged count such as 0x7FFFFFFF cannot ask for a huge
    // buffer. BytesLeft's -1 fails here too, as count is at least 1.
    if (count > stream.BytesLeft())
        return -1;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[static_cast<std::size_t>(count)]);
    if (!data || stream.ReadBytes(data.get(), static_cast<DWORD>(count)) != 0)
        return -1;
    // Adopted only after every byte has arrived.
    m_data = std::move(data);
    m_size = count;
    return 0;
}

int MEntryID::Write(MMPrivateStream& stream) const
{
    if (stream.WriteInt32(m_size) != 0)
        return -1;
    return m_size > 0 ? stream.WriteBytes(m_data.get(), static_cast<DWORD>(m_size)) : 0;
}

int WriteEntryID(MMPrivateStream& stream, const MEntryID* id)
{
    return id ? id->Write(stream) : stream.WriteInt32(0);
}

} // namespace mmapi_utils
